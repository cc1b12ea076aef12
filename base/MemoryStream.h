// Streams over memory: TMemoryInputStream reads a caller's block without owning it;
// CMemoryOutputStream appends everything written to a byte vector.
#pragma once

#include "base/InputStream.h"
#include "base/OutputStream.h"

#include <vector>

namespace Galdrimon
{

// A view of size bytes at data, which must stay unchanged while the stream is read.
class TMemoryInputStream : public MInputStream
{
public:
    TMemoryInputStream() = default;
    TMemoryInputStream(const void* data, int64_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size < 0 ? 0 : size) {}

    // Hands out all remaining bytes at once; throws 3 when none is left.
    void Read(const uint8_t*& data, size_t& length) override;
    bool EndOfData() const override { return m_position >= m_size; }
    // Throws 15 for a negative position and 3 for one beyond the size (the size itself
    // is allowed).
    void Seek(int64_t position) override;
    int64_t Position() const override { return m_position; }
    int64_t Size() const override { return m_size; }

private:
    const uint8_t* m_data = nullptr;
    int64_t m_size = 0;
    int64_t m_position = 0;
};

class CMemoryOutputStream : public MOutputStream
{
public:
    using MOutputStream::Write;
    void Write(const void* data, size_t length) override;

    const std::vector<uint8_t>& Data() const { return m_data; }
    std::vector<uint8_t>& Data() { return m_data; }

private:
    std::vector<uint8_t> m_data;
};

} // namespace Galdrimon
