#include "base/ReplacingFileWriter.h"

#include "base/OutputStream.h"
#include "base/Result.h"
#include "platform/FileReplacement.h"

#include <atomic>
#include <string>

#include <unistd.h>

namespace Galdrimon
{

void CreateFileReplacing(const MString& fileName, const std::function<void(const std::string& temporaryName)>& create)
{
    const std::string name = fileName.ToUtf8();
    if (name.empty())
        throw TResult(KErrorInvalidArgument);
    static std::atomic<unsigned> counter = 0;
    std::string temporary;
    for (int attempt = 0; attempt < 100 && temporary.empty(); ++attempt)
    {
        const std::string candidate = name + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        bool exists = false;
        if (Platform::CreateNewFile(candidate.c_str(), &exists))
            temporary = candidate;
        else if (!exists)
            break;
    }
    if (temporary.empty())
        throw TResult(KErrorNotFound);
    const int slot = Platform::RegisterTemporaryFile(temporary.c_str());
    struct TCleanUp
    {
        const std::string& temporary;
        int slot;
        bool done = false;
        ~TCleanUp()
        {
            if (!done)
                Platform::RemoveFile(temporary.c_str());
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
