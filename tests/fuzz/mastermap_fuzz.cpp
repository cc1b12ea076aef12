// fuzz-library: import
// Feeds arbitrary bytes to the MasterMap Highways reader under the built-in MasterMap rules.
// The first byte chooses the file kind (bits 0 and 1: road links, vehicle, access or turn
// restrictions) and the chunk size of the stream (the rest, plus 1); the rest is the
// document. Restriction documents are read after a fixed file of three road links. Every
// outcome must be a database or a reported failure: no crash, no hang, no unbounded memory.
#include "base/Logger.h"
#include "base/MemoryStream.h"
#include "import/GeneratedObjectId.h"
#include "import/MasterMapDataBase.h"
#include "import/StandardImportRules.h"

#include "ChunkedInputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Galdrimon;

namespace
{

const char KRoadLinks[] =
    "<gml:FeatureCollection>"
    "<highway:RoadLink gml:id=\"osgb1\"><net:centrelineGeometry><gml:LineString><gml:posList srsDimension=\"2\">"
    "530000 180000 530100 180000</gml:posList></gml:LineString></net:centrelineGeometry>"
    "<highway:routeHierarchy>Minor Road</highway:routeHierarchy></highway:RoadLink>"
    "<highway:RoadLink gml:id=\"osgb2\"><net:centrelineGeometry><gml:LineString><gml:posList srsDimension=\"2\">"
    "530100 180000 530200 180000</gml:posList></gml:LineString></net:centrelineGeometry>"
    "<highway:routeHierarchy>Minor Road</highway:routeHierarchy></highway:RoadLink>"
    "<highway:RoadLink gml:id=\"osgb3\"><net:centrelineGeometry><gml:LineString><gml:posList srsDimension=\"3\">"
    "530200 180000 0 530300 180100 0</gml:posList></gml:LineString></net:centrelineGeometry>"
    "<highway:routeHierarchy>A Road</highway:routeHierarchy></highway:RoadLink>"
    "</gml:FeatureCollection>";

ImportRules::CRuleArrayForFile& Rules()
{
    static std::unique_ptr<ImportRules::CRuleSet> set;
    static ImportRules::CRuleArrayForFile* rules = [] {
        TResult result;
        ImportRules::LoadStandardImportRules(set, result, 7, 1);
        if (result)
            __builtin_trap();
        return set->FindRulesForFile(CString("ordnance_survey_mastermap"));
    }();
    return *rules;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Logger.SetMaxLevel(-1);
    SetGeneratedObjectIdCounter(0);
    CMemoryArena arena;
    CStringTable table;
    CMasterMapDataBase database(Rules(), arena, table);
    // Road links, vehicle, access or turn restrictions.
    const int kind = data[0] & 3;
    Test::TChunkedInputStream stream(std::vector<uint8_t>(data + 1, data + size), {size_t(data[0] >> 2) + 1});
    if (kind != 0)
    {
        TMemoryInputStream links(KRoadLinks, sizeof KRoadLinks - 1);
        if (database.ReadDocument(links, "links.gml").code)
            __builtin_trap();
        database.BuildIndexes();
    }
    if (database.ReadDocument(stream, "fuzz.gml").code)
        return 0;
    if (kind == 0)
        database.BuildIndexes();
    database.BuildObjects();
    // Hand every object out once, as the compiler does.
    for (size_t layer = 0; layer < database.LayerCount(); layer++)
    {
        std::unique_ptr<CMapDataContext> context = database.NewContext();
        TLayerQuery query;
        query.layer = database.LayerName(layer).get();
        if (context->Start(query))
            while (std::unique_ptr<CMapObject> object = context->NextObject())
                object->ContourCount();
    }
    return 0;
}
