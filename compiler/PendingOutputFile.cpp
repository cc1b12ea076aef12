#include "compiler/PendingOutputFile.h"

#include "base/DecimalPrefix.h"
#include "base/Logger.h"
#include "base/Result.h"
#include "compiler/KillPoint.h"
#include "platform/File.h"
#include "platform/FileReplacement.h"
#include "platform/ProcessStatus.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace Galdrimon
{

namespace
{

// What follows the output name in the name of a temporary file: then the process id, "-" and
// a counter.
constexpr std::string_view KPartialMarker = ".partial-";
// What follows the temporary name of the last file of a set in the name of the record of the
// set being put in place.
constexpr std::string_view KCommitSuffix = ".commit";
// The first line of that record, and its end: a record without the end was never complete,
// and no file of it was renamed.
constexpr std::string_view KRecordTitle = "galdrimon output set\n";
constexpr std::string_view KRecordEnd = "end\n";

// The id of the process that made a file named output + KPartialMarker + rest, when rest is
// "<id>-<n>" followed by suffix: the temporary file itself (no suffix), the route-table data
// that AppendRouteTableToMap writes beside it (".route"), or the record of a set
// (KCommitSuffix).
bool PartialFileProcess(std::string_view rest, std::string_view suffix, int64_t& processId)
{
    int64_t counter = 0;
    if (!TakeDecimalNumber(rest, processId) || rest.empty() || rest.front() != '-')
        return false;
    rest.remove_prefix(1);
    return TakeDecimalNumber(rest, counter) && rest == suffix;
}

// Splits a file name at its last KPartialMarker into the output's name and the rest; false
// when it has none.
bool SplitPartialName(std::string_view name, std::string_view& output, std::string_view& rest)
{
    const size_t marker = name.rfind(KPartialMarker);
    if (marker == std::string_view::npos || marker == 0)
        return false;
    output = name.substr(0, marker);
    rest = name.substr(marker + KPartialMarker.size());
    return true;
}

// The record of a set: its title, then per file the temporary name and the name it replaces,
// each ending in a NUL character, then its end.
std::string SetRecord(const std::vector<std::pair<std::string, std::string>>& renames)
{
    std::string record(KRecordTitle);
    for (const auto& [from, to] : renames)
    {
        record += from;
        record += '\0';
        record += to;
        record += '\0';
    }
    record += KRecordEnd;
    return record;
}

// Writes the record of a set under a new name, to the disk with its name. False on failure
// (the record is then gone).
bool WriteSetRecord(const std::string& name, const std::string& record)
{
    if (!Platform::CreateNewFile(name.c_str()))
        return false;
    std::FILE* file = Platform::OpenFileStream(name.c_str(), "wb");
    bool written = file && std::fwrite(record.data(), 1, record.size(), file) == record.size();
    written = file && std::fclose(file) == 0 && written;
    written = written && Platform::SyncFile(name.c_str()) && Platform::SyncFolderOf(name.c_str());
    if (!written)
        Platform::RemoveFile(name.c_str());
    return written;
}

// The renames of a record made by process `processId`, in order; false when the record is
// incomplete or was not made by CommitTogether: every temporary name must be the name it
// replaces followed by that process's KPartialMarker part, so that a record can only ever
// move a temporary file of that process onto its own output.
bool ReadSetRecord(const std::string& name, int64_t processId, std::vector<std::pair<std::string, std::string>>& renames)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    const std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (record.size() < KRecordTitle.size() + KRecordEnd.size() ||
        std::string_view(record).substr(0, KRecordTitle.size()) != KRecordTitle ||
        std::string_view(record).substr(record.size() - KRecordEnd.size()) != KRecordEnd)
        return false;
    std::string_view entries = std::string_view(record).substr(KRecordTitle.size());
    entries.remove_suffix(KRecordEnd.size());
    while (!entries.empty())
    {
        const size_t fromEnd = entries.find('\0');
        const size_t toEnd = fromEnd == std::string_view::npos ? fromEnd : entries.find('\0', fromEnd + 1);
        if (toEnd == std::string_view::npos)
            return false;
        const std::string_view from = entries.substr(0, fromEnd), to = entries.substr(fromEnd + 1, toEnd - fromEnd - 1);
        std::string_view output, rest;
        int64_t owner = 0;
        if (to.empty() || !SplitPartialName(from, output, rest) || output != to ||
            !PartialFileProcess(rest, {}, owner) || owner != processId)
            return false;
        renames.emplace_back(from, to);
        entries.remove_prefix(toEnd + 1);
    }
    return true;
}

// Finishes the sets that processes which no longer run left half put in place, given their
// records and the ids of those processes: the files of a complete record not yet renamed
// (their temporary files are still there) are renamed in its order; then the record goes. An
// incomplete record, or one that is no record of a set, only goes.
void FinishSetsOfEndedRuns(const std::vector<std::pair<std::string, int64_t>>& records)
{
    if (records.empty())
        return;
    // Not while another process puts a set in place here, nor two at one record.
    const int lock = Platform::LockFolderOf(records.front().first.c_str());
    for (const auto& [record, processId] : records)
    {
        std::vector<std::pair<std::string, std::string>> renames;
        std::error_code missing;
        if (std::filesystem::exists(record, missing) && ReadSetRecord(record, processId, renames))
            for (const auto& [from, to] : renames)
                if (std::filesystem::exists(from, missing))
                    Platform::ReplaceFile(from.c_str(), to.c_str());
        Platform::RemoveFile(record.c_str());
    }
    Platform::UnlockFolder(lock);
}

// Defers the termination signals and holds the lock of a folder for as long as it lives.
class TUninterrupted
{
public:
    explicit TUninterrupted(const std::string& fileInFolder)
    {
        m_lock = Platform::LockFolderOf(fileInFolder.c_str());
        Platform::DeferTerminationSignals();
    }
    ~TUninterrupted()
    {
        Platform::UnlockFolder(m_lock);
        Platform::ResumeTerminationSignals();
    }
    TUninterrupted(const TUninterrupted&) = delete;
    TUninterrupted& operator=(const TUninterrupted&) = delete;

private:
    int m_lock = -1;
};

} // namespace

void RemoveLeftoversOfEndedRuns(const std::string& folder, const std::function<bool(std::string_view)>& isOutput)
{
    const std::filesystem::path path = folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
    std::vector<std::pair<std::string, int64_t>> records;
    std::vector<std::string> ended;
    std::error_code error;
    for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        std::string_view output, rest;
        int64_t processId = 0;
        if (!SplitPartialName(name, output, rest))
            continue;
        if (PartialFileProcess(rest, KCommitSuffix, processId) && Platform::ProcessHasEnded(processId))
            records.emplace_back(it->path().string(), processId);
        else if ((PartialFileProcess(rest, {}, processId) || PartialFileProcess(rest, ".route", processId)) &&
                 isOutput(output) && Platform::ProcessHasEnded(processId))
            ended.push_back(it->path().string());
    }
    // The sets first: the temporary files that they put in place are no leftovers.
    FinishSetsOfEndedRuns(records);
    for (const std::string& name : ended)
        Platform::RemoveFile(name.c_str());
}

CPendingOutputFile::CPendingOutputFile(const MString& outputName, bool sweep) : m_outputName(outputName)
{
    std::string output = outputName.ToUtf8();
    // A map is written to a regular file only (it is read back and rewritten in place), and a
    // link to one keeps linking to it: the map replaces the file the link names.
    std::error_code error;
    const std::filesystem::path path(output);
    if (std::filesystem::is_symlink(path, error))
    {
        const std::filesystem::path target = std::filesystem::canonical(path, error);
        if (!error)
            output = target.string();
    }
    const std::filesystem::file_status status = std::filesystem::status(output, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        Logger.Error("could not open file '%s' for writing", m_outputName.ToUtf8().c_str());
    m_replacedUtf8 = output;
    if (sweep)
    {
        const std::filesystem::path replaced(output);
        const std::string fileName = replaced.filename().string();
        RemoveLeftoversOfEndedRuns(replaced.parent_path().string(),
                                   [&](std::string_view name) { return name == fileName; });
    }
    // A name left behind by a killed process whose id has come round again is skipped.
    static std::atomic<unsigned> counter = 0;
    for (int attempt = 0; attempt < 100; attempt++)
    {
        const std::string name = output + std::string(KPartialMarker) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // Registered before it is created, so that a signal at any moment after the file
        // appears removes it. Should the signal come first, or the name exist already, the
        // handler removes at most a file left by an ended process with this process's id.
        const int slot = Platform::RegisterTemporaryFile(name.c_str());
        bool exists = false;
        if (Platform::CreateNewFile(name.c_str(), &exists))
        {
            m_temporaryUtf8 = name;
            m_temporaryName = CString(name);
            m_slot = slot;
            return;
        }
        Platform::ReleaseTemporaryFile(slot);
        if (!exists)
            break;
    }
    Logger.Error("could not open file '%s' for writing", m_outputName.ToUtf8().c_str());
}

CPendingOutputFile::~CPendingOutputFile()
{
    if (!m_committed)
        Platform::RemoveFile(m_temporaryUtf8.c_str());
    Platform::ReleaseTemporaryFile(m_slot);
}

void CPendingOutputFile::Commit()
{
    if (!Platform::SyncFile(m_temporaryUtf8.c_str()) ||
        !Platform::ReplaceFile(m_temporaryUtf8.c_str(), m_replacedUtf8.c_str()))
        throw TResult(KErrorIo);
    m_committed = true;
}

void CommitTogether(const std::vector<CPendingOutputFile*>& files)
{
    if (files.empty())
        return;
    if (files.size() == 1)
    {
        files.front()->Commit();
        return;
    }
    // The record names the files by absolute paths: another process, in another working
    // folder, may finish the set.
    std::vector<std::pair<std::string, std::string>> renames;
    for (const CPendingOutputFile* file : files)
    {
        if (!Platform::SyncFile(file->m_temporaryUtf8.c_str()))
            throw TResult(KErrorIo);
        std::error_code error;
        const std::filesystem::path from = std::filesystem::absolute(file->m_temporaryUtf8, error);
        const std::filesystem::path to = std::filesystem::absolute(file->m_replacedUtf8, error);
        if (error)
            throw TResult(KErrorIo);
        renames.emplace_back(from.string(), to.string());
    }
    const CPendingOutputFile& last = *files.back();
    const std::string recordName = last.m_temporaryUtf8 + std::string(KCommitSuffix);
    TUninterrupted uninterrupted(last.m_temporaryUtf8);
    if (!WriteSetRecord(recordName, SetRecord(renames)))
        throw TResult(KErrorIo);
    KillPoint("set recorded");
    for (CPendingOutputFile* file : files)
    {
        if (!Platform::ReplaceFile(file->m_temporaryUtf8.c_str(), file->m_replacedUtf8.c_str(), false))
        {
            Platform::RemoveFile(recordName.c_str());
            throw TResult(KErrorIo);
        }
        file->m_committed = true;
        KillPoint("set file replaced");
    }
    // The new names to the disk (once per folder), then the record goes: a crash before
    // leaves it to finish the set.
    std::set<std::string> folders;
    for (const auto& rename : renames)
        if (folders.insert(std::filesystem::path(rename.second).parent_path().string()).second)
            Platform::SyncFolderOf(rename.second.c_str());
    Platform::RemoveFile(recordName.c_str());
}

} // namespace Galdrimon
