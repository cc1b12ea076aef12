// CTileServer: draws the map as square tiles addressed by zoom, column and row (or by a
// quadkey) in the slippy-map tiling of web Mercator (EPSG 3857) or the two-tile-wide tiling
// of plate carree (EPSG 4326), and draws rectangular areas. It keeps a map view of its own
// over the source view's engine and databases, with the source's style sheets, variables,
// blend styles and icons, so drawing tiles never disturbs the source view; its own notice
// manager holds nothing, so tiles show no notices.
//
// A magnification m of 1 or 2 draws one block of 2^m x 2^m tiles and cuts the tiles out of
// it, so labels are placed once for neighbouring tiles; the block stays cached until another
// block (or the same block with other options) is asked for, or an observer event says the
// data, the style or the draw parameters changed.
//
// Labels are placed in a view grown by a margin round the block (KLabelMargin pixels on each
// side), of which only the block is drawn: a label that crosses the block's edge is placed
// by the neighbouring blocks too, at the same pixels, and drawn by each in its part, where a
// view of the block alone would have to leave it out. Without labels no margin is drawn.
//
// Every tile is drawn through contexts the tile server keeps (one of the block's side, and
// for magnified servers one of the tile's side made when a tile below the magnification is
// first asked for): the pixels of a tile go to the caller without a copy, and a caller that
// hands the same bitmap back for each tile (DrawTile into a bitmap) draws tile after tile
// without new pixel memory. Magnified tiles are copied out of the cached block.
//
// Threads: no lock of its own; use one tile server from one thread at a time (one per
// thread that draws tiles).
#pragma once

#include "draw/FrameworkObserver.h"
#include "graphics/Bitmap.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Galdrimon
{

class C32BitColorBitmapGraphicsContext;
class CMap;
class CMapDrawParam;
class MLabelSink;

enum : uint16_t
{
    KTileProjectionWebMercator = 3857,
    KTileProjectionPlateCarree = 4326
};

// The PROJ parameter text of the plate carree projection that tiles are drawn in.
inline constexpr char KPlateCarreeParameters[] =
    "+proj=eqc +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs";

// What to draw of a tile or area.
struct TTileDrawOptions
{
    uint8_t drawObjects = 1;
    uint8_t drawLabels = 1;
    // Replaces the first option byte of the draw parameters (the background).
    uint8_t firstOption = 1;
    // Receives the labels instead of the tile when labels are drawn (not owned).
    MLabelSink* labelSink = nullptr;

    bool operator==(const TTileDrawOptions&) const = default;
};

// The tile a quadkey names: its zoom is the number of digits (at most 21); each digit d
// doubles column and row and adds d's column and row bits. Plate carree allows a first digit
// 0 to 7 (two tiles across at zoom 0) and no empty key. Returns 0, or 15 for an empty key in
// plate carree, a bad digit or more than 21 digits.
uint32_t QuadKeyToTile(const std::string& quadKey, bool plateCarree, int32_t& zoom, int32_t& column, int32_t& row);

class CTileServer : public MFrameworkObserver
{
public:
    // A tile server over the source map's databases, drawing tiles tileSize pixels square.
    // drawParam may be null. Throws 15 for a tile size below 1 or a magnification other
    // than 0, 1 or 2 (or a block side tile size << magnification above 16384); 7 when the main map's projection is neither web Mercator nor plate
    // carree (the parameter texts compared exactly); and what making the map view throws.
    CTileServer(std::shared_ptr<CMap> sourceMap, std::shared_ptr<CMapDrawParam> drawParam, int32_t tileSize,
                int32_t magnification);
    ~CTileServer() override;
    CTileServer(const CTileServer&) = delete;
    CTileServer& operator=(const CTileServer&) = delete;

    // A 32-bit colour bitmap of tile size pixels square. Throws 15 for a zoom outside 0..21
    // or a column or row outside the tiling at that zoom, and what drawing throws.
    CBitmap DrawTile(int32_t zoom, int32_t column, int32_t row, const TTileDrawOptions* options = nullptr);
    // The same tile drawn into the caller's bitmap, whose pixel memory is used again when it
    // already is a 32-bit colour bitmap of tile size pixels square (any other bitmap is
    // replaced by a new one). The pixels are the same as DrawTile's, whatever the bitmap
    // held before. On a failure the bitmap keeps its size and its pixels are undefined.
    void DrawTile(CBitmap& tile, int32_t zoom, int32_t column, int32_t row, const TTileDrawOptions* options = nullptr);
    CBitmap DrawTileByQuadKey(const std::string& quadKey, const TTileDrawOptions* options = nullptr);
    // The rectangle between two opposite corners (map units) drawn into a width x height
    // bitmap. Throws 15 for a size outside 1..16384 or a corner that is no number.
    CBitmap DrawArea(int32_t width, int32_t height, const double corners[4], const TTileDrawOptions* options = nullptr);

    uint16_t ProjectionCode() const { return m_projectionCode; }
    int32_t TileSize() const { return m_tileSize; }
    int32_t Magnification() const { return m_magnification; }
    // The pixels of the margin round a block of side pixels in which labels are placed:
    // KLabelMargin, at most half the side, and less where the grown view would exceed the
    // largest area side. The own map's view is the grown one, and labels are reported to the
    // placed-label hook in its pixels.
    static constexpr int32_t KLabelMargin = 128;
    static int32_t LabelMargin(int32_t side);

    // The tile server's own map view.
    const CMap& Map() const { return *m_map; }

    // Observer events: data, objects, style and draw-parameter changes forget the cached
    // block; a data change also recomputes the map extent, a style change copies the
    // source's style again.
    void OnMainDataChange() override;
    void OnDynamicDataChange() override;
    void OnStyleChange() override;
    void OnLayerChange() override;

private:
    void CopyStyle();
    // Draws the block into the target (side pixels square, at its top left).
    void DrawBlock(C32BitColorBitmapGraphicsContext& target, int32_t zoom, int32_t column, int32_t row, int32_t side,
                   const TTileDrawOptions& options, bool dirty = false);
    // Sets the view to the rectangle, the map at width x height, and runs one drawing pass
    // that draws only inside the margin given (in pixels) round the edge. A target that may
    // hold an earlier picture (dirty) is cleared first unless the pass clears or covers it
    // anyway.
    void DrawView(C32BitColorBitmapGraphicsContext& target, int32_t width, int32_t height, const double corners[4],
                  const TTileDrawOptions& options, bool dirty = false, int32_t margin = 0);
    // Draws the block of side pixels between the corners with its label margin into the
    // target's top left (side pixels square); dirty as for DrawView.
    void DrawWithMargin(C32BitColorBitmapGraphicsContext& target, int32_t side, const double corners[4],
                        const TTileDrawOptions& options, bool dirty);
    // The context that tiles drawn on their own go through: the block context when the
    // tiles are not magnified, else one of the tile's side made on first use.
    C32BitColorBitmapGraphicsContext& TileContext();

    std::unique_ptr<CMap> m_map;
    std::shared_ptr<CMap> m_sourceMap;
    std::shared_ptr<CMapDrawParam> m_drawParam;
    uint16_t m_projectionCode = KTileProjectionWebMercator;
    int32_t m_tileSize = 256;
    int32_t m_magnification = 0;
    // The block the context holds, with the options it was drawn with; zoom -1 for none.
    int32_t m_blockZoom = -1;
    int32_t m_blockColumn = 0;
    int32_t m_blockRow = 0;
    TTileDrawOptions m_blockOptions;
    // The block's context: its bitmap holds the cached block when magnified.
    std::unique_ptr<C32BitColorBitmapGraphicsContext> m_context;
    // Magnified servers only: the context of tiles below the magnification.
    std::unique_ptr<C32BitColorBitmapGraphicsContext> m_tileContext;
};

} // namespace Galdrimon
