// CMasterMapDataBase: the map database that a folder of Ordnance Survey MasterMap Highways
// GML files becomes. Construction reads the folder's road links ("*_RoadLink_*" files), then
// its vehicle, access and turn restrictions ("*_RestrictionForVehicles_*",
// "*_AccessRestriction_*", "*_TurnRestriction_*"), attaches the restrictions to the links,
// joins consecutive links of one road into lines and runs the import rules on each line;
// afterwards the database only answers searches layer by layer.
//
// Objects are arena objects in the run's memory arena, in longitude and latitude of 2^-21
// degree (point format 7), with their attributes as code lists of the run's string table.
// Each object is handed out once unless MultiplePasses is set, in which case searches hand
// out copies.
#pragma once

#include "base/InputStream.h"
#include "base/MemoryArena.h"
#include "base/String.h"
#include "geometry/Rect.h"
#include "import/ImportRules.h"
#include "import/ObjectInput.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/StringTable.h"
#include "routing/VehicleType.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CProjection;

// One highway:RoadLink.
struct TMasterMapRoadLink
{
    CString name;
    CString reference;
    int64_t id = 0;
    // 0x400 (unclassified) until the end of the link's element computes it.
    uint32_t roadWord = 0x400;
    std::vector<TPoint> points;
    // The codes of the turn restrictions the link belongs to, in reading order.
    std::vector<uint32_t> turnRestrictionCodes;
    // Made by the first vehicle or access restriction that names the link.
    std::unique_ptr<TVehicleType> vehicle;
};

// A line of joined links as the import rules see it.
class CMasterMapObjectInput : public ImportRules::CObjectInput
{
public:
    // The great-circle distance between the corners of the bounding box, computed once.
    double Size() override;
    void Clear() override;

    // The line's points (2^-21 degree) and their bounding box.
    std::vector<TPoint> points;
    TRect bounds;

private:
    double m_size = 0;
};

// The failure of a read: the message to log as an error (which ends the program).
struct TMasterMapReadFailure
{
    uint32_t code = 0;
    std::string message;
};

class CMasterMapDataBase : public CMapDataBase
{
public:
    // An empty database; Load (or Read) fills it. The rules, arena and string table are not
    // owned and must outlive the database.
    CMasterMapDataBase(ImportRules::CRuleArrayForFile& rules, CMemoryArena& arena, CStringTable& stringTable);
    ~CMasterMapDataBase() override;

    /*
    Reads the folder (not its subfolders) and builds the objects. A file that does not parse
    logs "XML parser error in file '%s' at line %d, column %d, byte %d", an unusable
    restriction measure "illegal measure '%s' in vehicle restriction %lld", either of which
    ends the program; a folder that cannot be listed throws 9.
    */
    void Load(const std::string& directory);
    // The same, but a failure is returned instead of ending the program; the database then
    // holds nothing.
    TMasterMapReadFailure Read(const std::string& directory);
    // Reads one document without ending the program; name is the file name of messages.
    // Road links are read before the indexes are built, restrictions after (they find their
    // links through the indexes).
    TMasterMapReadFailure ReadDocument(MInputStream& stream, const std::string& name);
    // Sorts the two indexes; after the road links are read.
    void BuildIndexes();
    // Joins the links into lines and runs the rules on each; the last step of a read.
    void BuildObjects();

    std::unique_ptr<CMapDataContext> NewContext() override;
    void SetMultiplePasses(bool keep) override { m_keepObjects = keep; }
    bool MultiplePasses() override { return m_keepObjects; }

    // The first link with the identifier (after BuildIndexes), or null.
    TMasterMapRoadLink* FindLink(int64_t id);
    std::vector<std::unique_ptr<TMasterMapRoadLink>>& Links() { return m_links; }
    // The projection of the British National Grid (KBritishNationalGridParameters) in
    // metres.
    const CProjection& GridProjection();

    // Runs the rules on a line and stores what they commit.
    void AddObjects(CMasterMapObjectInput& input);

private:
    friend class CMasterMapContext;

    struct TLayerObjects
    {
        TLayerName name;
        std::vector<CMapObject*> objects;
    };

    TLayerObjects& Layer(const TLayerName& name);
    // Reads the files of the folder whose names match the pattern; returns their number.
    size_t ReadFiles(const std::string& directory, const char* pattern);
    void ReadFile(const std::string& path);
    void DestroyObjects();
    void MakeInput(const TMasterMapRoadLink& first, std::vector<TPoint>&& points);

    ImportRules::CRuleArrayForFile* m_rules;
    CMemoryArena* m_arena;
    CStringTable* m_stringTable;
    std::vector<std::unique_ptr<TMasterMapRoadLink>> m_links;
    std::vector<TMasterMapRoadLink*> m_classIndex;
    std::vector<TMasterMapRoadLink*> m_idIndex;
    std::vector<TLayerObjects> m_layers;
    std::unique_ptr<CProjection> m_projection;
    ImportRules::TOutputList m_outputs;
    CMasterMapObjectInput m_input;
    TRect m_extent;
    bool m_keepObjects = false;
    TMasterMapReadFailure m_failure;
};

// The search context: hands out the objects of one layer that meet the query rectangle.
class CMasterMapContext : public CMapDataContext
{
public:
    explicit CMasterMapContext(CMasterMapDataBase& database) :
        m_database(&database), m_copy(database.MultiplePasses())
    {
    }

    bool StartQuery() override;
    std::unique_ptr<CMapObject> NextObject() override;

private:
    CMasterMapDataBase* m_database;
    std::vector<CMapObject*>* m_objects = nullptr;
    size_t m_next = 0;
    TRect m_rect;
    bool m_allInside = false;
    bool m_copy;
};

// A MasterMap database needs the rules, arena and string table of a run, so it is made only
// through CreateMasterMapDataBase: opening a stream throws 7.
class CMasterMapDataAccessor : public CMapDataAccessor
{
public:
    std::unique_ptr<CMapDataBase> Open(CFileInputStream& stream) override;
};

// Reads a MasterMap folder (UTF-8 name) into a new database (see CMasterMapDataBase::Load).
std::unique_ptr<CMasterMapDataBase> CreateMasterMapDataBase(const std::string& directory,
                                                            ImportRules::CRuleArrayForFile& rules, CMemoryArena& arena,
                                                            CStringTable& stringTable);

} // namespace Galdrimon
