#include "platform/ProgramFile.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace Galdrimon::Platform
{

namespace
{

// The canonical absolute form of a path (symbolic links resolved), or "" when there is none.
std::string RealPath(const char* path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path, nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

} // namespace

int32_t GetPathOfModule(const void* moduleAddress, char* out, int32_t capacity, int32_t* directoryLength)
{
    std::string path;
    if (!moduleAddress)
        path = RealPath("/proc/self/exe");
    else
    {
        Dl_info info{};
        if (dladdr(moduleAddress, &info) == 0 || !info.dli_fname || !*info.dli_fname)
            return -1;
        // The name the module was loaded by; for the program itself it may be a bare name
        // (what it was started as), which /proc knows better.
        path = std::strchr(info.dli_fname, '/') ? RealPath(info.dli_fname) : RealPath("/proc/self/exe");
    }
    if (path.empty() || path.size() > size_t(INT32_MAX))
        return -1;
    const int32_t length = int32_t(path.size());
    if (out && capacity >= length)
    {
        std::memcpy(out, path.data(), path.size());
        if (directoryLength)
        {
            const size_t slash = path.rfind('/');
            if (slash != std::string::npos)
                *directoryLength = int32_t(slash);
        }
    }
    return length;
}

int32_t GetExecutablePath(char* out, int32_t capacity, int32_t* directoryLength)
{
    return GetPathOfModule(nullptr, out, capacity, directoryLength);
}

// Not inlined, so that the return address is that of the caller.
[[gnu::noinline]] int32_t GetModulePath(char* out, int32_t capacity, int32_t* directoryLength)
{
    // The return address lies in the code of the module that called this function.
    return GetPathOfModule(__builtin_return_address(0), out, capacity, directoryLength);
}

std::string GetProgramFilePath()
{
    const int32_t length = GetExecutablePath(nullptr, 0, nullptr);
    if (length < 0)
        throw std::length_error("the program's file path cannot be found");
    std::string path(size_t(length), '\0');
    int32_t directoryLength = 0;
    if (GetExecutablePath(path.data(), length, &directoryLength) != length)
        throw std::length_error("the program's file path changed while it was read");
    return path;
}

int64_t FileModificationTime(const std::string& path)
{
    if (path.empty())
        return 0;
    struct stat status{};
    if (stat(path.c_str(), &status) != 0)
        return 0;
    return int64_t(status.st_mtime);
}

} // namespace Galdrimon::Platform
