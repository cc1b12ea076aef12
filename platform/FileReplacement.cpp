#include "platform/FileReplacement.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace Galdrimon::Platform
{

namespace
{

// A slot of the registry. The signal handler may run on any thread at any moment, so the
// registry is a fixed array of fixed buffers (no allocation, no lock): a slot's name is
// filled while the slot is marked busy and published by marking it in use.
enum : int
{
    KSlotFree = 0,
    KSlotFilling = 1,
    KSlotInUse = 2
};

// The slots' states lie together, apart from their names: a look over the states (at every
// exit) reads one page, not one page per slot.
struct TTemporaryFileSlots
{
    std::atomic<int> state[KMaxTemporaryFiles]{};
    char name[KMaxTemporaryFiles][KMaxTemporaryFileName]{};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots' state");

// Initialised when the program is loaded (zeroed memory), not by code that runs at start-up
// and touches every page of it.
constinit TTemporaryFileSlots TemporaryFiles;

std::atomic<void (*)(const char*)> NewFileHook = nullptr;

// Only unlink(): safe in a signal handler.
void RemoveRegisteredFiles() noexcept
{
    for (int i = 0; i < KMaxTemporaryFiles; i++)
        if (TemporaryFiles.state[i].load(std::memory_order_acquire) == KSlotInUse)
            ::unlink(TemporaryFiles.name[i]);
}

extern "C" void RemoveRegisteredFilesAtExit()
{
    RemoveRegisteredFiles();
}

extern "C" void RemoveRegisteredFilesOnSignal(int signal)
{
    const int savedErrno = errno;
    RemoveRegisteredFiles();
    // The signal is blocked while its handler runs: raised again with the default action,
    // it stays pending and ends the process the moment the handler returns, so the parent
    // sees the process ended by that signal.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    errno = savedErrno;
}

bool SyncFolderOf(const char* utf8Name) noexcept
{
    const char* slash = std::strrchr(utf8Name, '/');
    const std::string folder =
        slash ? std::string(utf8Name, slash == utf8Name ? 1 : size_t(slash - utf8Name)) : std::string(".");
    int descriptor;
    do
        descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

} // namespace

bool CreateNewFile(const char* utf8Name, bool* alreadyExists) noexcept
{
    if (alreadyExists)
        *alreadyExists = false;
    if (!utf8Name || !*utf8Name)
        return false;
    int descriptor;
    do
        descriptor = ::open(utf8Name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
    {
        if (alreadyExists)
            *alreadyExists = errno == EEXIST;
        return false;
    }
    const bool closed = ::close(descriptor) == 0;
    if (void (*hook)(const char*) = NewFileHook.load(std::memory_order_acquire))
        hook(utf8Name);
    return closed;
}

void SetNewFileHook(void (*hook)(const char* utf8Name)) noexcept
{
    NewFileHook.store(hook, std::memory_order_release);
}

bool SyncFile(const char* utf8Name) noexcept
{
    if (!utf8Name || !*utf8Name)
        return false;
    int descriptor;
    do
        descriptor = ::open(utf8Name, O_WRONLY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    return ::close(descriptor) == 0 && synced;
}

bool ReplaceFile(const char* from, const char* to) noexcept
{
    if (!from || !*from || !to || !*to || std::rename(from, to) != 0)
        return false;
    // The new name is in place whatever follows; a file system that cannot sync folders
    // (some refuse fsync on them) only loses the guarantee that the name survives a crash.
    SyncFolderOf(to);
    return true;
}

bool RemoveFile(const char* utf8Name) noexcept
{
    return utf8Name && (::unlink(utf8Name) == 0 || errno == ENOENT);
}

int RegisterTemporaryFile(const char* utf8Name) noexcept
{
    if (!utf8Name)
        return -1;
    const size_t length = std::strlen(utf8Name);
    if (length >= KMaxTemporaryFileName)
        return -1;
    static const bool atExit = std::atexit(RemoveRegisteredFilesAtExit) == 0;
    (void)atExit;
    for (int i = 0; i < KMaxTemporaryFiles; i++)
    {
        int expected = KSlotFree;
        if (TemporaryFiles.state[i].compare_exchange_strong(expected, KSlotFilling, std::memory_order_acquire))
        {
            std::memcpy(TemporaryFiles.name[i], utf8Name, length + 1);
            TemporaryFiles.state[i].store(KSlotInUse, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void ReleaseTemporaryFile(int slot) noexcept
{
    if (slot >= 0 && slot < KMaxTemporaryFiles)
        TemporaryFiles.state[slot].store(KSlotFree, std::memory_order_release);
}

void RemoveTemporaryFilesOnSignals() noexcept
{
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction action = {};
    action.sa_handler = RemoveRegisteredFilesOnSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal waits until the first has ended the process.
    for (int signal : signals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : signals)
    {
        struct sigaction current = {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

} // namespace Galdrimon::Platform
