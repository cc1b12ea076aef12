#include "platform/FileReplacement.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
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

// The slots beyond the fixed ones: a list that only grows, each slot made once on the heap
// and kept for reuse (reachable from the list's head, never freed), so that the signal
// handler can walk it at any moment. A slot is linked in only once its name buffer is set.
struct TOverflowSlot
{
    std::atomic<int> state{KSlotFree};
    int index = 0;
    size_t capacity = 0;
    char* name = nullptr;
    TOverflowSlot* next = nullptr;
};
std::atomic<TOverflowSlot*> OverflowSlots = nullptr;
std::atomic<int> OverflowSlotCount = 0;

std::atomic<void (*)(const char*)> NewFileHook = nullptr;

// Deferral of the termination signals (DeferTerminationSignals): how many deferrals are open,
// and the signal that came meanwhile.
std::atomic<int> SignalDeferrals = 0;
std::atomic<int> DeferredSignal = 0;
static_assert(std::atomic<TOverflowSlot*>::is_always_lock_free, "the signal handler walks the list");

// Only unlink(): safe in a signal handler.
void RemoveRegisteredFiles() noexcept
{
    for (int i = 0; i < KMaxTemporaryFiles; i++)
        if (TemporaryFiles.state[i].load(std::memory_order_acquire) == KSlotInUse)
            ::unlink(TemporaryFiles.name[i]);
    for (TOverflowSlot* slot = OverflowSlots.load(std::memory_order_acquire); slot; slot = slot->next)
        if (slot->state.load(std::memory_order_acquire) == KSlotInUse)
            ::unlink(slot->name);
}

extern "C" void RemoveRegisteredFilesAtExit()
{
    RemoveRegisteredFiles();
}

// Removes the registered files and ends the process by the signal.
void EndBySignal(int signal) noexcept
{
    RemoveRegisteredFiles();
    // The signal is blocked while its handler runs: raised again with the default action,
    // it stays pending and ends the process the moment the handler returns, so the parent
    // sees the process ended by that signal.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

extern "C" void RemoveRegisteredFilesOnSignal(int signal)
{
    const int savedErrno = errno;
    // Noted first, then the deferral looked at: a deferral that ends meanwhile sees the
    // signal (ResumeTerminationSignals), so that it is never lost.
    DeferredSignal.store(signal, std::memory_order_seq_cst);
    if (SignalDeferrals.load(std::memory_order_seq_cst) == 0)
        EndBySignal(signal);
    errno = savedErrno;
}

// Copies a name into a slot that is being filled and marks it in use.
void FillSlot(std::atomic<int>& state, char* buffer, const char* utf8Name, size_t length) noexcept
{
    std::memcpy(buffer, utf8Name, length + 1);
    state.store(KSlotInUse, std::memory_order_release);
}

// A slot of the list: a free one whose buffer holds the name, else a new one.
int RegisterOverflowFile(const char* utf8Name, size_t length) noexcept
{
    for (TOverflowSlot* slot = OverflowSlots.load(std::memory_order_acquire); slot; slot = slot->next)
    {
        int expected = KSlotFree;
        if (slot->capacity > length &&
            slot->state.compare_exchange_strong(expected, KSlotFilling, std::memory_order_acquire))
        {
            FillSlot(slot->state, slot->name, utf8Name, length);
            return KMaxTemporaryFiles + slot->index;
        }
    }
    // Buffers of at least 256 bytes, so that the usual names fit any slot freed later.
    auto* slot = new (std::nothrow) TOverflowSlot;
    const size_t capacity = std::max<size_t>(length + 1, 256);
    char* buffer = slot ? new (std::nothrow) char[capacity] : nullptr;
    if (!buffer)
    {
        delete slot;
        return -1;
    }
    slot->name = buffer;
    slot->capacity = capacity;
    slot->index = OverflowSlotCount.fetch_add(1, std::memory_order_relaxed);
    slot->state.store(KSlotFilling, std::memory_order_relaxed);
    slot->next = OverflowSlots.load(std::memory_order_relaxed);
    while (!OverflowSlots.compare_exchange_weak(slot->next, slot, std::memory_order_release, std::memory_order_relaxed))
    {
    }
    FillSlot(slot->state, slot->name, utf8Name, length);
    return KMaxTemporaryFiles + slot->index;
}

// Opens the folder that holds the named file for reading; -1 when it cannot be opened.
int OpenFolderOf(const char* utf8Name) noexcept
{
    const char* slash = std::strrchr(utf8Name, '/');
    std::string folder;
    try
    {
        folder = slash ? std::string(utf8Name, slash == utf8Name ? 1 : size_t(slash - utf8Name)) : std::string(".");
    }
    catch (...)
    {
        return -1;
    }
    int descriptor;
    do
        descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

} // namespace

bool SyncFolderOf(const char* utf8Name) noexcept
{
    if (!utf8Name || !*utf8Name)
        return false;
    const int descriptor = OpenFolderOf(utf8Name);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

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

bool ReplaceFile(const char* from, const char* to, bool syncFolder) noexcept
{
    if (!from || !*from || !to || !*to || std::rename(from, to) != 0)
        return false;
    // The new name is in place whatever follows; a file system that cannot sync folders
    // (some refuse fsync on them) only loses the guarantee that the name survives a crash.
    if (syncFolder)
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
            FillSlot(TemporaryFiles.state[i], TemporaryFiles.name[i], utf8Name, length);
            return i;
        }
    }
    return RegisterOverflowFile(utf8Name, length);
}

void ReleaseTemporaryFile(int slot) noexcept
{
    if (slot >= 0 && slot < KMaxTemporaryFiles)
        TemporaryFiles.state[slot].store(KSlotFree, std::memory_order_release);
    else if (slot >= KMaxTemporaryFiles)
        for (TOverflowSlot* s = OverflowSlots.load(std::memory_order_acquire); s; s = s->next)
            if (s->index == slot - KMaxTemporaryFiles)
            {
                s->state.store(KSlotFree, std::memory_order_release);
                return;
            }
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

void DeferTerminationSignals() noexcept
{
    SignalDeferrals.fetch_add(1, std::memory_order_seq_cst);
}

void ResumeTerminationSignals() noexcept
{
    if (SignalDeferrals.fetch_sub(1, std::memory_order_seq_cst) != 1)
        return;
    if (const int signal = DeferredSignal.load(std::memory_order_seq_cst))
        EndBySignal(signal);
}

int LockFolderOf(const char* utf8Name) noexcept
{
    if (!utf8Name || !*utf8Name)
        return -1;
    int descriptor = OpenFolderOf(utf8Name);
    if (descriptor < 0)
        return -1;
    int locked;
    do
        locked = ::flock(descriptor, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0)
    {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

void UnlockFolder(int lock) noexcept
{
    // Closing the only descriptor of the open folder releases its lock.
    if (lock >= 0)
        ::close(lock);
}

} // namespace Galdrimon::Platform
