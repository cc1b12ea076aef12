#include "compiler/PendingOutputFile.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "platform/FileReplacement.h"
#include "platform/ProcessStatus.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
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

// A decimal number as std::to_string writes it (no sign, no leading zero, at most 18 digits),
// taken from the front of text.
bool TakeNumber(std::string_view& text, int64_t& number)
{
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        digits++;
    if (digits == 0 || digits > 18 || (digits > 1 && text[0] == '0'))
        return false;
    number = 0;
    for (size_t i = 0; i < digits; i++)
        number = number * 10 + (text[i] - '0');
    text.remove_prefix(digits);
    return true;
}

// The id of the process that made a file named output + KPartialMarker + rest, when rest is
// "<id>-<n>" (the temporary map) or "<id>-<n>.route" (the route-table data that
// AppendRouteTableToMap writes beside it). Any other rest belongs to some other file, such as
// another output whose name begins with this one's.
bool PartialFileProcess(std::string_view rest, int64_t& processId)
{
    int64_t counter = 0;
    if (!TakeNumber(rest, processId) || rest.empty() || rest.front() != '-')
        return false;
    rest.remove_prefix(1);
    return TakeNumber(rest, counter) && (rest.empty() || rest == ".route");
}

// Removes the files that runs writing the same output left when they were killed outright
// (SIGKILL, a crash, a power cut), which gave them no chance to clean up: those of processes
// that no longer run. A file of a running process, this one included, stays.
void RemoveLeftoversOfEndedRuns(const std::string& output)
{
    const std::filesystem::path path(output);
    const std::string prefix = path.filename().string() + std::string(KPartialMarker);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::vector<std::string> ended;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        int64_t processId = 0;
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            PartialFileProcess(std::string_view(name).substr(prefix.size()), processId) &&
            Platform::ProcessHasEnded(processId))
            ended.push_back(it->path().string());
    }
    for (const std::string& name : ended)
        Platform::RemoveFile(name.c_str());
}

} // namespace

CPendingOutputFile::CPendingOutputFile(const MString& outputName) : m_outputName(outputName)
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
    RemoveLeftoversOfEndedRuns(output);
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

} // namespace Galdrimon
