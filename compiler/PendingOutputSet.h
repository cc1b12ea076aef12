// The files that one output of a run is made of, written under temporary names and put in
// place together: the map, the side file of its stand-alone route table (".cs", ".tech"),
// and the tile maps of its tiled route data. A reader then never finds the map of one run
// beside a side file or tile maps of another, and a failed, interrupted or killed run leaves
// the whole set of an earlier run as it was (see CommitTogether). One thread at a time.
#pragma once

#include "base/String.h"
#include "compiler/PendingOutputFile.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace Galdrimon
{

class CPendingOutputSet
{
public:
    // Cleans up the map's folder after runs that no longer run (RemoveLeftoversOfEndedRuns):
    // their sets are finished, and their temporary files of the map and of the files whose
    // names isMember accepts (file names in the map's folder) are removed. Then creates the
    // map's temporary file (CPendingOutputFile, which ends the program when it cannot).
    CPendingOutputSet(const MString& mapName, const std::function<bool(std::string_view)>& isMember);
    // Removes the temporary files of every file not committed.
    ~CPendingOutputSet();
    CPendingOutputSet(const CPendingOutputSet&) = delete;
    CPendingOutputSet& operator=(const CPendingOutputSet&) = delete;

    CPendingOutputFile& Map() { return *m_map; }
    // A further file of the set, written under its temporary name and put in place before
    // the map, after the files added before it. Ends the program as CPendingOutputFile does.
    CPendingOutputFile& Add(const MString& name);
    // The files of the set in the order they are put in place, the map last.
    std::vector<CPendingOutputFile*> Files() const;

    // Puts the set in place (CommitTogether). Throws 9 as that does.
    void Commit();

private:
    std::vector<std::unique_ptr<CPendingOutputFile>> m_members;
    std::unique_ptr<CPendingOutputFile> m_map;
};

} // namespace Galdrimon
