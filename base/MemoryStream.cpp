/*
 * Reading lends pointers into the caller's block and moves only a position; writing copies bytes
 * into an owned vector.
 */
#include "base/MemoryStream.h"

#include "base/Result.h"

namespace Galdrimon
{

void TMemoryInputStream::Read(const uint8_t*& data, size_t& length)
{
    if (m_position >= m_size)
        throw TResult(KErrorEndOfData);
    data = m_data + m_position;
    length = size_t(m_size - m_position);
    // Everything left counts as consumed, so another Read throws unless Seek moves back first.
    m_position = m_size;
}

void TMemoryInputStream::Seek(int64_t position)
{
    if (position < 0)
        throw TResult(KErrorInvalidArgument);
    if (position > m_size)
        throw TResult(KErrorEndOfData);
    m_position = position;
}

void CMemoryOutputStream::Write(const void* data, size_t length)
{
    auto* bytes = static_cast<const uint8_t*>(data);
    // Growth may reallocate, which invalidates pointers taken earlier from Data().
    m_data.insert(m_data.end(), bytes, bytes + length);
}

} // namespace Galdrimon
