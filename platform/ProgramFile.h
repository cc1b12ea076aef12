// The file of the running program: its path (the library reports its build date as the
// modification time of that file) and the modification time of any file. Paths are UTF-8
// (the file system takes them unchanged).
#pragma once

#include <cstdint>
#include <string>

namespace Galdrimon::Platform
{

/*
The absolute path of the running program's file (the executable), without a terminating NUL
in the buffer. Returns the path's length in bytes, or -1 when it cannot be found. The buffer
(out, room for capacity bytes; null with capacity 0 to ask for the length) is filled only when
the path fits. When the path fits and directoryLength is given, it receives the length of the
directory part, the index of the last '/' (left unchanged when there is none or the path does
not fit).
*/
int32_t GetExecutablePath(char* out, int32_t capacity, int32_t* directoryLength);

// The same for the file (program or shared library) that holds the code calling it.
int32_t GetModulePath(char* out, int32_t capacity, int32_t* directoryLength);

// The common work of both: the file of the module that holds the address, or of the program
// itself when the address is null.
int32_t GetPathOfModule(const void* moduleAddress, char* out, int32_t capacity, int32_t* directoryLength);

// The absolute path of the running program's file. Throws std::length_error when it cannot
// be found.
std::string GetProgramFilePath();

// The time of the file's last modification in seconds since 1970-01-01 00:00:00 UTC; 0 for
// an empty path or a file that cannot be examined.
int64_t FileModificationTime(const std::string& path);

} // namespace Galdrimon::Platform
