#include "base/ReplacingFileWriter.h"

#include "base/DecimalPrefix.h"
#include "base/OutputStream.h"
#include "base/Result.h"
#include "platform/FileReplacement.h"
#include "platform/FileSizeSignal.h"
#include "platform/ProcessStatus.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace Galdrimon
{

namespace
{

// A temporary file is named KTemporaryPrefix, the process id, "-" and a counter: short, so
// that it fits beside a file whose own name is as long as the file system allows, and the
// same for every file, so that a later write into the folder finds it.
constexpr std::string_view KTemporaryPrefix = ".galdrimon-";
// What a database engine writing a temporary file may add beside it.
constexpr std::string_view KCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

// The process that made a temporary file of this name, or a companion of one; false for
// any other name.
bool TemporaryFileProcess(std::string_view name, int64_t& processId)
{
    if (name.substr(0, KTemporaryPrefix.size()) != KTemporaryPrefix)
        return false;
    name.remove_prefix(KTemporaryPrefix.size());
    int64_t counter = 0;
    if (!TakeDecimalNumber(name, processId) || name.empty() || name.front() != '-')
        return false;
    name.remove_prefix(1);
    if (!TakeDecimalNumber(name, counter))
        return false;
    if (name.empty())
        return true;
    for (const std::string_view suffix : KCompanionSuffixes)
        if (name == suffix)
            return true;
    return false;
}

} // namespace

void RemoveTemporaryFilesOfEndedWrites(const std::string& folder)
{
    const std::filesystem::path path = folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
    std::error_code error;
    for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
    {
        int64_t processId = 0;
        if (TemporaryFileProcess(it->path().filename().string(), processId) && Platform::ProcessHasEnded(processId))
            Platform::RemoveFile(it->path().string().c_str());
    }
}

void CreateFileReplacing(const MString& fileName, const std::function<void(const std::string& temporaryName)>& create)
{
    const std::string name = fileName.ToUtf8();
    if (name.empty())
        throw TResult(KErrorInvalidArgument);
    const std::string folder = std::filesystem::path(name).parent_path().string();
    RemoveTemporaryFilesOfEndedWrites(folder);
    const std::string start = (folder.empty() ? std::string() : folder + "/") + std::string(KTemporaryPrefix) +
                              std::to_string(::getpid()) + "-";
    static std::atomic<unsigned> counter = 0;
    std::string temporary;
    for (int attempt = 0; attempt < 100 && temporary.empty(); ++attempt)
    {
        const std::string candidate = start + std::to_string(counter++);
        bool exists = false;
        if (Platform::CreateNewFile(candidate.c_str(), &exists))
            temporary = candidate;
        else if (!exists)
            break;
    }
    if (temporary.empty())
        throw TResult(KErrorNotFound);
    const int slot = Platform::RegisterTemporaryFile(temporary.c_str());
    // Writes beyond the file-size limit fail here and are cleaned up after, rather than
    // ending the process with the temporary file left behind.
    const Platform::TFileSizeSignalHold hold;
    struct TCleanUp
    {
        const std::string& temporary;
        int slot;
        bool done = false;
        ~TCleanUp()
        {
            if (!done)
            {
                Platform::RemoveFile(temporary.c_str());
                for (const std::string_view suffix : KCompanionSuffixes)
                    Platform::RemoveFile((temporary + std::string(suffix)).c_str());
            }
            Platform::ReleaseTemporaryFile(slot);
        }
    } cleanUp{temporary, slot};
    create(temporary);
    if (!Platform::SyncFile(temporary.c_str()) || !Platform::ReplaceFile(temporary.c_str(), name.c_str()))
        throw TResult(KErrorIo);
    cleanUp.done = true;
}

void WriteFileReplacing(const MString& fileName, const std::function<void(MOutputStream&)>& write)
{
    CreateFileReplacing(fileName, [&](const std::string& temporary) {
        CFileOutputStream file(temporary);
        write(file);
        file.Close();
    });
}

} // namespace Galdrimon
