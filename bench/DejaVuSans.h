// The file of DejaVu Sans (or of another fontconfig pattern) as fontconfig finds it; empty
// when it does not. LoadDejaVuSans gives an engine the typefaces the benchmarks draw labels
// in.
#pragma once

#include "draw/Engine.h"
#include "graphics/FreeTypeTypeface.h"

#include <cstdio>
#include <memory>
#include <string>

namespace Galdrimon::Bench
{

inline std::string DejaVuSansFile(const std::string& pattern = "DejaVu Sans")
{
    std::string path;
    const std::string command = "fc-match -f '%{file}' '" + pattern + "'";
    if (std::FILE* pipe = ::popen(command.c_str(), "r"))
    {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            path.append(buffer, n);
        ::pclose(pipe);
    }
    return path;
}

// Loads DejaVu Sans, and its bold face when fontconfig has one, into the engine through
// FreeType; false (nothing loaded) when fontconfig cannot find DejaVu Sans.
inline bool LoadDejaVuSans(CEngine& engine)
{
    const std::string regular = DejaVuSansFile();
    if (regular.empty())
        return false;
    engine.AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
    engine.LoadFontFile(CString(regular));
    const std::string bold = DejaVuSansFile("DejaVu Sans:style=Bold");
    if (!bold.empty() && bold != regular)
        engine.LoadFontFile(CString(bold));
    return true;
}

} // namespace Galdrimon::Bench
