// CPalette: the colour table of palette bitmaps and of raster map objects that refer to one
// of a map's palettes. It is shared by reference counting between a bitmap, its copies and
// the objects that use it, and does not change once made.
#pragma once

#include "graphics/Color.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CPalette
{
public:
    explicit CPalette(std::vector<TColor> colors) : m_colors(std::move(colors)) {}

    // A new shared palette holding the colours handed over.
    static std::shared_ptr<CPalette> CreateShared(std::vector<TColor> colors)
    {
        return std::make_shared<CPalette>(std::move(colors));
    }

    const std::vector<TColor>& Colors() const { return m_colors; }
    size_t Size() const { return m_colors.size(); }

private:
    std::vector<TColor> m_colors;
};

} // namespace Galdrimon
