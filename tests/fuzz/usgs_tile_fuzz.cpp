// fuzz-library: import
// Builds a height or land-cover tile from arbitrary bytes: the first byte chooses the
// terrain kind, the first line is the file name and the rest, repeated, fills the tile's
// samples. The name must be parsed safely and every encoding must stay inside its array.
#include "base/Logger.h"
#include "base/Result.h"
#include "import/UsgsHeightDataBase.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int quiet = Logger.SetMaxLevel(KLogError);
    (void)quiet;
    if (size < 2)
        return 0;
    const int32_t kind = data[0] % 6;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t newline = rest.find('\n');
    const std::string name = rest.substr(0, newline);
    const std::string samples = newline == std::string::npos ? std::string("\x01\x02") : rest.substr(newline + 1);
    std::vector<uint8_t> bytes(kind == 5 ? KLandCoverFileSize3Seconds : KUsgsFileSize3Seconds);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = samples.empty() ? 0 : uint8_t(samples[i % samples.size()]);
    CatchResult([&] {
        CUsgsHeightDataBase database(name, std::move(bytes), CString(""), kind, TRect(), 315, 45, 2);
        if (database.Objects().size() > 1)
            std::abort();
    });
    return 0;
}
