// Replacing a file without ever destroying the old one: the new contents are written into a
// temporary file created exclusively beside it (so the rename stays on one file system and
// two processes never share it), flushed to the disk and only then renamed over the old
// name. Until the rename, the temporary file is registered for removal, so that a process
// that ends early, through exit() or an interrupt or termination signal, leaves nothing
// behind.
//
// Names are UTF-8 (the file system takes them unchanged). None of these functions throws.
#pragma once

#include <cstddef>

namespace Galdrimon::Platform
{

// Creates a new, empty file with the usual permissions (read and write for all, less the
// process's umask). Fails when a file of that name already exists, whatever it is, or
// cannot be created. Sets alreadyExists (when given) to whether that was the reason.
bool CreateNewFile(const char* utf8Name, bool* alreadyExists = nullptr) noexcept;

// For tests that interrupt a program at the moment a file appears: when hook is not null,
// CreateNewFile calls it with the name each time it has created a file. Null at the start.
void SetNewFileHook(void (*hook)(const char* utf8Name)) noexcept;

// Writes the file's data, held by the operating system, to the storage device (fsync).
bool SyncFile(const char* utf8Name) noexcept;

// Renames from to to, replacing an existing to in one step (no moment without either),
// then, unless told not to (for several files of one folder, followed by one SyncFolderOf),
// syncs the folder so that the new name itself is on the disk. Both names must be on one
// file system.
bool ReplaceFile(const char* from, const char* to, bool syncFolder = true) noexcept;

// Writes the entries of the folder that holds the named file to the storage device. False
// when the folder cannot be opened or (on some file systems) synced.
bool SyncFolderOf(const char* utf8Name) noexcept;

// Removes a file; true when it is gone (also when it was not there).
bool RemoveFile(const char* utf8Name) noexcept;

// The temporary files registered at once that take no memory of the heap, and the longest
// name (bytes, terminator included) that can be registered.
constexpr int KMaxTemporaryFiles = 16;
constexpr size_t KMaxTemporaryFileName = 4096;

// Registers a file to be removed when the process ends before it is released: at exit(), and
// on the signals of RemoveTemporaryFilesOnSignals. Beyond KMaxTemporaryFiles at once (the
// tile maps of a run with their route data), slots come from the heap and are kept for reuse.
// Returns the slot to release, or -1 when the name is too long or no memory is left (the
// file is then not removed on exit). Any thread.
int RegisterTemporaryFile(const char* utf8Name) noexcept;

// Forgets the file of a slot (from RegisterTemporaryFile; -1 does nothing) without removing it.
void ReleaseTemporaryFile(int slot) noexcept;

// For programs that write files in place of old ones: on SIGINT, SIGTERM or SIGHUP the
// registered temporary files are removed (unlink() only, which is safe in a signal handler)
// and the signal is raised again with its default action, so the process still ends by the
// signal. A signal the process ignores stays ignored. SIGXFSZ is ignored from now on, so
// that a write beyond the file-size limit fails with an error the writer reports and cleans
// up after, instead of killing the process.
void RemoveTemporaryFilesOnSignals() noexcept;

// Holds back the signals of RemoveTemporaryFilesOnSignals from the calling thread's
// DeferTerminationSignals to its ResumeTerminationSignals (calls pair up and may nest), for a
// step that must not stop halfway, such as putting several files in place as one set: a
// signal that comes meanwhile, on any thread, is remembered and acted on (registered files
// removed, the process ended by the signal) when the last deferral ends. SIGKILL cannot be
// held back.
void DeferTerminationSignals() noexcept;
void ResumeTerminationSignals() noexcept;

// Takes an exclusive lock on the folder that holds the named file (flock), waiting while
// another process holds it: processes that put sets of files in place in one folder do so
// one after the other. Returns what UnlockFolder takes, or -1 when the folder cannot be
// opened or locked. The lock goes with the process, also when it is killed.
int LockFolderOf(const char* utf8Name) noexcept;
void UnlockFolder(int lock) noexcept;

} // namespace Galdrimon::Platform
