// File services of the operating system, as the streams need them: opening an existing
// file by UTF-8 name for reading, reading from and seeking a descriptor with 64-bit
// positions, standard input, and opening a runtime file stream for writing.
//
// Descriptors are plain ints (-1 for none). None of these functions throws; each reports
// failure through its return value so that the caller picks the result code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Galdrimon::Platform
{

// The descriptor of standard input.
constexpr int KStandardInput = 0;

// Opens an existing file for reading, without creating it and without any newline
// translation; other readers and writers may have it open at the same time. The name
// is UTF-8 (the file system takes it unchanged). A directory is refused. Returns the
// descriptor, or -1 when the file does not exist or cannot be opened.
int OpenFileForReading(const char* utf8Name) noexcept;

// Reads up to count bytes, retrying interrupted calls and short reads until count bytes
// came or the end of the file was reached. Returns the number read (0 only at the end),
// or -1 when the operating system reports an error; a failure is never a count.
int64_t ReadFile(int descriptor, void* buffer, size_t count) noexcept;

// Reads what is available now, at most count bytes, in one call (retrying only
// interrupted calls): the right call for pipes and terminals, which would otherwise
// block until count bytes came. Returns the number read (0 at the end), or -1 on error.
int64_t ReadFileOnce(int descriptor, void* buffer, size_t count) noexcept;

// Where SeekFile measures from.
enum class TSeekOrigin
{
    Start,
    Current,
    End
};

// Moves the descriptor's file pointer; returns the new position from the start of the
// file, or -1 on failure (a negative target, or a descriptor that cannot seek, such as
// a pipe).
int64_t SeekFile(int descriptor, int64_t offset, TSeekOrigin origin) noexcept;

// Brings the pages of the readable bytes [data, data + size) (of a file mapping, say) into the
// process at once, as reading a byte of each page would, without a fault per page; false
// when the system cannot (the caller may then read the pages itself).
bool PopulatePages(const void* data, size_t size) noexcept;

// Makes a file for reading and writing that has no name in the folder (UTF-8; the folder of
// TMPDIR, or /tmp, when null or empty), so that the system removes it when the descriptor is
// closed or the process ends however it ends (killed too); where the system cannot make a
// file without a name, one is made with a unique name and removed at once. Returns the
// descriptor, or -1 when the folder takes no such file.
int OpenUnnamedTemporaryFile(const char* utf8Folder = nullptr) noexcept;

// Writes count bytes at the offset, without moving the file pointer (any thread), in pieces
// of at most 1 MiB. Returns false when not all could be written.
bool WriteFileAt(int descriptor, const void* data, size_t count, int64_t offset) noexcept;

// Reads up to count bytes from the offset, without moving the file pointer (any thread),
// until count came or the end of the file. Returns the number read, or -1 on error.
int64_t ReadFileAt(int descriptor, void* buffer, size_t count, int64_t offset) noexcept;

// Closes a descriptor; does nothing for -1. Returns false when the system reports an error.
bool CloseFile(int descriptor) noexcept;

// Opens a runtime file stream by UTF-8 name with the given fopen mode; null on failure.
std::FILE* OpenFileStream(const char* utf8Name, const char* mode) noexcept;

// The descriptor of a runtime file stream, or -1 for null: for writes at offsets
// (WriteFileAt) to a file the stream opened.
int FileStreamDescriptor(std::FILE* file) noexcept;

// The 64-bit position of a runtime file stream, or -1 on failure.
int64_t FileStreamPosition(std::FILE* file) noexcept;

// Moves a runtime file stream to a 64-bit position; returns the new position from the start
// of the file, or -1 on failure.
int64_t SeekFileStream(std::FILE* file, int64_t offset, TSeekOrigin origin) noexcept;

} // namespace Galdrimon::Platform
