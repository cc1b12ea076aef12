// fuzz-library: import
// Feeds arbitrary documents to the import-rules reader, then runs whatever rules it built
// on a few objects. Loading must end with a result code; errors that would end the program
// (of the loader and of script rules) are made to throw instead. Running may only fail with
// the codes of evaluation, 10 for rules nested too deeply, 15 for a script attribute that
// is neither text nor a number and 46 for a script error.
#include "base/Logger.h"
#include "base/Result.h"
#include "base/XmlReader.h"
#include "import/ImportRules.h"
#include "import/ImportRulesXml.h"
#include "import/ObjectInput.h"

#include <cstdint>
#include <cstdlib>

using namespace Galdrimon;
using namespace Galdrimon::ImportRules;

namespace
{

class TFuzzInput : public CObjectInput
{
public:
    double Size() override { return 1234.5; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int quiet = Logger.SetMaxLevel(KLogError);
    (void)quiet;

    CRuleSet set;
    CImportRulesHandler handler(set);
    handler.SetThrowFatalErrors(true);
    CatchResult([&] {
        Sax::CXmlReader reader;
        reader.SetContentHandler(&handler);
        reader.Parse(data, size);
    });

    TFuzzInput input;
    const char* objects[][2] = {{"highway", "residential"}, {"name", "x"}, {"a", "0x10"}, {"population", "50 000"}};
    TOutputList outputs;
    for (int kind = 0; kind < 3; kind++)
    {
        input.Clear();
        input.SetKind(kind);
        for (const auto& attribute : objects)
            input.AddAttribute(attribute[0], attribute[1]);
        auto run = [&](CRuleArrayForFile& rules) {
            uint32_t code = CatchResult([&] { RunRules(input, rules, outputs, kind == 0 ? 0 : -1); });
            if (code != 0 && code != KErrorCorrupt && code != KErrorDivideByZero && code != KErrorUnimplemented &&
                code != KErrorInvalidArgument && code != KErrorErrorMessage)
                std::abort();
        };
        for (auto& rule : set.fileTypeRules)
            run(*rule);
        for (auto& rule : set.fileRules)
            run(*rule);
    }
    return 0;
}
