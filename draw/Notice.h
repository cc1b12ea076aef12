// Notices: small boxes drawn over the map - the copyright line, and legends, scale bars and
// turn instructions shown through a legend notice. Each notice renders itself into a bitmap
// of its own, kept until its inputs change, and reports where on the display that bitmap
// goes. Notices of drawing class 1 are drawn by the map's drawing pass; those of class 0 are
// left to the application (CMap::DrawNotices, CMap::NoticeBitmap).
#pragma once

#include "base/String.h"
#include "geometry/Point.h"
#include "graphics/Bitmap.h"
#include "graphics/Color.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace Galdrimon
{

class CMap;
class CThreadSafeNavigationState;

// Where a legend notice lies on the display.
enum : int32_t
{
    KNoticePositionTopLeft = 0,
    KNoticePositionTopRight = 1,
    KNoticePositionBottomLeft = 2,
    KNoticePositionBottomRight = 3,
    KNoticePositionTop = 4,
    KNoticePositionRight = 5,
    KNoticePositionLeft = 6,
    KNoticePositionBottom = 7,
    KNoticePositionCenter = 8
};

// The top left of a w x h bitmap placed by the kind on a W x H display with the offsets
// (ox, oy), halves truncated toward zero; `current` for an unknown kind.
TPoint NoticePosition(int32_t kind, int32_t displayWidth, int32_t displayHeight, int32_t width, int32_t height,
                      int32_t offsetX, int32_t offsetY, const TPoint& current);

class CNotice
{
public:
    CNotice() = default;
    virtual ~CNotice() = default;
    CNotice(const CNotice&) = delete;
    CNotice& operator=(const CNotice&) = delete;

    // Brings the bitmap and its display position up to date for the map view; the bitmap is
    // null when there is nothing to show.
    virtual std::pair<const CBitmap*, TPoint> Draw(CMap& map) = 0;
    // The shared navigation state that a replacing notice takes over; none here.
    virtual std::shared_ptr<CThreadSafeNavigationState> NavigationState() const { return nullptr; }

    const CBitmap* Bitmap() const { return m_bitmap.get(); }
    const TPoint& Position() const { return m_position; }
    bool enabled = true;
    // 1: drawn over the map by the drawing pass; 0: drawn by the application.
    uint8_t drawingClass = 1;

protected:
    std::unique_ptr<CBitmap> m_bitmap;
    TPoint m_position;
};

// Renders a notice text into the notice's bitmap: the text in the map's default font at
// size points (pixels through the map's points per pixel), shrunk to fit the display width -
// at each size first in full, then abbreviated ("OpenStreetMap" -> "OSM"), down to 4 points;
// drawn in opaque white and, one pixel right and down, in the text colour, over the
// background colour (none when its alpha is 0). Centred: the box is the whole display with
// the text in its middle; otherwise it is the text's own rectangle. An empty text leaves no
// bitmap. Throws what font loading and text drawing throw.
void DrawNoticeText(std::unique_ptr<CBitmap>& bitmap, CMap& map, const MString& text, double size, TColor textColor,
                    TColor backgroundColor, bool centred);

// The copyright line at the bottom right of the display, 2 pixels in from the corner, in
// 5-point grey text; drawn again only when the display size changes.
class CCopyrightNotice : public CNotice
{
public:
    explicit CCopyrightNotice(const MString& text) : m_text(text) {}
    std::pair<const CBitmap*, TPoint> Draw(CMap& map) override;
    const CString& Text() const { return m_text; }

private:
    CString m_text;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

} // namespace Galdrimon
