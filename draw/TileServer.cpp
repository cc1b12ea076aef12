#include "draw/TileServer.h"

#include "base/Result.h"
#include "draw/Map.h"
#include "draw/MapDrawParam.h"
#include "geometry/Projection.h"
#include "graphics/ColorGraphicsContext.h"
#include "mapdata/Geometry.h"
#include "mapdata/MapDataBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace Galdrimon
{

namespace
{

// Half the equator of the sphere of the web Mercator projection, in metres.
constexpr double KHalfWorld = 20037508.34278922;
// The largest zoom level drawn, and the largest area side.
constexpr int32_t KMaximumTileZoom = 21;
constexpr int32_t KMaximumAreaSide = 16384;

// Puts a label sink on the map's label context for the lifetime of the object.
class TLabelSinkSwap
{
public:
    TLabelSinkSwap(CMap& map, MLabelSink* sink) : m_context(map.BitmapContext()), m_previous(m_context.labelSink)
    {
        m_context.labelSink = sink;
    }
    ~TLabelSinkSwap() { m_context.labelSink = m_previous; }
    TLabelSinkSwap(const TLabelSinkSwap&) = delete;
    TLabelSinkSwap& operator=(const TLabelSinkSwap&) = delete;

private:
    C32BitColorBitmapGraphicsContext& m_context;
    MLabelSink* m_previous;
};

// Puts a bitmap into a context as its target for the lifetime of the object, by swapping
// the two bitmaps' pixels (no copy), and swaps them back at the end.
class TTargetSwap
{
public:
    TTargetSwap(C32BitColorBitmapGraphicsContext& context, CBitmap& bitmap) : m_context(context), m_bitmap(bitmap)
    {
        std::swap(*m_context.Bitmap(), m_bitmap);
    }
    ~TTargetSwap() { std::swap(*m_context.Bitmap(), m_bitmap); }
    TTargetSwap(const TTargetSwap&) = delete;
    TTargetSwap& operator=(const TTargetSwap&) = delete;

private:
    C32BitColorBitmapGraphicsContext& m_context;
    CBitmap& m_bitmap;
};

// Makes a context show part of a larger view for the lifetime of the object (see
// C32BitColorBitmapGraphicsContext::SetPartialView), and its whole bitmap again afterwards.
class TPartialView
{
public:
    TPartialView(C32BitColorBitmapGraphicsContext& context, const TRect& bounds, const TPoint& origin) :
        m_context(context)
    {
        m_context.SetPartialView(bounds, origin);
    }
    ~TPartialView()
    {
        const CBitmap& bitmap = m_context.Pixels();
        m_context.SetPartialView(TRect(0, 0, bitmap.Width(), bitmap.Height()), TPoint(0, 0));
    }
    TPartialView(const TPartialView&) = delete;
    TPartialView& operator=(const TPartialView&) = delete;

private:
    C32BitColorBitmapGraphicsContext& m_context;
};

// Hands the labels of a view drawn with a margin to the sink of the tile inside it: moved
// to the tile's pixels, and only those that reach into the tile.
class TMarginLabelSink : public MLabelSink
{
public:
    TMarginLabelSink(MLabelSink& sink, int32_t margin, int32_t side) : m_sink(sink), m_margin(margin), m_side(side) {}

    void HandleLabel(const CBitmap& bitmap, const TRect& rect, const TPoint& position) override
    {
        const TRect moved(rect.minX - m_margin, rect.minY - m_margin, rect.maxX - m_margin, rect.maxY - m_margin);
        if (moved.Intersects(TRect(0, 0, m_side, m_side)))
            m_sink.HandleLabel(bitmap, moved, TPoint(position.x - m_margin, position.y - m_margin));
    }

private:
    MLabelSink& m_sink;
    int32_t m_margin;
    int32_t m_side;
};

// Makes the bitmap a 32-bit colour bitmap of that size with rows of 4 bytes a pixel and no
// palette, keeping its pixel memory when it already is one. Returns true when it was kept:
// its pixels may then hold an earlier picture.
bool MakeTileBitmap(CBitmap& bitmap, int32_t width, int32_t height)
{
    if (bitmap.Type() == KBitmapTypeColor32Bit && bitmap.Width() == width && bitmap.Height() == height &&
        bitmap.RowBytes() == width * 4 && !bitmap.IsEmpty() && !bitmap.Palette())
        return true;
    bitmap = CBitmap(KBitmapTypeColor32Bit, width, height);
    return false;
}

} // namespace

uint32_t QuadKeyToTile(const std::string& quadKey, bool plateCarree, int32_t& zoom, int32_t& column, int32_t& row)
{
    if (quadKey.empty() && plateCarree)
        return KErrorInvalidArgument;
    if (quadKey.size() > size_t(KMaximumTileZoom))
        return KErrorInvalidArgument;
    static constexpr int32_t cx[8] = {0, 1, 0, 1, 2, 3, 2, 3};
    static constexpr int32_t cy[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    int32_t x = 0, y = 0;
    for (size_t i = 0; i < quadKey.size(); i++)
    {
        const char highest = plateCarree && i == 0 ? '7' : '3';
        const char c = quadKey[i];
        if (c < '0' || c > highest)
            return KErrorInvalidArgument;
        x = x * 2 + cx[c - '0'];
        y = y * 2 + cy[c - '0'];
    }
    zoom = int32_t(quadKey.size());
    column = x;
    row = y;
    return KErrorNone;
}

CTileServer::CTileServer(std::shared_ptr<CMap> sourceMap, std::shared_ptr<CMapDrawParam> drawParam, int32_t tileSize,
                         int32_t magnification)
    : m_sourceMap(std::move(sourceMap)), m_drawParam(std::move(drawParam)), m_tileSize(tileSize),
      m_magnification(magnification)
{
    if (!m_sourceMap || tileSize < 1 || magnification < 0 || magnification > 2 ||
        tileSize > (KMaximumAreaSide >> magnification))
        throw TResult(KErrorInvalidArgument);
    const std::vector<CMapDataBase*> databases = m_sourceMap->MapDataBases();
    const CProjection* projection = databases.empty() || !databases.front() ? nullptr
                                                                             : databases.front()->Projection().get();
    if (projection && projection->ProjectionString() == KDefaultWebMercatorParameters)
        m_projectionCode = KTileProjectionWebMercator;
    else if (projection && projection->ProjectionString() == KPlateCarreeParameters)
        m_projectionCode = KTileProjectionPlateCarree;
    else
        throw TResult(KErrorUnimplemented);

    const int32_t side = tileSize << magnification;
    m_context = std::make_unique<C32BitColorBitmapGraphicsContext>(CEngine::DrawingResources(m_sourceMap->Engine()),
                                                                    side, side);
    m_map = std::make_unique<CMap>(m_sourceMap->Engine(), m_sourceMap->MapDataBaseArray(), side, side);
    m_map->SetPointsPerPixel(std::clamp(m_sourceMap->PointsPerPixel(), 1.0 / 256, 256.0));
    m_map->UpdateScale();
    m_map->ShareIconList(*m_sourceMap);
    CopyStyle();
}

CTileServer::~CTileServer() = default;

void CTileServer::CopyStyle()
{
    m_map->SetStyleSheetHandlerFactory(m_sourceMap->StyleSheetHandlerFactory());
    const TBlendStyleSet blend = m_sourceMap->BlendStyleSet();
    m_map->SetStyleSheetsAndVariables(&m_sourceMap->StyleSheets(), &m_sourceMap->Variables(), &blend);
}

C32BitColorBitmapGraphicsContext& CTileServer::TileContext()
{
    if (m_magnification == 0)
        return *m_context;
    if (!m_tileContext)
        m_tileContext = std::make_unique<C32BitColorBitmapGraphicsContext>(CEngine::DrawingResources(m_map->Engine()),
                                                                            m_tileSize, m_tileSize);
    return *m_tileContext;
}

int32_t CTileServer::LabelMargin(int32_t side)
{
    return std::clamp(std::min((KMaximumAreaSide - side) / 2, side / 2), 0, KLabelMargin);
}

void CTileServer::DrawView(C32BitColorBitmapGraphicsContext& target, int32_t width, int32_t height,
                           const double corners[4], const TTileDrawOptions& options, bool dirty, int32_t margin)
{
    m_map->Resize(width, height);
    TRectFP rect;
    rect.minX = std::min(corners[0], corners[2]);
    rect.maxX = std::max(corners[0], corners[2]);
    rect.minY = std::min(corners[1], corners[3]);
    rect.maxY = std::max(corners[1], corners[3]);
    m_map->ViewGeometryWithoutLimits(TGeometry(rect, KCoordTypeMap));

    CMapDrawParam param = m_drawParam ? *m_drawParam : CMapDrawParam();
    param.options[KDrawOptionObjects] = options.drawObjects;
    param.options[KDrawOptionLabels] = options.drawLabels;
    param.options[KDrawOptionBackground] = options.firstOption;
    param.options[KDrawOptionIconsCutAtEdge] = 0;
    std::unique_ptr<TMarginLabelSink> marginSink;
    if (options.drawLabels && options.labelSink && margin > 0)
        marginSink = std::make_unique<TMarginLabelSink>(*options.labelSink, margin, width - 2 * margin);
    TLabelSinkSwap sink(*m_map, !options.drawLabels ? nullptr
                                : marginSink        ? marginSink.get()
                                                    : options.labelSink);
    // The pass clears the target or covers it with the background unless the parameters
    // say not to clear; a target holding an earlier picture must then start transparent,
    // as a new one does.
    if (dirty && !param.options[KDrawOptionClearFirst])
        target.Clear();
    target.SetClip(TRect(margin, margin, width - margin, height - margin));
    m_map->Draw(target, &param, 0);
    target.SetAlpha(255);
    target.SetClip(target.Bounds());
}

void CTileServer::DrawWithMargin(C32BitColorBitmapGraphicsContext& target, int32_t side, const double corners[4],
                                 const TTileDrawOptions& options, bool dirty)
{
    const int32_t margin = LabelMargin(side);
    const int32_t wide = side + 2 * margin;
    // The block's rectangle grown by the margin on every side, at the block's scale.
    const double dx = (corners[2] - corners[0]) / side * margin, dy = (corners[3] - corners[1]) / side * margin;
    const double grown[4] = {corners[0] - dx, corners[1] - dy, corners[2] + dx, corners[3] + dy};
    // The target's bitmap holds the middle of the grown view: the block is drawn straight
    // into it, with no bitmap of the whole view to fill and copy from.
    TPartialView part(target, TRect(0, 0, wide, wide), TPoint(margin, margin));
    DrawView(target, wide, wide, grown, options, dirty, margin);
}

void CTileServer::DrawBlock(C32BitColorBitmapGraphicsContext& target, int32_t zoom, int32_t column, int32_t row,
                            int32_t side, const TTileDrawOptions& options, bool dirty)
{
    const bool plate = m_projectionCode == KTileProjectionPlateCarree;
    if (zoom < 0 || zoom > KMaximumTileZoom)
        throw TResult(KErrorInvalidArgument);
    const int64_t rows = int64_t(1) << zoom;
    const int64_t columns = plate ? rows * 2 : rows;
    if (column < 0 || row < 0 || column >= columns || row >= rows)
        throw TResult(KErrorInvalidArgument);

    const double world = plate ? KHalfWorld : 2 * KHalfWorld;
    const double s = world / double(rows);
    CMapDataBase& main = *m_map->MapDataBaseArray()->front();
    const double u = std::ldexp(1.0, main.Projection()->Precision().unitShift);
    const double halfHeight = plate ? KHalfWorld / 2 : KHalfWorld;
    double corners[4];
    corners[0] = (double(column) * s - KHalfWorld) * u;
    corners[1] = (halfHeight - double(row) * s) * u;
    corners[2] = corners[0] + s * u;
    corners[3] = corners[1] - s * u;
    main.SetCurrentTile(zoom, column, row);
    if (options.drawLabels)
        DrawWithMargin(target, side, corners, options, dirty);
    else
        DrawView(target, side, side, corners, options, dirty);
}

CBitmap CTileServer::DrawTile(int32_t zoom, int32_t column, int32_t row, const TTileDrawOptions* options)
{
    CBitmap tile;
    DrawTile(tile, zoom, column, row, options);
    return tile;
}

void CTileServer::DrawTile(CBitmap& tile, int32_t zoom, int32_t column, int32_t row, const TTileDrawOptions* options)
{
    if (zoom < 0 || zoom > KMaximumTileZoom)
        throw TResult(KErrorInvalidArgument);
    const TTileDrawOptions chosen = options ? *options : TTileDrawOptions();
    const int32_t m = m_magnification;
    if (m > 0 && zoom >= m)
    {
        const int32_t blockZoom = zoom - m, blockColumn = column >> m, blockRow = row >> m;
        if (column < 0 || row < 0)
            throw TResult(KErrorInvalidArgument);
        if (blockZoom != m_blockZoom || blockColumn != m_blockColumn || blockRow != m_blockRow ||
            !(chosen == m_blockOptions))
        {
            // The block is forgotten first, so that a failed drawing leaves no stale block
            // behind, and remembered with its options once it is complete.
            m_blockZoom = -1;
            // The context knows whether its bitmap still holds an earlier block.
            const bool dirty = !m_context->DrawnBox().IsEmpty();
            DrawBlock(*m_context, blockZoom, blockColumn, blockRow, m_tileSize << m, chosen, dirty);
            m_blockZoom = blockZoom;
            m_blockColumn = blockColumn;
            m_blockRow = blockRow;
            m_blockOptions = chosen;
        }
        // The tile is cut out of the block, which stays in the context for its neighbours.
        const CBitmap& block = *m_context->Bitmap();
        const int32_t x = m_tileSize * (column - (blockColumn << m));
        const int32_t y = m_tileSize * (row - (blockRow << m));
        MakeTileBitmap(tile, m_tileSize, m_tileSize);
        const size_t rowBytes = size_t(m_tileSize) * 4;
        for (int32_t i = 0; i < m_tileSize; i++)
            std::memcpy(tile.Row(i), block.Row(y + i) + size_t(x) * 4, rowBytes);
        return;
    }
    C32BitColorBitmapGraphicsContext& context = TileContext();
    const bool dirty = MakeTileBitmap(tile, m_tileSize, m_tileSize);
    TTargetSwap target(context, tile);
    DrawBlock(context, zoom, column, row, m_tileSize, chosen, dirty);
}

CBitmap CTileServer::DrawTileByQuadKey(const std::string& quadKey, const TTileDrawOptions* options)
{
    int32_t zoom = 0, column = 0, row = 0;
    if (const uint32_t code =
            QuadKeyToTile(quadKey, m_projectionCode == KTileProjectionPlateCarree, zoom, column, row))
        throw TResult(code);
    return DrawTile(zoom, column, row, options);
}

CBitmap CTileServer::DrawArea(int32_t width, int32_t height, const double corners[4], const TTileDrawOptions* options)
{
    if (width < 1 || height < 1 || width > KMaximumAreaSide || height > KMaximumAreaSide)
        throw TResult(KErrorInvalidArgument);
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(corners[i]))
            throw TResult(KErrorInvalidArgument);
    const TTileDrawOptions chosen = options ? *options : TTileDrawOptions();
    C32BitColorBitmapGraphicsContext area(CEngine::DrawingResources(m_map->Engine()), width, height);
    DrawView(area, width, height, corners, chosen);
    return std::move(*area.Bitmap());
}

void CTileServer::OnMainDataChange()
{
    m_blockZoom = -1;
    bool any = false;
    TRect extent;
    for (const auto& database : *m_map->MapDataBaseArray())
    {
        if (!database)
            continue;
        // Extent brings a writable database's extent up to date first.
        const TRect e = database->Extent();
        if (any)
            extent.Combine(e);
        else
            extent = e;
        any = true;
    }
    if (any)
        m_map->SetMapExtent(TRectFP{double(extent.minX), double(extent.minY), double(extent.maxX), double(extent.maxY)});
}

void CTileServer::OnDynamicDataChange()
{
    m_blockZoom = -1;
}

void CTileServer::OnStyleChange()
{
    m_blockZoom = -1;
    CopyStyle();
}

void CTileServer::OnLayerChange()
{
    m_blockZoom = -1;
}

} // namespace Galdrimon
