// CShpDataBase: the map database that a shapefile input becomes. Construction reads the
// whole set through CStandardShpReader: each record inside the clip rectangle becomes a
// shape object, its .dbf row the attributes the import rules see, and every committed
// output an object of the output's layer (an empty layer name takes the data set's base
// name). Consecutive line pieces of a layer with equal attributes are joined on the way,
// looking back at most eight objects. Afterwards the database only answers searches, layer
// by layer, for the compiler's layer builder, handing out each object once (or copies while
// KeepObjects is set).
//
// Objects are heap objects in longitude and latitude of 2^-21 degree (point format 7).
#pragma once

#include "import/ImportRules.h"
#include "import/ObjectInput.h"
#include "import/ShpReader.h"
#include "mapdata/ContourMapObject.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/StringTable.h"

#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

// A shape: an on-curve object with a code list, read from the .shp, with its M and Z
// values when its type has them.
class CShpMapObject : public COnCurveMapObjectWithAttribSet
{
public:
    CShpMapObject(TLayerName layer, int32_t type) : COnCurveMapObjectWithAttribSet(std::move(layer), type, 0, 0, nullptr) {}
    // Reads the geometry after the record header. Throws 10 for counts or part indices that
    // do not fit the record and the stream's codes.
    virtual void Read(CShpReader& reader, const TShpRecordHeader& header) = 0;
    virtual size_t MCount() const { return 0; }
    virtual const double* MValues() const { return nullptr; }
    virtual size_t ZCount() const { return 0; }
    virtual const double* ZValues() const { return nullptr; }
};

class CShpPointOrMultiPoint : public CShpMapObject
{
public:
    explicit CShpPointOrMultiPoint(TLayerName layer) : CShpMapObject(std::move(layer), KMapObjectPoint) {}
};

class CShpPoint : public CShpPointOrMultiPoint
{
public:
    using CShpPointOrMultiPoint::CShpPointOrMultiPoint;
    void Read(CShpReader& reader, const TShpRecordHeader& header) override;
};

class CShpPointM : public CShpPoint
{
public:
    using CShpPoint::CShpPoint;
    void Read(CShpReader& reader, const TShpRecordHeader& header) override;
    size_t MCount() const override { return 1; }
    const double* MValues() const override { return &m_m; }

private:
    double m_m = 0;
};

class CShpPointZ : public CShpPoint
{
public:
    using CShpPoint::CShpPoint;
    void Read(CShpReader& reader, const TShpRecordHeader& header) override;
    size_t MCount() const override { return m_hasM ? 1 : 0; }
    const double* MValues() const override { return m_hasM ? &m_m : nullptr; }
    size_t ZCount() const override { return 1; }
    const double* ZValues() const override { return &m_z; }

private:
    double m_z = 0;
    double m_m = 0;
    bool m_hasM = false;
};

class CShpMultiPoint : public CShpPointOrMultiPoint
{
public:
    using CShpPointOrMultiPoint::CShpPointOrMultiPoint;
    void Read(CShpReader& reader, const TShpRecordHeader& header) override;
};

class CShpLineOrPolygon : public CShpMapObject
{
public:
    using CShpMapObject::CShpMapObject;
    void Read(CShpReader& reader, const TShpRecordHeader& header) override;

protected:
    // Reads the parts; returns the point count and whether the contours were reversed.
    int64_t ReadParts(CShpReader& reader, const TShpRecordHeader& header, bool& reversed);
    // Reads a range (16 bytes skipped) and n values when the record holds them; reversed
    // stores them last first.
    static bool ReadValues(CShpReader& reader, std::vector<double>& values, int64_t n, bool reversed);
};

class CShpLineOrPolygonM : public CShpLineOrPolygon
{
public:
    using CShpLineOrPolygon::CShpLineOrPolygon;
    void Read(CShpReader& reader, const TShpRecordHeader& header) override;
    size_t MCount() const override { return m_m.size(); }
    const double* MValues() const override { return m_m.empty() ? nullptr : m_m.data(); }

private:
    std::vector<double> m_m;
};

class CShpLineOrPolygonZ : public CShpLineOrPolygon
{
public:
    using CShpLineOrPolygon::CShpLineOrPolygon;
    void Read(CShpReader& reader, const TShpRecordHeader& header) override;
    size_t MCount() const override { return m_m.size(); }
    const double* MValues() const override { return m_m.empty() ? nullptr : m_m.data(); }
    size_t ZCount() const override { return m_z.size(); }
    const double* ZValues() const override { return m_z.empty() ? nullptr : m_z.data(); }

private:
    std::vector<double> m_z;
    std::vector<double> m_m;
};

class CShpLine : public CShpLineOrPolygon
{
public:
    explicit CShpLine(TLayerName layer) : CShpLineOrPolygon(std::move(layer), KMapObjectLine) {}
};
class CShpPolygon : public CShpLineOrPolygon
{
public:
    explicit CShpPolygon(TLayerName layer) : CShpLineOrPolygon(std::move(layer), KMapObjectPolygon) {}
};
class CShpLineM : public CShpLineOrPolygonM
{
public:
    explicit CShpLineM(TLayerName layer) : CShpLineOrPolygonM(std::move(layer), KMapObjectLine) {}
};
class CShpPolygonM : public CShpLineOrPolygonM
{
public:
    explicit CShpPolygonM(TLayerName layer) : CShpLineOrPolygonM(std::move(layer), KMapObjectPolygon) {}
};
class CShpLineZ : public CShpLineOrPolygonZ
{
public:
    explicit CShpLineZ(TLayerName layer) : CShpLineOrPolygonZ(std::move(layer), KMapObjectLine) {}
};
class CShpPolygonZ : public CShpLineOrPolygonZ
{
public:
    explicit CShpPolygonZ(TLayerName layer) : CShpLineOrPolygonZ(std::move(layer), KMapObjectPolygon) {}
};

// A new shape object of a supported shape type, or null for any other.
std::unique_ptr<CShpMapObject> NewShpMapObject(int32_t shapeType, TLayerName layer);

// The M and Z text of a shape: NUL "_M=" and the values separated by commas (each "%g",
// a value below -1e39 left empty), then NUL "_Z=" and the values; empty without either.
std::string ShpMeasureText(const CShpMapObject& shape);

// The source object the rules see: the .dbf row's non-empty fields, the data set's name.
class CShpObjectInput : public ImportRules::CObjectInput
{
public:
    // The size of the shape's bounding rectangle in metres (computed once per shape).
    double Size() override;
    void Clear() override;
    void SetShape(const CMapObject* shape)
    {
        m_shape = shape;
        m_sizeCached = false;
    }

private:
    const CMapObject* m_shape = nullptr;
    bool m_sizeCached = false;
    double m_size = 0;
};

// The objects of one layer.
struct CShpLayerObjects
{
    std::vector<std::unique_ptr<CMapObject>> objects;
    TLayerName name;

    // Appends the object, or joins it to one of the last eight line objects when their
    // attributes and integer attributes are equal and one ends where the other begins.
    void AddObject(std::unique_ptr<CMapObject> object, const CStringTable& strings);
};

class CShpDataBase : public CMapDataBase
{
public:
    // Reads the whole set (see the top of this file). clip: in 2^-21 degree; records whose
    // rectangle does not meet it are skipped unread. The rules and string table must outlive
    // the database.
    CShpDataBase(std::unique_ptr<CShpReader> reader, ImportRules::CRuleArrayForFile& rules, const TRect& clip,
                 bool driveOnLeft, CStringTable& strings);
    ~CShpDataBase() override;

    std::unique_ptr<CMapDataContext> NewContext() override;
    void SetMultiplePasses(bool keep) override { m_keepObjects = keep; }
    bool MultiplePasses() override { return m_keepObjects; }
    std::vector<std::unique_ptr<CMapObject>>* LayerObjects(int32_t layerIndex) override;

    const std::vector<std::unique_ptr<CShpLayerObjects>>& LayerGroups() const { return m_groups; }
    const CShpReader& Reader() const { return *m_reader; }

private:
    friend class CShpContext;

    void ReadRecord(const TShpRecordHeader& header);
    CShpLayerObjects& LayerFor(const MString& name);

    ImportRules::CRuleArrayForFile* m_rules;
    std::vector<std::unique_ptr<CShpLayerObjects>> m_groups;
    TRect m_clip;
    std::unique_ptr<CShpReader> m_reader;
    TLayerName m_provisionalLayer;
    bool m_driveOnLeft;
    bool m_keepObjects = false;
    CStringTable* m_strings;
    CShpObjectInput m_input;
    ImportRules::TOutputList m_outputs;
    TDbfValueList m_values;
};

class CShpContext : public CMapDataContext
{
public:
    explicit CShpContext(CShpDataBase& database) : m_database(&database), m_copy(database.MultiplePasses()) {}

    bool StartQuery() override;
    std::unique_ptr<CMapObject> NextObject() override;

private:
    CShpDataBase* m_database;
    CShpLayerObjects* m_group = nullptr;
    TRect m_rect;
    size_t m_next = 0;
    bool m_wholeLayer = false;
    bool m_copy;
};

// Databases are made only by CreateShpDataBase: opening a stream throws 7.
class CShpAccessor : public CMapDataAccessor
{
public:
    std::unique_ptr<CMapDataBase> Open(CFileInputStream& stream) override;
};

// Reads the shapefile set of a name into a new database. codePage: the input's code page
// for the .dbf text (0: the set's own .cpg, else its language-driver byte, else UTF-8).
// latitudeLimit: the latitude (2^-21 degree) beyond which the map's projection holds no
// point, 0 for none; points beyond it are moved onto it with one warning for the file
// (WarnOfMovedPoints). Every failure is logged at error level, which ends the program:
// the reader's messages, "could not create the shapefile reader" for other failures while
// opening, and the codes of failed records.
std::unique_ptr<CShpDataBase> CreateShpDataBase(const std::string& fileName, ImportRules::CRuleArrayForFile& rules,
                                                int32_t codePage, const TRect& clip, bool driveOnLeft,
                                                CStringTable& strings, int32_t latitudeLimit = 0);

// The warning, when the reader moved points onto its latitude limit, that names the file,
// the number of points and the limit.
void WarnOfMovedPoints(const CShpReader& reader, const std::string& fileName);

// The same, returning the failure instead of ending the program (tests and fuzzing): the
// database is null and failure holds the code and message (empty for a bare code).
std::unique_ptr<CShpDataBase> ReadShpDataBase(std::unique_ptr<CShpReader> reader, ImportRules::CRuleArrayForFile& rules,
                                              const TRect& clip, bool driveOnLeft, CStringTable& strings,
                                              TShpFailure& failure);

} // namespace Galdrimon
