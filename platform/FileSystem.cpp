/*
 * Answers questions about files through std::filesystem and raises the process's soft limit of
 * open files through setrlimit. Names come in and go out as UTF-8 strings, converted by PathOf and
 * Utf8Of. The file functions use the error_code overloads, so a failed query comes back as a
 * result and not as a filesystem_error.
 */
#include "platform/FileSystem.h"

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace Galdrimon::Platform
{

namespace fs = std::filesystem;

namespace
{

fs::path PathOf(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const fs::path& path)
{
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

} // namespace

bool QueryFileKind(const std::string& path, TFileKind& kind, std::string& error)
{
    std::error_code code;
    fs::file_status status = fs::status(PathOf(path), code);
    // A missing path may set code as well, so this test must come before the one of code. A link
    // whose target is gone is Missing too, since fs::status follows links.
    if (status.type() == fs::file_type::not_found)
    {
        kind = TFileKind::Missing;
        return true;
    }
    if (code)
    {
        error = code.message();
        return false;
    }
    kind = status.type() == fs::file_type::directory ? TFileKind::Directory : TFileKind::Other;
    return true;
}

bool IsSameFile(const std::string& first, const std::string& second)
{
    std::error_code code;
    const bool same = fs::equivalent(PathOf(first), PathOf(second), code);
    return !code && same;
}

std::string AbsolutePath(const std::string& path)
{
    std::error_code code;
    fs::path absolute = fs::absolute(PathOf(path), code);
    return code ? path : Utf8Of(absolute);
}

bool WalkDirectory(const std::string& directory, bool recursive, const std::function<void(const std::string&)>& visit,
                   std::string& error)
{
    std::error_code code;
    fs::recursive_directory_iterator it(PathOf(directory), code);
    // A failed step sets code and turns the iterator into the end, so only code tells a broken
    // walk from a complete one; visits already made stand.
    for (fs::recursive_directory_iterator end; !code && it != end; it.increment(code))
    {
        std::error_code typeCode;
        // Links are filed like files, even links to directories, which are not followed.
        bool isDirectory = fs::is_directory(it->symlink_status(typeCode));
        if (isDirectory)
        {
            if (!recursive)
                it.disable_recursion_pending();
            continue;
        }
        visit(Utf8Of(it->path()));
    }
    if (code)
    {
        error = code.message();
        return false;
    }
    return true;
}

int64_t RaiseOpenFileLimit(int64_t count)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur != RLIM_INFINITY && rlim_t(count) > limit.rlim_cur)
    {
        rlimit wanted = limit;
        // With a soft limit of 1024 and a hard one of 4096, a count of 10000 gives 4096.
        wanted.rlim_cur = limit.rlim_max == RLIM_INFINITY ? rlim_t(count) : std::min(rlim_t(count), limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &wanted) == 0)
            limit = wanted;
    }
    return limit.rlim_cur == RLIM_INFINITY ? INT64_MAX : int64_t(limit.rlim_cur);
}

} // namespace Galdrimon::Platform
