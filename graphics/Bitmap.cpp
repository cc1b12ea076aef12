#include "graphics/Bitmap.h"

#include <new>
#include <utility>

namespace Galdrimon
{

CBitmap::CBitmap(uint32_t type, int32_t width, int32_t height, int32_t rowBytes, std::shared_ptr<CPalette> palette) :
    m_palette(std::move(palette)), m_width(width > 0 ? width : 0), m_height(height > 0 ? height : 0), m_type(type)
{
    const int64_t minimumRowBytes = (int64_t(m_width) * (type & 0x3F) + 7) / 8;
    int64_t row = rowBytes > minimumRowBytes ? rowBytes : minimumRowBytes;
    if (row > INT32_MAX)
        throw std::bad_alloc();
    m_rowBytes = int32_t(row);
    m_storage.assign(size_t(row) * size_t(m_height), 0);
}

CBitmap::CBitmap(CBitmap&& other) noexcept :
    m_palette(other.m_palette), m_width(std::exchange(other.m_width, 0)), m_height(std::exchange(other.m_height, 0)),
    m_rowBytes(std::exchange(other.m_rowBytes, 0)), m_type(other.m_type), m_storage(std::move(other.m_storage))
{
    other.m_storage.clear();
}

CBitmap& CBitmap::operator=(CBitmap&& other) noexcept
{
    if (this != &other)
    {
        m_palette = other.m_palette;
        m_width = std::exchange(other.m_width, 0);
        m_height = std::exchange(other.m_height, 0);
        m_rowBytes = std::exchange(other.m_rowBytes, 0);
        m_type = other.m_type;
        m_storage = std::move(other.m_storage);
        other.m_storage.clear();
    }
    return *this;
}

} // namespace Galdrimon
