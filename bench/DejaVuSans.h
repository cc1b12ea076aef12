// The file of DejaVu Sans (or of another fontconfig pattern) as fontconfig finds it; empty
// when it does not.
#pragma once

#include <cstdio>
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

} // namespace Galdrimon::Bench
