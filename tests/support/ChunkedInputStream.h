// TChunkedInputStream: a test source that hands out its bytes in small chunks of given
// sizes (cycling through them), so that readers meet values split across chunks. Each
// chunk is copied into a buffer of exactly its size, so a reader that runs past a chunk
// is caught by the address sanitizer. It can fail with a code once the position reaches
// a given byte, and can end either by throwing 3 (like file and memory streams) or by
// handing out empty chunks (like the simple file stream).
#pragma once

#include "base/InputStream.h"
#include "base/Result.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace Galdrimon::Test
{

class TChunkedInputStream : public MInputStream
{
public:
    TChunkedInputStream(std::vector<uint8_t> data, std::vector<size_t> chunkSizes) : m_data(std::move(data)), m_chunkSizes(std::move(chunkSizes))
    {
        if (m_chunkSizes.empty())
            m_chunkSizes.push_back(m_data.size() ? m_data.size() : 1);
    }

    // At the end, hand out empty chunks instead of throwing 3.
    void SetEmptyChunksAtEnd(bool on) { m_emptyAtEnd = on; }
    // Throw code from the first Read that starts at or after position.
    void SetFailure(int64_t position, uint32_t code)
    {
        m_failPosition = position;
        m_failCode = code;
    }
    int ReadCount() const { return m_reads; }

    void Read(const uint8_t*& data, size_t& length) override
    {
        m_reads++;
        if (m_failPosition >= 0 && m_position >= m_failPosition)
            throw TResult(m_failCode);
        size_t left = m_data.size() - size_t(m_position);
        if (left == 0)
        {
            if (!m_emptyAtEnd)
                throw TResult(KErrorEndOfData);
            data = nullptr;
            length = 0;
            return;
        }
        length = std::min(left, m_chunkSizes[m_next++ % m_chunkSizes.size()]);
        if (m_failPosition > m_position)
            length = std::min(length, size_t(m_failPosition - m_position));
        m_chunk = std::make_unique<uint8_t[]>(length);
        std::memcpy(m_chunk.get(), m_data.data() + m_position, length);
        data = m_chunk.get();
        m_position += int64_t(length);
    }
    bool EndOfData() const override { return m_position >= int64_t(m_data.size()); }
    void Seek(int64_t position) override
    {
        if (position < 0)
            throw TResult(KErrorInvalidArgument);
        if (position > int64_t(m_data.size()))
            throw TResult(KErrorEndOfData);
        m_position = position;
    }
    int64_t Position() const override { return m_position; }
    int64_t Size() const override { return int64_t(m_data.size()); }

private:
    std::vector<uint8_t> m_data;
    std::vector<size_t> m_chunkSizes;
    std::unique_ptr<uint8_t[]> m_chunk;
    size_t m_next = 0;
    int64_t m_position = 0;
    int64_t m_failPosition = -1;
    uint32_t m_failCode = 0;
    int m_reads = 0;
    bool m_emptyAtEnd = false;
};

} // namespace Galdrimon::Test
