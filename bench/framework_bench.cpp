// bench-library: compiler
// The framework's costs on the medium extract (Monaco): compiles it into a map file, then
// prints the best time of creating a framework over it (DejaVu Sans, a plain style sheet),
// of copying one, of opening and unloading the map as a second map, and the growth of the
// resident memory over 100 live copies. A measuring tool, not installed; the map file is
// removed at the end. No other library is timed beside it.
#include "BenchTiming.h"
#include "MonacoFrameworkMap.h"

#include "framework/Framework.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

// A line "VmRSS:" or "VmHWM:" of /proc/self/status in kB; 0 when it cannot be read.
long StatusKilobytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == key)
        {
            long value = 0;
            status >> value;
            return value;
        }
    return 0;
}

} // namespace

int main()
{
    TFrameworkParam param;
    const std::string mapPath = CompileMonacoForFramework("galdrimon_framework_bench", param);
    if (mapPath.empty())
        return 0;
    param.StyleSheetText = "<GaldrimonStyleSheet/>";
    param.ViewWidth = 1024;
    param.ViewHeight = 768;

    int status = 0;
    {
        TResult code;
        std::unique_ptr<CFramework> framework;
        const double createSeconds = BestSeconds(20, [&] { framework = CFramework::Create(code, param); });
        if (!framework)
        {
            std::fprintf(stderr, "error: %s\n", ErrorText(code).c_str());
            std::filesystem::remove(mapPath);
            return int(code.Code());
        }
        const double copySeconds = BestSeconds(20, [&] { (void)framework->Copy(code, true); });
        const double loadSeconds = BestSeconds(20, [&] {
            if (framework->LoadMap(param.MapFileName) || framework->UnloadMap(framework->LastMapHandle()))
                status = 1;
        });

        const long before = StatusKilobytes("VmRSS:");
        std::vector<std::unique_ptr<CFramework>> copies;
        for (int i = 0; i < 100; i++)
            copies.push_back(framework->Copy(code, true));
        const long after = StatusKilobytes("VmRSS:");
        std::printf("create %.2f ms; copy %.2f ms; load and unload a map %.2f ms\n", createSeconds * 1e3,
                    copySeconds * 1e3, loadSeconds * 1e3);
        std::printf("100 copies: resident memory +%ld kB (%.1f kB a copy); peak resident %ld kB\n", after - before,
                    double(after - before) / 100, StatusKilobytes("VmHWM:"));
    }
    std::filesystem::remove(mapPath);
    return status;
}
