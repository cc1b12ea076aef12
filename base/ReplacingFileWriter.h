// Writing a file so that a failed or killed write leaves the file that was there unchanged.
#pragma once

#include "base/String.h"

#include <functional>
#include <string>

namespace Galdrimon
{

class MOutputStream;

/*
Writes a file under a new name beside it and renames that over the file only once the
writing succeeded, so that a failed or killed write leaves the old file as it was (a killed
process removes the temporary file on exit and on the usual termination signals). The
temporary name is short (".galdrimon-<process id>-<n>"), so a file whose name is as long as
the file system allows can be written, and the temporary files that processes killed outright
left in the folder are removed first (see RemoveTemporaryFilesOfEndedWrites). While it
writes, a write beyond the process's file-size limit fails with 9 instead of ending the
process by SIGXFSZ (the signal is held back on the calling thread, Platform::
TFileSizeSignalHold). Throws 15 for an empty name, 6 when no file can be created there, 9
when the file cannot be completed, and the codes of write.
*/
void WriteFileReplacing(const MString& fileName, const std::function<void(MOutputStream&)>& write);

// The same for a writer that makes the file itself (a database engine, say): create is given
// the temporary name, a new empty file, and must have written and closed it when it returns.
void CreateFileReplacing(const MString& fileName, const std::function<void(const std::string& temporaryName)>& create);

// Removes from the folder (empty: the current one) the temporary files of these writes, and
// the journals that a database engine kept beside them, whose processes no longer run.
void RemoveTemporaryFilesOfEndedWrites(const std::string& folder);

} // namespace Galdrimon
