// Tiles, pictures of areas, the map as a PNG file, icons, SVG pictures and stand-alone
// graphics contexts.
#include "framework/Framework.h"

#include "base/FileInputStream.h"
#include "base/ReplacingFileWriter.h"
#include "draw/Map.h"
#include "graphics/BitmapIcon.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/SvgInterpreter.h"

#include <algorithm>

namespace Galdrimon
{

// Keeps one tile server, for the size and magnification asked for last, and replaces it when
// either differs. Requests of 256, 512 and 256 again therefore build a new server at each change
// of size.
void CFramework::EnsureTileServer(int32_t width, int32_t height)
{
    if (width < 1 || height < 1)
        throw TResult(KErrorInvalidArgument);
    // A server has a single tile size, so the longer side decides: an area of 300 by 200 gets a
    // server of size 300.
    const int32_t tileSize = std::max(width, height);
    if (m_tileServer && m_tileServer->TileSize() == tileSize && m_tileServer->Magnification() == m_tileMagnification)
        return;
    auto server = std::make_shared<CTileServer>(m_map, m_drawParam, tileSize, m_tileMagnification);
    m_tileServer = server;
    // As an observer the server receives the notices sent through NotifyObservers, such as the
    // style change after an icon is loaded or unloaded.
    AddObserver(server);
}

// Takes 0, 1 or 2 and ignores a larger number; the return value is the earlier setting in both
// cases. The present server is left alone: the next tile or area request finds the difference in
// EnsureTileServer and builds another.
uint32_t CFramework::SetTileMagnification(uint32_t magnification)
{
    const uint32_t previous = uint32_t(m_tileMagnification);
    if (magnification <= 2)
        m_tileMagnification = int32_t(magnification);
    return previous;
}

namespace
{

// Moves the drawn bitmap into storage the caller owns. Callers put EnsureTileServer inside draw as
// well, so that a width of 0, for example, comes back as a code with a null pointer and not as an
// exception.
std::unique_ptr<CBitmap> OwnedBitmap(TResult& code, const std::function<CBitmap()>& draw)
{
    std::unique_ptr<CBitmap> bitmap;
    code = CatchResult([&] { bitmap = std::make_unique<CBitmap>(draw()); });
    if (code)
        bitmap.reset();
    return bitmap;
}

} // namespace

std::unique_ptr<CBitmap> CFramework::DrawTile(TResult& code, int32_t tileSize, int32_t zoom, int32_t x, int32_t y,
                                              const TTileDrawOptions* options)
{
    return OwnedBitmap(code, [&] {
        // Has to run before m_tileServer is used, which may still be null or have the size of an
        // earlier request.
        EnsureTileServer(tileSize, tileSize);
        return m_tileServer->DrawTile(zoom, x, y, options);
    });
}

TResult CFramework::DrawTile(CBitmap& tile, int32_t tileSize, int32_t zoom, int32_t x, int32_t y,
                             const TTileDrawOptions* options)
{
    return CatchResult([&] {
        EnsureTileServer(tileSize, tileSize);
        m_tileServer->DrawTile(tile, zoom, x, y, options);
    });
}

std::unique_ptr<CBitmap> CFramework::DrawTileByQuadKey(TResult& code, int32_t tileSize, const std::string& quadKey,
                                                       const TTileDrawOptions* options)
{
    return OwnedBitmap(code, [&] {
        EnsureTileServer(tileSize, tileSize);
        return m_tileServer->DrawTileByQuadKey(quadKey, options);
    });
}

std::unique_ptr<CBitmap> CFramework::DrawArea(TResult& code, int32_t width, int32_t height, double minX, double minY,
                                              double maxX, double maxY, int32_t coordType,
                                              const TTileDrawOptions* options)
{
    return OwnedBitmap(code, [&] {
        EnsureTileServer(width, height);
        double xy[4] = {minX, minY, maxX, maxY};
        if (coordType != KCoordTypeMap)
        {
            // Each call converts one corner in place; the 2 counts numbers, not points, as xy + 2
            // has only two left.
            m_map->ConvertPoints(xy, 2, coordType, KCoordTypeMap);
            m_map->ConvertPoints(xy + 2, 2, coordType, KCoordTypeMap);
        }
        // Display pixels run down where map units run up: the corners are put in order
        // again after the conversion, and whatever order the caller gave them in.
        const TRect area = TRectFP(std::min(xy[0], xy[2]), std::min(xy[1], xy[3]), std::max(xy[0], xy[2]),
                                   std::max(xy[1], xy[3]))
                               .Rounded();
        const double corners[4] = {double(area.minX), double(area.minY), double(area.maxX), double(area.maxY)};
        return m_tileServer->DrawArea(width, height, corners, options);
    });
}

// The picture is drawn before the file is touched, so a failed drawing returns its code without
// starting a write. The bitmap is only borrowed from DrawMap and is not freed here.
TResult CFramework::WriteMapImage(const MString& fileName, int32_t imageType, bool palette)
{
    if (imageType != KImageTypePng)
        return TResult(KErrorUnimplemented);
    TResult code;
    const CBitmap* bitmap = DrawMap(code);
    if (!bitmap)
        return code;
    return CatchResult([&] {
        // Written beside the file and renamed over it, so that a failure keeps what was there.
        WriteFileReplacing(fileName, [&](MOutputStream& stream) {
            // WritePng reports through a code, which has to be thrown to leave WriteFileReplacing
            // as a failure; CatchResult then turns it back into the returned code.
            TResult written;
            bitmap->WritePng(written, stream, palette);
            if (written)
                throw written;
        });
    });
}

TResult CFramework::LoadIcon(const MString& fileName, const MString& id, const TPoint& hotSpot,
                             const TPoint& secondPoint)
{
    if (fileName.Length() == 0 || id.Length() == 0)
        return TResult(KErrorInvalidArgument);
    return CatchResult([&] {
        // Reading and decoding come before any change to the map, so a file that fails here leaves
        // the icons and the cached picture as they were.
        CFileInputStream stream(fileName.ToUtf8(), 65536, 32);
        auto bitmap = std::make_unique<CBitmap>(CBitmap::ReadFromStream(stream));
        auto icon = std::make_unique<CBitmapIcon>(std::move(bitmap), hotSpot, secondPoint);
        // The id must be set before the icon is moved into the map; it is the key by which
        // UnloadIcon looks it up.
        icon->name = CString(id);
        m_map->LoadIcon(std::move(icon));
        // Marks the cached picture as out of date, since it was drawn without this icon. Observers
        // are told last, when the map already has it.
        m_drawn = 0;
        NotifyObservers([](MFrameworkObserver& observer) { observer.OnStyleChange(); });
    });
}

void CFramework::UnloadIcon(const MString& id)
{
    // An icon drawn in the cached picture must go from it too; an id that no icon has
    // changes nothing.
    if (!m_map->IconList() || !m_map->IconList()->Find(id))
        return;
    // The icon goes first and the notice last, so that an observer drawing in response no longer
    // finds it.
    m_map->UnloadIcon(id);
    m_drawn = 0;
    NotifyObservers([](MFrameworkObserver& observer) { observer.OnStyleChange(); });
}

std::unique_ptr<CBitmap> CFramework::CreateBitmapFromSvg(MInputStream& stream, TXmlErrorLocation* errorLocation,
                                                         int32_t size) const
{
    CSvgXmlHandler handler(CEngine::DrawingResources(m_engine->Engine()), size, 0);
    // The qualified name is needed: inside the class the member of the same name hides the free
    // function.
    return Galdrimon::CreateBitmapFromSvg(handler, stream, nullptr, errorLocation);
}

// A width or height below 1 is raised to 1, so 0 by -5 gives a context of 1 by 1, where
// EnsureTileServer would throw.
std::unique_ptr<C32BitColorBitmapGraphicsContext> CFramework::CreateBitmapContext(int32_t width,
                                                                                  int32_t height) const
{
    return std::make_unique<C32BitColorBitmapGraphicsContext>(CEngine::DrawingResources(m_engine->Engine()),
                                                              std::max(width, 1), std::max(height, 1));
}

} // namespace Galdrimon
