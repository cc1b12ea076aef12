#include "geometry/CompactContour.h"

namespace Galdrimon
{

uint32_t TCompactReader::ReadUint32Varint()
{
    uint32_t value = 0;
    for (int shift = 0; shift < 35; shift += 7)
    {
        if (m_data == m_end)
            throw TResult(KErrorEndOfData);
        const uint8_t byte = *m_data++;
        value |= uint32_t(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
    }
    throw TResult(KErrorCorrupt);
}

void TCompactWriter::WriteUint64Varint(uint64_t value)
{
    while (value > 127)
    {
        m_output.push_back(uint8_t(value & 0x7F) | 0x80);
        value >>= 7;
    }
    m_output.push_back(uint8_t(value));
}

void CheckCompactDifferences(const TContour& contour)
{
    const size_t count = contour.PointCount();
    for (size_t i = 1; i < count; ++i)
    {
        const TPoint a = contour.XY(i - 1);
        const TPoint b = contour.XY(i);
        const int64_t dx = int64_t(b.x) - a.x;
        const int64_t dy = int64_t(b.y) - a.y;
        if (dx <= INT32_MIN || dx > INT32_MAX || dy <= INT32_MIN || dy > INT32_MAX)
            throw TResult(KErrorInvalidArgument);
    }
}

std::vector<uint8_t> EncodeCompactPath(const MPath& path)
{
    std::vector<uint8_t> bytes;
    TCompactWriter writer(bytes);
    WriteCompactPath(writer, path);
    return bytes;
}

COutline DecodeCompactOutline(const uint8_t* data, size_t size)
{
    TCompactReader reader(data, size);
    COutline outline;
    ReadCompactOutline(reader, outline);
    return outline;
}

} // namespace Galdrimon
