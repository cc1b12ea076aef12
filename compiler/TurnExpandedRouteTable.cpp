// The compiler's builder of the turn-expanded route tables: the graph (type 13), or the
// compact table (type 18) followed by its route layer of one line object per node pair.
//
// The compact table stores the position of each pair's object as a varint, so its length
// depends on those positions, while the objects are written right behind it: the table and
// the layer are written again, with the positions of the previous pass, until no object
// moves.
#include "base/DataOutputStream.h"
#include "base/Logger.h"
#include "base/Result.h"
#include "compiler/LayerTreeNode.h"
#include "compiler/LayerTreeWriter.h"
#include "compiler/ObjectRecord.h"
#include "compiler/OutputFile.h"
#include "compiler/RouteObjectRecords.h"
#include "compiler/RouteTableDriver.h"
#include "mapdata/ContourMapObject.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/RoutingMap.h"
#include "routing/TurnExpandedRouter.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Galdrimon
{

namespace
{

// The map of the builder: the one database, nothing else.
class TBuilderRoutingMap final : public Router::MRoutingMap
{
public:
    explicit TBuilderRoutingMap(CMapDataBase& database) : m_database(&database) {}
    std::vector<CMapDataBase*> MapDataBases() const override { return {m_database}; }
    void Find(const Router::TMapQuery& query, std::vector<std::unique_ptr<CMapObject>>& objects) const override
    {
        Router::FindInDataBases({m_database}, query, objects);
    }
    const TAbbreviationDictionary* Abbreviations(const std::string&) const override { return nullptr; }
    bool GetAddressAtPoint(const TPoint&, CString&) const override { return false; }

private:
    // Not owned; the database must outlive this map.
    CMapDataBase* m_database;
};

// The exception thrown at this limit spells the number out in its text, so change both together.
constexpr int KMaxPasses = 10;

} // namespace

// Writes the graph in one go or, for any other type, the compact table and its layer in repeated
// passes. In the compact form objects[j] stands for nodes 2j and 2j + 1 throughout, so the order
// of objects must not change once they are made.
void CMapMaker::WriteTurnExpandedRouteTable(CMapDataBase& database, const std::vector<CString>& routeLayers,
                                            int32_t type, unsigned positionWidth, const std::string& fileName)
{
    TBuilderRoutingMap map(database);
    CTurnExpandedRouter router(map, {&database}, routeLayers, nullptr, false,
                               [](int32_t level, int32_t code, const std::string& message) {
                                   Logger.Log(level, TResult(code), "%s", message.c_str());
                               });
    const size_t n = router.StoredNodeCount();
    // Checked before an output file is opened, so a map without route nodes ends here with nothing
    // written.
    if (n == 0)
        throw TResult(KErrorNotFound);
    if (type == KSectionRouteTurnExpanded)
    {
        COutputFile file(CString(fileName), positionWidth, false, false, nullptr);
        TDataOutputStream stream(file);
        // No route layer follows the graph, so the object data offset is 0.
        router.WriteRouteTable(stream, type, 0);
        Logger.Info("route table (turn-expanded): %zu nodes, %zu turns, %lld bytes", n, router.StoredTurnCount(),
                    static_cast<long long>(file.Position()));
        file.Flush();
        if (file.Failed())
            throw TResult(KErrorIo);
        return;
    }

    // One line object per node pair, running along node 2k.
    const TLayerName layer = MakeLayerName("_route");
    std::vector<std::unique_ptr<COnCurveMapObject>> objects;
    objects.reserve(n / 2);
    TRect bounds = database.Extent();
    // With n = 6, k is 0, 2 and 4, giving objects 0, 1 and 2.
    for (size_t k = 0; k + 1 < n; k += 2)
    {
        auto object = std::make_unique<COnCurveMapObject>(layer, KMapObjectLine, database.Projection(), 0);
        object->SetIntegerAttribute(0xFFFFFFFF);
        COnCurveContour& contour = object->AppendContour();
        for (const TOutlinePoint& point : router.NodeGeometry(uint32_t(k)))
            contour.AppendPoint(point);
        bounds.Combine(object->Bounds());
        objects.push_back(std::move(object));
        // No object has a place in the file yet, so the first pass writes its table with position
        // 0 for both nodes of the pair.
        router.SetObjectId(uint32_t(k), 0);
        router.SetObjectId(uint32_t(k + 1), 0);
    }
    // The records work on plain pointers; objects keeps the ownership and must stay alive through
    // all passes.
    std::vector<COnCurveMapObject*> pointers;
    pointers.reserve(objects.size());
    for (const auto& object : objects)
        pointers.push_back(object.get());
    TRouteObjectRecords<COnCurveMapObject> records(std::move(pointers), "route pair ");
    TRect rect = bounds;
    // At INT32_MAX the side stays put, as adding one would overflow.
    rect.maxX = rect.maxX == INT32_MAX ? rect.maxX : rect.maxX + 1;
    rect.maxY = rect.maxY == INT32_MAX ? rect.maxY : rect.maxY + 1;
    const bool finePoints = database.PointFormat() == KPointFormat32ndMapUnits;

    // The first pass writes 0 here; each later one writes where the table ended, and so the layer
    // began, in the pass before.
    uint32_t objectDataOffset = 0;
    for (int pass = 1;; pass++)
    {
        COutputFile file(CString(fileName), positionWidth, false, false, nullptr);
        TDataOutputStream stream(file);
        router.WriteRouteTable(stream, type, objectDataOffset);
        const int64_t end = file.Position();
        // Checked before the cast below, which would cut a larger position down to its low 32
        // bits.
        if (end > int64_t(UINT32_MAX))
            throw TResult(KErrorOverflow);
        objectDataOffset = uint32_t(end);

        // The tree is built anew in each pass from all objects, named by their index in objects,
        // which is also their index in the records.
        CLayerTreeNode root(nullptr, records);
        root.SetRect(rect);
        for (size_t i = 0; i < objects.size(); i++)
            root.Objects().push_back(TObjectIndex(i));
        TLayerCounts counts = {0, int32_t(objects.size()), 0, 0};
        // With fine points the limit is 32 times the ordinary one.
        root.Subdivide(counts, 4096, finePoints ? 3200000 : 100000, true, 0);
        root.SortObjects();
        int64_t written = 0;
        bool changed = false;
        WriteLayerTree(file, root, 0, written, records, &changed);
        file.Flush();
        if (file.Failed())
            throw TResult(KErrorIo);
        // An object left out of the tree would get no position in this pass, and its pair would
        // refer to an old one, so the counts must agree.
        if (size_t(written) != objects.size())
            throw TResult(KErrorCorrupt);
        // The table just written holds the positions of the previous pass. When no object has
        // moved they are also the positions of this pass, so table and layer agree and the file is
        // finished.
        if (!changed)
        {
            Logger.Info("route table (turn-expanded, compact): %zu nodes, %zu turns, %lld bytes, %d passes", n,
                        router.StoredTurnCount(), static_cast<long long>(file.Position()), pass);
            return;
        }
        // Tested after the check for movement, so a tenth pass that settles still succeeds.
        if (pass == KMaxPasses)
            throw std::runtime_error("KRouteTableTurnExpandedCompact file positions not stable after 10 passes");
        // Both nodes of a pair take the position their shared object has just been given, for the
        // next pass to write into the table: objects[3] serves nodes 6 and 7.
        for (size_t k = 0; k < objects.size(); k++)
        {
            router.SetObjectId(uint32_t(2 * k), objects[k]->Id());
            router.SetObjectId(uint32_t(2 * k + 1), objects[k]->Id());
        }
    }
}

} // namespace Galdrimon
