// TDataStream: the two settings shared by the typed readers and writers of the binary
// formats. A caller may change either between any two reads or writes (the shapefile
// reader switches the byte order within a record).
#pragma once

#include <cstdint>

namespace Galdrimon
{

class TDataStream
{
public:
    // Text encodings of the zero-terminated string operations.
    enum : uint32_t
    {
        KTextEncodingUtf16 = 0,
        KTextEncodingUtf8 = 1
    };

    // 0 = UTF-16, 1 = UTF-8 (the default).
    uint32_t TextEncoding() const { return m_textEncoding; }
    void SetTextEncoding(uint32_t encoding) { m_textEncoding = encoding; }
    // False (the default): big-endian.
    bool LittleEndian() const { return m_littleEndian != 0; }
    void SetLittleEndian(bool littleEndian) { m_littleEndian = littleEndian; }

protected:
    uint32_t m_textEncoding = KTextEncodingUtf8;
    int32_t m_littleEndian = 0;
};

} // namespace Galdrimon
