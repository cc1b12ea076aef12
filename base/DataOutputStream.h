// TDataOutputStream: the typed writer of the binary formats, the counterpart of
// TDataInputStream (whose header describes the encodings). Each operation hands its
// bytes to the destination's Write; the destination's errors pass through (9 for a
// file write error). The destination is not owned and must outlive the writer.
#pragma once

#include "base/DataStream.h"
#include "base/OutputStream.h"
#include "base/String.h"

#include <cstddef>
#include <cstdint>

namespace Galdrimon
{

class TDataOutputStream : public TDataStream
{
public:
    explicit TDataOutputStream(MOutputStream& destination) : m_destination(&destination) {}

    void Write(const void* data, size_t length) { m_destination->Write(data, length); }
    void WriteUint8(uint8_t value) { Write(&value, 1); }
    void WriteUint16(uint16_t value) { WriteUnsigned(value, 2); }
    void WriteUint32(uint32_t value) { WriteUnsigned(value, 4); }
    // Width 1, 2 or 4; any other width throws 15.
    void WriteUint(uint32_t value, int width);
    void WriteFloat(float value);
    void WriteDouble(double value);
    // 7 bits a byte, lowest group first; one Write of at most 10 bytes.
    void WriteUint64Varint(uint64_t value);
    // Zigzag: 2n for n >= 0, 2(-n) - 1 for n < 0, as an unsigned varint.
    void WriteInt64Varint(int64_t value);

    // Zero-terminated in the stream's text encoding: UTF-16 units in the stream's byte
    // order and a zero unit, written at once; or UTF-8 and a zero byte. Throws 7 for any
    // other encoding (which the reader could not read back).
    void WriteString(const MString& text);
    // The text as UTF-8, without a terminator.
    void WriteUtf8(const MString& text);
    // The text as UTF-8 and a zero byte.
    void WriteUtf8ZeroTerminated(const MString& text);
    // The UTF-8 byte length as a varint, then the bytes.
    void WriteVarintString(const MString& text);
    // The text as UTF-8 with the XML special characters escaped (MOutputStream::WriteXmlText).
    void WriteXmlText(const MString& text);

    MOutputStream& Destination() const { return *m_destination; }

private:
    void WriteUnsigned(uint64_t value, size_t bytes);

    MOutputStream* m_destination;
};

} // namespace Galdrimon
