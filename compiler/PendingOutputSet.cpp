#include "compiler/PendingOutputSet.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace Galdrimon
{

CPendingOutputSet::CPendingOutputSet(const MString& mapName, const std::function<bool(std::string_view)>& isMember)
{
    const std::filesystem::path map(mapName.ToUtf8());
    const std::string fileName = map.filename().string();
    RemoveLeftoversOfEndedRuns(map.parent_path().string(),
                               [&](std::string_view name) { return name == fileName || (isMember && isMember(name)); });
    // A map whose name is a link replaces the file the link names: the leftovers of that are
    // beside it.
    std::error_code error;
    m_map = std::make_unique<CPendingOutputFile>(mapName, std::filesystem::is_symlink(map, error));
}

CPendingOutputSet::~CPendingOutputSet() = default;

CPendingOutputFile& CPendingOutputSet::Add(const MString& name)
{
    // Swept with the map.
    m_members.push_back(std::make_unique<CPendingOutputFile>(name, false));
    return *m_members.back();
}

std::vector<CPendingOutputFile*> CPendingOutputSet::Files() const
{
    std::vector<CPendingOutputFile*> files;
    for (const auto& member : m_members)
        files.push_back(member.get());
    files.push_back(m_map.get());
    return files;
}

void CPendingOutputSet::Commit()
{
    CommitTogether(Files());
}

} // namespace Galdrimon
