// An output file being written under a temporary name, so that a run that fails, is
// interrupted or races another run never destroys the file already at the output name.
//
// The temporary file is created exclusively in the output's folder (the rename then stays
// on one file system), named after the output with ".partial-<process id>-<n>" appended, so
// two processes or two outputs never share one. Everything of the map, the appended
// sections included, is written into it; Commit flushes it to the disk and renames it over
// the output name in one step. From before it exists until then it is registered for removal
// at exit() and on an interrupt or termination signal (Platform::RemoveTemporaryFilesOnSignals),
// and the destructor removes it when a thrown failure unwinds past it. A process killed
// outright (SIGKILL) cannot clean up: the next CPendingOutputFile of the same output removes
// the temporary files of processes that no longer run. When the output name is a
// link, the file it links to is replaced and the link kept; an output that exists but is no
// regular file (a device, a pipe, a folder) is refused. One thread at a time.
#pragma once

#include "base/String.h"

#include <string>

namespace Galdrimon
{

class CPendingOutputFile
{
public:
    // Removes the temporary files of the output left by processes that no longer run, then
    // creates this one's. When it cannot be created, or the output is no regular
    // file, logs "could not open file '<output name>' for writing" at error level, which
    // ends the program.
    explicit CPendingOutputFile(const MString& outputName);
    // Removes the temporary file unless it was committed.
    ~CPendingOutputFile();
    CPendingOutputFile(const CPendingOutputFile&) = delete;
    CPendingOutputFile& operator=(const CPendingOutputFile&) = delete;

    const CString& OutputName() const { return m_outputName; }
    // The name to write to; every writer must have closed it before Commit.
    const CString& TemporaryName() const { return m_temporaryName; }

    // Writes the temporary file to the disk and renames it over the output name. Throws 9
    // when either fails; the old output is then untouched and the destructor removes the
    // temporary file.
    void Commit();

private:
    CString m_outputName;
    CString m_temporaryName;
    std::string m_temporaryUtf8;
    // The file the map replaces: the output, or the file it links to.
    std::string m_replacedUtf8;
    int m_slot = -1;
    bool m_committed = false;
};

} // namespace Galdrimon
