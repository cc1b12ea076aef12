// fuzz-library: mapdata
//
// With bit 4 of the first byte set, the rest is a whole map file: it is opened and every
// layer is searched whole and by an area, decoding every object record reached (into an
// object arena when bit 5 is set as well, else into heap objects); objects found are loaded
// again by identifier, as are positions just inside each full-detail tree that need not
// start a record; the text index is searched, the route readers and the metadata taken. Otherwise
// the bytes are a text index (section 8), searched in every way, and a string table
// (section 5) that expands coded attribute texts: the first byte chooses the preload depth
// (low 3 bits) and 4- or 5-byte positions (bit 3); the section follows, its positions
// counted from the first byte. Any outcome other than a result code, and
// any hang or unbounded allocation, is a fault.
#include "base/DataInputStream.h"
#include "base/MemoryArena.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "base/String.h"
#include "base/StringMatch.h"
#include "graphics/Bitmap.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFile.h"
#include "mapdata/Type1StringTable.h"
#include "mapdata/Type1TextIndex.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

void RunTextIndex(TDataInputStream& stream, int preload)
{
    stream.Seek(1);
    CType1TextIndex index(stream, preload);
    const TStringMatchMethod fuzzy(TStringMatchMethod::KFuzzy);
    const TStringMatchMethod methods[] = {
        KStringMatchExact, KStringMatchPrefix, KStringMatchFoldAccents, fuzzy,
        TStringMatchMethod(TStringMatchMethod::KFuzzy, TStringMatchMethod::KPrefix), KStringMatchLooseFuzzy};
    const char* queries[] = {"a", "ab", "main street", "hamburgx", "köln"};
    const std::vector<CString> names = {CString(""), CString("name:*")};
    const uint32_t layers[] = {0, 1, 2};
    size_t found = 0;
    for (const TStringMatchMethod method : methods)
        for (const char* query : queries)
        {
            CatchResult([&] {
                index.Find([&](uint64_t) { found++; }, stream, CString(query), method, nullptr, 0, nullptr);
            });
            CatchResult([&] {
                index.Find([&](uint64_t) { found++; }, stream, CString(query), method, layers, 3, &names);
            });
        }
    // The stop flag ends a search at its first result.
    size_t calls = 0;
    index.Find(
        [&](uint64_t) {
            calls++;
            index.Stop();
        },
        stream, CString("a"), KStringMatchPrefix, nullptr, 0, nullptr);
    if (calls > 1)
        __builtin_trap();
}

void RunStringTable(TDataInputStream& stream)
{
    CType1StringTable table(1, stream);
    for (const std::u16string& text : {std::u16string(u"L\0=\x01\x02", 5), std::u16string(u"\0=\x2800\x01", 4),
                                       std::u16string(u"\0=\xFFFF", 3)})
    {
        CString s(text);
        CatchResult([&] { table.Expand(s, stream); });
    }
}

// Reads every sample byte an array object publishes, so that a description promising more
// bytes than the array holds shows as an overflow.
void TouchSamples(CMapObject& object)
{
    const CBitmap* bitmap = object.ArrayData();
    if (!bitmap || !bitmap->Pixels())
        return;
    uint8_t sum = 0;
    const size_t bytes = size_t(bitmap->RowBytes()) * size_t(bitmap->Height());
    for (size_t i = 0; i < bytes; i++)
        sum = uint8_t(sum + bitmap->Pixels()[i]);
    volatile uint8_t sink = sum;
    (void)sink;
}

void RunMapFile(const uint8_t* data, size_t size, bool inArena)
{
    CMemoryArena arena;
    TMemoryInputStream input(data, int64_t(size));
    CType1MapDataBase database(input, 2);
    if (inArena)
    {
        database.SetObjectArena(&arena);
        database.ArenaChanged();
    }
    const TRect extent = database.Extent();
    const TRect area(extent.minX / 2 + extent.maxX / 2, extent.minY / 2 + extent.maxY / 2, extent.maxX, extent.maxY);
    for (size_t i = 0; i < database.LayerCount(); i++)
        for (const TRect& rect : {TRect(), area})
            CatchResult([&] {
                TLayerQuery query;
                query.layer = database.LayerName(i).get();
                query.clipRegion = TClipRegion(rect);
                query.clipMode = 1;
                std::unique_ptr<CMapDataContext> context = database.NewContext();
                std::vector<uint64_t> ids;
                if (context->Start(query))
                    while (std::unique_ptr<CMapObject> object = context->NextObject())
                    {
                        TouchSamples(*object);
                        if (ids.size() < 4)
                            ids.push_back(object->Id());
                    }
                context.reset();
                for (const uint64_t id : ids)
                    CatchResult([&] { database.LoadObject(id); });
            });
    for (size_t i = 0; i < database.Type1Layers().size(); i++)
    {
        const TLayerTreeEntry entry = database.FindTreeEntry(i, 0, false);
        for (int64_t k = 0; k < 24; k++)
            CatchResult([&] { database.LoadObject(uint64_t(entry.sectionStart + entry.treePosition + k)); });
    }
    // Text searches read the records the index points to.
    for (const char* text : {"a", "main street"})
        CatchResult([&] {
            database.FindAllLayers(
                CString(text), [](std::unique_ptr<CMapObject>) { return true; }, KStringMatchPrefix, {}, nullptr,
                INT64_MAX);
        });
    if (database.LayerCount() > 0)
        CatchResult([&] {
            database.FindLayer(
                CString("a"), [](std::unique_ptr<CMapObject>) { return false; }, KStringMatchPrefix,
                *database.LayerName(0), {CString("name")}, &area, INT64_MAX);
        });
    for (int32_t kind = 9; kind <= 19; kind++)
        CatchResult([&] {
            if (TDataInputStream* reader = database.RouteTableReader(kind))
                reader->ReadUint32();
        });
    database.MetaData();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 16)
    {
        CatchResult([&] { RunMapFile(data + 1, size - 1, (data[0] & 32) != 0); });
        return 0;
    }
    const int preload = data[0] & 7;
    const bool wide = (data[0] & 8) != 0;
    CatchResult([&] {
        TMemoryInputStream input(data, int64_t(size));
        if (wide)
        {
            TType1Reader5ByteFilePos stream(input);
            RunTextIndex(stream, preload);
        }
        else
        {
            TDataInputStream stream(input);
            RunTextIndex(stream, preload);
        }
    });
    CatchResult([&] {
        TMemoryInputStream input(data, int64_t(size));
        TDataInputStream stream(input);
        RunStringTable(stream);
    });
    return 0;
}
