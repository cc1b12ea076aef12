/*
 * Checks InflateZlib against zlib itself, on a long generated text compressed once and then used
 * whole, damaged, cut short or with bytes added. Both decoders get the same input and the same
 * output room. No expected outcome is written in the table: zlib's verdict on each case is the
 * reference, and accepted output must also equal the text.
 */
#include "import/ZlibInflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

using namespace Galdrimon;

namespace
{

std::string Compressed(const std::string& text)
{
    uLongf size = compressBound(uLong(text.size()));
    std::string out(size, '\0');
    // size goes in as the room available, which compressBound makes large enough for any result,
    // and comes back as the length written. The resize below then trims the unused tail.
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                        uLong(text.size()), 6),
              Z_OK);
    out.resize(size);
    return out;
}

} // namespace

// What libdeflate makes of a stream is what zlib's uncompress makes of it: the same bytes
// where both take it, a refusal wherever zlib refuses it.
TEST(ZlibInflate, TakesWhatZlibTakesWithTheSameBytes)
{
    std::string text;
    for (int i = 0; i < 20000; i++)
        text += "node " + std::to_string(i * 7919 % 1000) + (i % 3 ? " amenity" : " highway") + "\n";
    const std::string stream = Compressed(text);
    std::string corrupt = stream;
    // Flipping bits in the middle hits the compressed data, while the flip in the last byte hits
    // the checksum that ends a zlib stream.
    corrupt[corrupt.size() / 2] ^= 0x5a;
    std::string badChecksum = stream;
    badChecksum.back() ^= 1;
    struct TCase
    {
        const char* name;
        std::string input;
        size_t room;
    };
    const TCase cases[] = {
        {"a whole stream into its own size", stream, text.size()},
        {"into more room than it needs", stream, text.size() + 100},
        {"with bytes after its end", stream + "trailing", text.size()},
        {"into too little room", stream, text.size() - 1},
        {"cut short", stream.substr(0, stream.size() - 9), text.size()},
        {"a byte changed inside", corrupt, text.size()},
        {"a wrong checksum", badChecksum, text.size()},
        {"no stream at all", "not zlib", text.size()},
        {"empty", "", text.size()},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string zlibOut(c.room, '\0');
        uLongf zlibLength = uLongf(c.room);
        const bool zlibTakes = uncompress(reinterpret_cast<Bytef*>(zlibOut.data()), &zlibLength,
                                          reinterpret_cast<const Bytef*>(c.input.data()), uLong(c.input.size())) == Z_OK;
        std::string out(c.room, '\0');
        size_t written = 0;
        const bool takes = InflateZlib(c.input.data(), c.input.size(), out.data(), out.size(), written);
        // Stops the test on a disagreement, since the lengths and bytes compared below mean
        // something only when both accept.
        ASSERT_EQ(takes, zlibTakes);
        if (takes)
        {
            EXPECT_EQ(written, size_t(zlibLength));
            // With spare room the buffer is longer than the text, so only the bytes reported as
            // written are compared.
            EXPECT_EQ(out.substr(0, written), text);
        }
    }
}
