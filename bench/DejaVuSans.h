// The file of DejaVu Sans as fontconfig finds it; empty when it does not.
#pragma once

#include <cstdio>
#include <string>

namespace Galdrimon::Bench
{

inline std::string DejaVuSansFile()
{
    std::string path;
    if (std::FILE* pipe = ::popen("fc-match -f '%{file}' 'DejaVu Sans'", "r"))
    {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            path.append(buffer, n);
        ::pclose(pipe);
    }
    return path;
}

} // namespace Galdrimon::Bench
