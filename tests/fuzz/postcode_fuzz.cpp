// fuzz-library: import
// Feeds arbitrary bytes to the postal-code reader with the built-in rules, then hands every
// object out through a context. Nothing may crash; bad lines are skipped.
#include "base/Logger.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "import/GeoNamesPostCodeDataBase.h"
#include "import/StandardImportRules.h"

#include <cstdint>
#include <cstdlib>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int quiet = Logger.SetMaxLevel(KLogError);
    (void)quiet;
    static std::unique_ptr<ImportRules::CRuleSet> rules = [] {
        std::unique_ptr<ImportRules::CRuleSet> set;
        TResult result;
        ImportRules::LoadStandardImportRules(set, result, 7, 1);
        return set;
    }();
    ImportRules::CRuleArrayForFile* array = rules ? rules->FindRulesForFile(CString("GB.txt")) : nullptr;
    if (!array)
        std::abort();
    CatchResult([&] {
        TMemoryInputStream stream(data, int64_t(size));
        CGeoNamesPostCodeDataBase database(stream, *array, TRect::Unbounded());
        // No line can give more than one object with these rules.
        if (database.Objects().size() > size / 10 + 1)
            std::abort();
        std::vector<std::unique_ptr<CMapObject>> found;
        database.FindInLayer(CString("postcode"), TRect::Unbounded(), found);
        if (found.size() != database.Objects().size())
            std::abort();
    });
    return 0;
}
