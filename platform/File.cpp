#include "platform/File.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Galdrimon::Platform
{

int OpenFileForReading(const char* utf8Name) noexcept
{
    if (!utf8Name || !*utf8Name)
        return -1;
    int descriptor;
    do
        descriptor = ::open(utf8Name, O_RDONLY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return -1;

    // open() succeeds on a directory, whose reads then fail; refuse it here so the
    // caller reports "not found" rather than an i/o error later.
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode))
    {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

int OpenUnnamedTemporaryFile(const char* utf8Folder) noexcept
{
    std::string folder = utf8Folder && *utf8Folder ? utf8Folder : "";
    if (folder.empty())
    {
        const char* environment = std::getenv("TMPDIR");
        folder = environment && *environment ? environment : "/tmp";
    }
    int descriptor;
#if defined(O_TMPFILE)
    do
        descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor >= 0)
        return descriptor;
#endif
    // A file system without unnamed files: a named one, gone from the folder at once.
    std::string name = folder + "/skelbor-XXXXXX";
    descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    ::unlink(name.c_str());
    return descriptor;
}

bool WriteFileAt(int descriptor, const void* data, size_t count, int64_t offset) noexcept
{
    // At most 1 MiB a call: the page cache takes pages as large as a write (2 MiB for one of
    // 2 MiB or more), and on a virtual machine whose host takes back freed 2 MiB blocks each
    // such page costs 10 ms or more as it is first written, where small ones come from memory
    // the guest holds (17 MB written at once took 0.1 to 0.2 s there, in pieces of 1 MiB or
    // less 4 to 11 ms).
    constexpr size_t KPiece = size_t(1) << 20;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (count)
    {
        const ssize_t n = ::pwrite(descriptor, bytes, count < KPiece ? count : KPiece, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= size_t(n);
        offset += n;
    }
    return true;
}

namespace
{

// Reads until count bytes are read, the end of the file or an error: readOnce(bytes, count,
// done) reads once at done bytes in, as read(2) does (EINTR already retried).
template <typename TReadOnce>
int64_t ReadFully(void* buffer, size_t count, TReadOnce readOnce) noexcept
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t total = 0;
    while (total < count)
    {
        const int64_t n = readOnce(bytes + total, count - total, total);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        total += size_t(n);
    }
    return int64_t(total);
}

} // namespace

int64_t ReadFileAt(int descriptor, void* buffer, size_t count, int64_t offset) noexcept
{
    return ReadFully(buffer, count, [&](unsigned char* bytes, size_t left, size_t done) -> int64_t {
        for (;;)
        {
            const ssize_t n = ::pread(descriptor, bytes, left, off_t(offset + int64_t(done)));
            if (n >= 0 || errno != EINTR)
                return n;
        }
    });
}

int64_t ReadFileOnce(int descriptor, void* buffer, size_t count) noexcept
{
    for (;;)
    {
        ssize_t n = ::read(descriptor, buffer, count);
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return -1;
    }
}

int64_t ReadFile(int descriptor, void* buffer, size_t count) noexcept
{
    return ReadFully(buffer, count, [&](unsigned char* bytes, size_t left, size_t) {
        return ReadFileOnce(descriptor, bytes, left);
    });
}

int64_t SeekFile(int descriptor, int64_t offset, TSeekOrigin origin) noexcept
{
    int whence = origin == TSeekOrigin::Start ? SEEK_SET : origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
    static_assert(sizeof(off_t) == 8, "64-bit file offsets are needed");
    off_t result = ::lseek(descriptor, off_t(offset), whence);
    return result < 0 ? -1 : int64_t(result);
}

bool CloseFile(int descriptor) noexcept
{
    if (descriptor < 0)
        return true;
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    return ::close(descriptor) == 0;
}

std::FILE* OpenFileStream(const char* utf8Name, const char* mode) noexcept
{
    if (!utf8Name || !*utf8Name || !mode)
        return nullptr;
    return std::fopen(utf8Name, mode);
}

int FileStreamDescriptor(std::FILE* file) noexcept { return file ? ::fileno(file) : -1; }

int64_t FileStreamPosition(std::FILE* file) noexcept
{
    if (!file)
        return -1;
    off_t position = ::ftello(file);
    return position < 0 ? -1 : int64_t(position);
}

int64_t SeekFileStream(std::FILE* file, int64_t offset, TSeekOrigin origin) noexcept
{
    if (!file)
        return -1;
    const int whence = origin == TSeekOrigin::Start ? SEEK_SET : origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
    if (::fseeko(file, off_t(offset), whence) != 0)
        return -1;
    return FileStreamPosition(file);
}

bool PopulatePages(const void* data, size_t size) noexcept
{
#ifdef MADV_POPULATE_READ
    if (!data || size == 0)
        return true;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = uintptr_t(data) / page * page;
    const uintptr_t end = uintptr_t(data) + size;
    return madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_READ) == 0;
#else
    static_cast<void>(data);
    static_cast<void>(size);
    return false;
#endif
}

} // namespace Galdrimon::Platform
