// fuzz-library: framework
// Writes hostile identifiers, names and numbers through the XML writers of the exchange
// formats: traffic messages with OpenLR locations of every kind (points converted without a
// framework), and the KML of a memory database whose layer names, labels and attributes come
// from the input. Every document a writer reports as written must be well formed to expat
// (read through the SAX reader); a writer that fails must give one of its codes.
#include "MemoryDataBaseFixture.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "base/SaxHandler.h"
#include "base/XmlReader.h"
#include "framework/exchange/LocationRef.h"
#include "framework/exchange/OpenLrEncoder.h"
#include "framework/exchange/TrafficMessage.h"
#include "geometry/Outline.h"
#include "mapdata/KmlWriter.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/WritableMapDataBase.h"
#include "routing/Route.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Galdrimon;

namespace
{

// Takes the fuzzer's bytes in order; past their end every read gives zeros.
class TInput
{
public:
    TInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    double Double()
    {
        uint8_t bytes[sizeof(double)] = {};
        for (uint8_t& b : bytes)
            b = Byte();
        double value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    int32_t Int() { return int32_t(uint32_t(Byte()) | uint32_t(Byte()) << 8 | uint32_t(Byte()) << 16 | uint32_t(Byte()) << 24); }
    // A text of up to 15 UTF-16 units, any units at all (control characters, lone
    // surrogates, U+FFFE, markup).
    CString Text()
    {
        const size_t length = Byte() % 16;
        std::u16string units;
        for (size_t i = 0; i < length; i++)
            units += char16_t(Byte() | Byte() << 8);
        return CString(units.data(), units.size());
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Map units are millionths of a degree north of latitude 60, as in the encoder's tests.
TResult Convert(double& x, double& y, int32_t from, int32_t to)
{
    if (from == KCoordTypeMap && to == KCoordTypeDegrees)
    {
        x *= 1e-6;
        y = 60 + y * 1e-6;
    }
    else if (from == KCoordTypeDegrees && to == KCoordTypeMap)
    {
        x *= 1e6;
        y = (y - 60) * 1e6;
    }
    else if (from != to)
        return TResult(KErrorUnimplemented);
    return {};
}

CRoute Route(TInput& input)
{
    CRoute route;
    const size_t segments = 1 + input.Byte() % 3;
    for (size_t s = 0; s < segments; s++)
    {
        auto segment = std::make_unique<TRouteSegment>();
        segment->type = uint32_t(input.Int());
        const size_t points = 2 + input.Byte() % 3;
        for (size_t i = 0; i < points; i++)
            segment->path.AppendPoint(TOutlinePoint(TPoint(input.Int() % 100000, input.Int() % 100000)));
        route.Segments().push_back(std::move(segment));
    }
    return route;
}

// A written document must be well formed: the SAX reader over expat takes it whole.
void CheckWellFormed(const CMemoryOutputStream& out)
{
    Sax::TDefaultHandler handler;
    Sax::CXmlReader reader;
    reader.SetContentHandler(&handler);
    const std::vector<uint8_t>& bytes = out.Data();
    if (CatchResult([&] { reader.Parse(bytes.data(), bytes.size()); }) != 0)
        std::abort();
}

void Check(uint32_t code, const CMemoryOutputStream& out, bool wrapped)
{
    if (code == 0)
    {
        CheckWellFormed(out);
        return;
    }
    if (code != KErrorInvalidArgument && code != KErrorCorrupt && code != KErrorUnimplemented &&
        code != KErrorNoMemory && code != KErrorProjectionOverflow)
        std::abort();
    // A location that fails leaves its document unfinished; a traffic message has then
    // written at least its start.
    if (wrapped && out.Data().empty())
        std::abort();
}

void WriteTraffic(TInput& input)
{
    TTrafficInfo info;
    info.vehicle_types = uint32_t(input.Int());
    info.speed = input.Double();
    const uint8_t kind = input.Byte() % 10;
    const CString id = input.Text();
    CMemoryOutputStream out;
    uint32_t code = 0;
    if (kind == 8)
        code = WriteLineTrafficMessageAsXml(out, info, id, Route(input), Convert).Code();
    else if (kind == 9)
        code = WriteClosedLineTrafficMessageAsXml(out, info, id, Route(input), Convert).Code();
    else
    {
        TLocationRef location;
        location.type = TLocationRefType(kind);
        location.id = id;
        location.geometry.SetCoordType(TCoordType(input.Byte() % 2 ? KCoordTypeMap : KCoordTypeDegrees));
        const size_t points = input.Byte() % 5;
        for (size_t i = 0; i < points; i++)
            location.geometry.Contours()[0].push_back({input.Double(), input.Double(), 0});
        location.radius = input.Double();
        location.side_of_road = TSideOfRoad(input.Byte() % 5);
        location.orientation = TRoadOrientation(input.Byte() % 5);
        code = WriteTrafficMessageAsXml(out, info, location, Convert).Code();
    }
    Check(code, out, true);
}

void WriteOpenLr(TInput& input)
{
    CMemoryOutputStream out;
    OpenLR::CXmlEncoder encoder(Convert, out, input.Byte() & 1);
    const CString id = input.Text();
    const OpenLR::TDegreePoint a(input.Double(), input.Double()), b(input.Double(), input.Double());
    uint32_t code = 0;
    switch (input.Byte() % 6)
    {
        case 0: code = CatchResult([&] { encoder.WriteGeoCoordinate(id, a); }); break;
        case 1: code = CatchResult([&] { encoder.WriteCircle(id, a, input.Double()); }); break;
        case 2: code = CatchResult([&] { encoder.WriteRectangle(id, a, b); }); break;
        case 3: code = CatchResult([&] { encoder.WriteGrid(id, a, b, input.Int(), input.Int()); }); break;
        case 4: code = CatchResult([&] { encoder.WritePolygon(id, {a, b, OpenLR::TDegreePoint(a.x, b.y)}); }); break;
        default:
        {
            const CRoute route = Route(input);
            code = CatchResult([&] { encoder.WriteLine(id, route); });
        }
    }
    Check(code, out, false);
}

void WriteKmlDocument(TInput& input)
{
    std::unique_ptr<CMemoryMapDataBase> db = Test::NewMemoryDataBase();
    const size_t objects = 1 + input.Byte() % 4;
    for (size_t i = 0; i < objects; i++)
    {
        const CString layer = input.Text();
        // The label, then attributes as NUL, key, '=' and value.
        CString attributes = input.Text();
        for (size_t k = input.Byte() % 3; k > 0; k--)
        {
            attributes.Append(u'\0');
            attributes.Append(input.Text());
            attributes.Append(u'=');
            attributes.Append(input.Text());
        }
        const uint32_t integer = uint32_t(input.Int());
        const TPoint centre(input.Int() % 1000000, input.Int() % 1000000);
        uint64_t id = 0;
        const uint32_t code = CatchResult([&] {
            if (input.Byte() & 1)
                db->InsertCircle(layer, centre, 1 + input.Byte(), attributes, integer, id, false);
            else
            {
                COutline line;
                CContour& contour = line.AppendContour();
                contour.AppendPoint(TOutlinePoint(centre));
                contour.AppendPoint(TOutlinePoint(TPoint(centre.x + 100, centre.y + input.Byte())));
                db->InsertObject(KMapObjectLine, layer, line, attributes, integer, id, false);
            }
        });
        if (code != 0)
            std::abort();
    }
    db->DataSetName() = input.Text();
    CMemoryOutputStream out;
    Check(CatchResult([&] { WriteKml(*db, out); }), out, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TInput input(data, size);
    switch (input.Byte() % 3)
    {
        case 0: WriteTraffic(input); break;
        case 1: WriteOpenLr(input); break;
        default: WriteKmlDocument(input); break;
    }
    return 0;
}
