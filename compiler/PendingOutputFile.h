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
//
// Files that belong together (a map with its side file or its tile maps) are put in place as
// one set by CommitTogether, which a kill cannot leave half done (see there).
#pragma once

#include "base/String.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Galdrimon
{

class CPendingOutputFile
{
public:
    // Removes the temporary files of the output left by processes that no longer run, then
    // creates this one's; without sweep, the caller has removed them already. When it cannot
    // be created, or the output is no regular file, logs "could not open file '<output
    // name>' for writing" at error level, which ends the program.
    explicit CPendingOutputFile(const MString& outputName, bool sweep = true);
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
    friend void CommitTogether(const std::vector<CPendingOutputFile*>& files);

    CString m_outputName;
    CString m_temporaryName;
    std::string m_temporaryUtf8;
    // The file the map replaces: the output, or the file it links to.
    std::string m_replacedUtf8;
    int m_slot = -1;
    bool m_committed = false;
};

/*
Puts the files in place as one set, in their order, the last one last (the map whose side
file or tile maps come before it), so that no reader finds the map of this run beside the
other files of an earlier one once the map is there. Each file is first written to the disk;
then a record of the renames to make (named after the last file's temporary file with
".commit" appended) is written and flushed, the files are renamed, and the record removed.
Meanwhile the termination signals wait (Platform::DeferTerminationSignals), and other
processes putting sets in place in the folder of the last file wait for this one's to be
whole (Platform::LockFolderOf). A process killed outright between the renames leaves the
record: the next sweep of that folder (any pending output file there, or
RemoveLeftoversOfEndedRuns) finishes the renames, so that the set is the old one or the new
one, never a mixture. Throws 9 when a file cannot be written to the disk (nothing is
replaced then) or a rename fails (the files before it are then in place, the rest not). A
single file is committed as by CPendingOutputFile::Commit.
*/
void CommitTogether(const std::vector<CPendingOutputFile*>& files);

/*
Cleans up the folder after processes that no longer run: first finishes the sets they were
putting in place (CommitTogether), then removes their temporary files of the outputs that
isOutput accepts: the files named "<output>.partial-<process id>-<n>", with ".route" after it
or not, where isOutput takes the output's file name (without folder). Files of processes still
running, this one included, stay.
*/
void RemoveLeftoversOfEndedRuns(const std::string& folder, const std::function<bool(std::string_view)>& isOutput);

} // namespace Galdrimon
