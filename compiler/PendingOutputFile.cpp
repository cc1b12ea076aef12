#include "compiler/PendingOutputFile.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "platform/FileReplacement.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace Galdrimon
{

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
    // A name left behind by a killed process whose id has come round again is skipped.
    static std::atomic<unsigned> counter = 0;
    for (int attempt = 0; attempt < 100; attempt++)
    {
        const std::string name =
            output + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        bool exists = false;
        if (Platform::CreateNewFile(name.c_str(), &exists))
        {
            m_temporaryUtf8 = name;
            m_temporaryName = CString(name);
            m_slot = Platform::RegisterTemporaryFile(name.c_str());
            return;
        }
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
