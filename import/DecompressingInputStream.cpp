/*
 * Decompresses gzip data with zlib and bzip2 data with libbzip2 while it is read. Read fetches a
 * chunk through FillInput when the last one is used up, decompresses into m_output and hands out a
 * pointer into that buffer, so the bytes last only until the next Read. m_inMember links the
 * rounds: it decides whether a new member has to be begun and whether the end of the source is a
 * proper end or a fault.
 */
#include "import/DecompressingInputStream.h"

#include "base/Result.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace Galdrimon
{

namespace
{

// Decompressed bytes handed out at a time.
constexpr size_t KOutputBytes = size_t(256) << 10;

} // namespace

// Each flag is set only after its library's init call has succeeded, so the destructor ends just
// the decoder that was opened.
struct CDecompressingInputStream::TState
{
    z_stream zip{};
    bz_stream bzip{};
    bool zipOpen = false;
    bool bzipOpen = false;
};

CDecompressingInputStream::CDecompressingInputStream(std::unique_ptr<MInputStream> source, TFormat format) :
    m_source(std::move(source)),
    m_format(format),
    m_state(std::make_unique<TState>()),
    m_output(KOutputBytes)
{
}

CDecompressingInputStream::CDecompressingInputStream(const std::string& fileName, TFormat format) :
    CDecompressingInputStream(std::make_unique<CSimpleFileInputStream>(fileName, size_t(256) << 10, true), format)
{
}

CDecompressingInputStream::~CDecompressingInputStream()
{
    if (m_state->zipOpen)
        inflateEnd(&m_state->zip);
    if (m_state->bzipOpen)
        BZ2_bzDecompressEnd(&m_state->bzip);
}

// Sets m_end before throwing, so a Read after the failure returns an empty chunk instead of
// feeding the broken data to the decoder again.
void CDecompressingInputStream::Fail(const std::string& fault)
{
    m_fault = fault;
    m_end = true;
    throw TResult(KErrorCorrupt);
}

// Replaces m_input, so it may be called only once m_inputLength has reached 0. The source can
// report its end by KErrorEndOfData or by an empty chunk; both are remembered, and the source is
// not read again.
bool CDecompressingInputStream::FillInput()
{
    if (m_sourceEnded)
        return false;
    const uint8_t* data = nullptr;
    size_t length = 0;
    const uint32_t code = CatchResult([&] { m_source->Read(data, length); });
    if (code == KErrorEndOfData || (!code && length == 0))
    {
        m_sourceEnded = true;
        return false;
    }
    if (code)
        throw TResult(code);
    m_input = data;
    m_inputLength = length;
    return true;
}

void CDecompressingInputStream::Read(const uint8_t*& data, size_t& length)
{
    data = m_output.data();
    length = 0;
    // A decoder may take input, such as a gzip header, without yielding output. The loop then goes
    // on, because an empty chunk would tell the caller that the data is over.
    while (!m_end && length == 0)
    {
        if (m_inputLength == 0 && !FillInput())
        {
            // The data may end only between members.
            if (m_inMember)
                Fail(m_format == TFormat::Gzip ? "the gzip data ends early" : "the bzip2 data ends early");
            m_end = true;
            break;
        }
        if (m_format == TFormat::Gzip)
        {
            z_stream& z = m_state->zip;
            if (!m_state->zipOpen)
            {
                // 15 + 16: the gzip wrapper only.
                if (inflateInit2(&z, 15 + 16) != Z_OK)
                    throw TResult(KErrorNoMemory);
                m_state->zipOpen = true;
            }
            if (!m_inMember)
            {
                inflateReset(&z);
                m_inMember = true;
            }
            z.next_in = const_cast<Bytef*>(m_input);
            z.avail_in = uInt(std::min<size_t>(m_inputLength, UINT32_MAX));
            z.next_out = m_output.data();
            z.avail_out = uInt(m_output.size());
            const int result = inflate(&z, Z_NO_FLUSH);
            const size_t used = size_t(z.next_in - m_input);
            m_input += used;
            m_inputLength -= used;
            length = m_output.size() - z.avail_out;
            // Input left behind a finished member begins the next one in a later round.
            // Z_BUF_ERROR only says that no progress was possible, so it counts as corruption just
            // when no input was used and no output made.
            if (result == Z_STREAM_END)
                m_inMember = false;
            else if (result == Z_BUF_ERROR && used == 0 && length == 0)
                Fail("the gzip data is corrupt");
            else if (result == Z_MEM_ERROR)
                throw TResult(KErrorNoMemory);
            else if (result != Z_OK && result != Z_BUF_ERROR)
                Fail(std::string("the gzip data is corrupt") + (z.msg ? std::string(" (") + z.msg + ")" : ""));
        }
        else
        {
            bz_stream& b = m_state->bzip;
            if (!m_inMember)
            {
                // bzip2 has no counterpart of inflateReset, so the finished decoder is ended and a
                // fresh one made. The flag is cleared before the init, so that a failed init does
                // not make the destructor end the decoder twice.
                if (m_state->bzipOpen)
                    BZ2_bzDecompressEnd(&b);
                std::memset(&b, 0, sizeof b);
                m_state->bzipOpen = false;
                if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK)
                    throw TResult(KErrorNoMemory);
                m_state->bzipOpen = true;
                m_inMember = true;
            }
            b.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(m_input));
            b.avail_in = unsigned(std::min<size_t>(m_inputLength, UINT32_MAX));
            b.next_out = reinterpret_cast<char*>(m_output.data());
            b.avail_out = unsigned(m_output.size());
            const int result = BZ2_bzDecompress(&b);
            const size_t used = size_t(reinterpret_cast<const uint8_t*>(b.next_in) - m_input);
            m_input += used;
            m_inputLength -= used;
            length = m_output.size() - b.avail_out;
            if (result == BZ_STREAM_END)
                m_inMember = false;
            else if (result == BZ_OK && used == 0 && length == 0)
                Fail("the bzip2 data is corrupt");
            else if (result == BZ_MEM_ERROR)
                throw TResult(KErrorNoMemory);
            else if (result != BZ_OK)
                Fail("the bzip2 data is corrupt");
        }
    }
    m_position += int64_t(length);
}

void CDecompressingInputStream::Seek(int64_t) { throw TResult(KErrorUnimplemented); }

int64_t CDecompressingInputStream::Size() const { throw TResult(KErrorUnimplemented); }

} // namespace Galdrimon
