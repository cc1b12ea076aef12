#include "compiler/OutputFile.h"

#include "base/Logger.h"

#include <cstring>

namespace Galdrimon
{

COutputFile::COutputFile(const MString& name, unsigned positionWidth, bool update, bool storeCentres,
                         CStringTable* stringTable)
    : m_name(name), m_positionWidth(positionWidth), m_storeCentres(storeCentres), m_stringTable(stringTable)
{
    const std::string utf8 = name.ToUtf8();
    const std::ios::openmode mode = update ? std::ios::in | std::ios::out | std::ios::binary
                                           : std::ios::out | std::ios::trunc | std::ios::binary;
    m_stream.open(utf8, mode);
    if (m_stream.fail())
        Logger.Error("could not open file '%s' for %s", utf8.c_str(), update ? "updating" : "writing");
}

void COutputFile::WriteBigEndian(uint64_t v, int bytes)
{
    char buffer[8];
    for (int i = bytes - 1; i >= 0; i--)
    {
        buffer[i] = char(uint8_t(v));
        v >>= 8;
    }
    m_stream.write(buffer, bytes);
}

void COutputFile::WriteUint(uint32_t v, int width)
{
    switch (width)
    {
    case 1:
        WriteUint8(v);
        break;
    case 2:
        WriteUint16(v);
        break;
    case 4:
        WriteUint32(v);
        break;
    default:
        break;
    }
}

void COutputFile::WriteVarint(uint64_t v)
{
    char buffer[10];
    int n = 0;
    while (v >= 128)
    {
        buffer[n++] = char(uint8_t(v) | 0x80);
        v >>= 7;
    }
    buffer[n++] = char(v);
    m_stream.write(buffer, n);
}

void COutputFile::WriteSignedVarint(int64_t v)
{
    // Zig-zag in unsigned arithmetic, so that the most negative value does not overflow.
    const uint64_t u = uint64_t(v);
    WriteVarint(v >= 0 ? u << 1 : ~(u << 1));
}

void COutputFile::WritePosition(uint64_t p)
{
    if (m_positionWidth == 4)
    {
        if (p >> 32)
            Logger.Error("file position 0x%llx is too big to be stored in 4 bytes; try again using /largefile=yes",
                         (unsigned long long)p);
        WriteBigEndian(p, 4);
    }
    else
    {
        if (p >> 40)
            Logger.Error("file position 0x%llx is too big to be stored in 5 bytes", (unsigned long long)p);
        WriteBigEndian(p, 5);
    }
}

void COutputFile::WriteCodedPosition(uint64_t v)
{
    if (m_positionWidth == 4)
    {
        if (v >> 48)
            Logger.Error("32-bit file position with degree square code 0x%llx is too big to be stored in 6 bytes",
                         (unsigned long long)v);
        WriteBigEndian(v, 6);
    }
    else
    {
        if (v >> 56)
            Logger.Error("40-bit file position with degree square code 0x%llx is too big to be stored in 7 bytes",
                         (unsigned long long)v);
        WriteBigEndian(v, 7);
    }
}

void COutputFile::WriteString(const MString& text)
{
    WriteCString(std::string_view(text.ToUtf8()));
}

void COutputFile::WriteCString(const char* text)
{
    WriteCString(std::string_view(text, text ? std::strlen(text) : 0));
}

void COutputFile::WriteCString(std::string_view bytes)
{
    if (bytes.size() <= 254)
        WriteUint8(uint32_t(bytes.size()));
    else
    {
        // Longer than a u32 cannot be stored: such a string is a fault of the caller.
        if (bytes.size() > UINT32_MAX)
            Logger.Error("string of %llu bytes is too long to be stored", (unsigned long long)bytes.size());
        WriteUint8(255);
        WriteUint32(uint32_t(bytes.size()));
    }
    WriteBytes(bytes.data(), bytes.size());
}

void COutputFile::Seek(int64_t p)
{
    m_stream.seekp(p);
    if (m_stream.fail())
        Logger.Error("could not seek to position %lld in output file", (long long)p);
}

void COutputFile::SeekToEnd()
{
    m_stream.seekp(0, std::ios::end);
    if (m_stream.fail())
        Logger.Error("could not seek to end of file");
}

} // namespace Galdrimon
