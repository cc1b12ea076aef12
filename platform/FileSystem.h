// File-system services of the map compiler: file status, file identity, absolute paths,
// directory walks and the limit of open files. Names are UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Galdrimon::Platform
{

enum class TFileKind
{
    Missing,
    Directory,
    Other
};

// The kind of the file a path names. A path that does not exist is Missing; a query that
// fails for another reason returns false and sets error to the system's message.
bool QueryFileKind(const std::string& path, TFileKind& kind, std::string& error);

// Whether two paths name one existing file: the same path, another spelling of it, or a link
// to it. False when either does not exist or cannot be queried.
bool IsSameFile(const std::string& first, const std::string& second);

// The path made absolute against the current directory (not otherwise normalised).
std::string AbsolutePath(const std::string& path);

// Calls visit with the full path of every entry of a directory that is not itself a
// directory, in the order the file system lists them; with recursive, subdirectories are
// descended into depth first. Returns false and sets error to the system's message when a
// directory cannot be opened or read.
bool WalkDirectory(const std::string& directory, bool recursive, const std::function<void(const std::string&)>& visit,
                   std::string& error);

// Raises the limit of simultaneously open files of the process to at least count, as far as
// the system allows. Returns the limit in force afterwards.
int64_t RaiseOpenFileLimit(int64_t count);

} // namespace Galdrimon::Platform
