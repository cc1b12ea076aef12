/*
 * Checks the bytes that COutputFile produces, on disk and in memory. Most tests pass a function
 * that writes to Written, which opens a new file, runs the function, closes the file and returns
 * its content for comparison with literal bytes, with a plain reference run or with an in-memory
 * stream given the same calls. Buffering, direct block writes and background writes must not show
 * in the result, whatever the order of seeks and patches. The death tests cover values too wide
 * for their field and files that cannot be opened, both of which end the process with code 46.
 */
#include "compiler/OutputFile.h"

#include "base/DataInputStream.h"
#include "base/MemoryStream.h"
#include "compiler/ParallelSlices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Galdrimon;

namespace
{

// Gives each test a file path of its own and removes the file afterwards. The path is made from
// the test's name and a process id, so two runs at the same time do not write to the same file.
class OutputFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A death test's child process uses its parent's name for the file, so that the
        // parent's TearDown removes what the child left behind.
        const bool deathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
        const pid_t owner = deathTestChild ? getppid() : getpid();
        m_path = (std::filesystem::path(::testing::TempDir()) /
                  (std::string("galdrimon_outputfile_") + info->name() + "_" + std::to_string(owner)))
                     .string();
    }
    // Removing a file that does not exist is no error, so tests that create none can use the
    // fixture too.
    void TearDown() override { std::filesystem::remove(m_path); }

    // Reads through stream buffer iterators, which skip no white space, so the bytes arrive
    // unchanged. A file that cannot be opened gives an empty vector.
    std::vector<uint8_t> Bytes() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The bytes that f writes into a new file of the given position width.
    template <class F>
    std::vector<uint8_t> Written(unsigned width, F f)
    {
        {
            // The inner scope destroys the file object before Bytes reads the path; until then
            // some bytes may still be in its buffer. The first false asks for a new file, so what
            // an earlier call of Written left under the same path does not remain.
            COutputFile file(CString(m_path), width, false, false, nullptr);
            f(file);
            EXPECT_FALSE(file.Failed());
        }
        return Bytes();
    }

    std::string m_path;
};

using B = std::vector<uint8_t>;

// Values around the length steps of a varint: 127 is the last that fits one byte, 128 the first
// that needs two, and the largest 64-bit value takes ten.
constexpr uint64_t KUnsigned[] = {0, 127, 128, 300, 0xFFFFFFFF, 1ull << 40, UINT64_MAX};
// Signed values are mapped to 0, 1, 2, ... for 0, -1, 1, ..., so -64 becomes 127 and still fits
// one byte, while 64 becomes 128 and needs two.
constexpr int64_t KSigned[] = {0, -1, 1, -64, 64, INT64_MIN, INT64_MAX};

} // namespace

TEST_F(OutputFileTest, PrimitivesWriteBigEndianBytes)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so a case can hold a lambda only if it captures nothing.
        void (*write)(COutputFile&);
        unsigned width;
        B expected;
    };
    // Fixed-width numbers keep their low bits and go out high byte first; varints go out low seven
    // bits first. 300 is 2 * 128 + 44, so its bytes are 44 with the top bit set, 0xAC, and then 2.
    // WriteUint with width 3 writes nothing. A position takes 4 bytes at width 4 and 5 at widths 5
    // and 8, and a coded position takes two more than that. String prefixes count UTF-8 bytes, not
    // characters: the accented letter and the 'a' give 3.
    const Case cases[] = {
        {"uint8", [](COutputFile& f) { f.WriteUint8(0x1234); }, 4, {0x34}},
        {"uint16", [](COutputFile& f) { f.WriteUint16(0x12345678); }, 4, {0x56, 0x78}},
        {"uint32", [](COutputFile& f) { f.WriteUint32(0x12345678); }, 4, {0x12, 0x34, 0x56, 0x78}},
        {"uint width 2", [](COutputFile& f) { f.WriteUint(0xABCD, 2); }, 4, {0xAB, 0xCD}},
        {"uint width 3", [](COutputFile& f) { f.WriteUint(0xABCD, 3); }, 4, {}},
        {"varint 0", [](COutputFile& f) { f.WriteVarint(0); }, 4, {0x00}},
        {"varint 300", [](COutputFile& f) { f.WriteVarint(300); }, 4, {0xAC, 0x02}},
        {"varint max", [](COutputFile& f) { f.WriteVarint(UINT64_MAX); }, 4,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"signed -1", [](COutputFile& f) { f.WriteSignedVarint(-1); }, 4, {0x01}},
        {"signed 1", [](COutputFile& f) { f.WriteSignedVarint(1); }, 4, {0x02}},
        {"signed -64", [](COutputFile& f) { f.WriteSignedVarint(-64); }, 4, {0x7F}},
        {"signed 64", [](COutputFile& f) { f.WriteSignedVarint(64); }, 4, {0x80, 0x01}},
        {"position 4", [](COutputFile& f) { f.WritePosition(0xFFFFFFFFu); }, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"position 5", [](COutputFile& f) { f.WritePosition(1ull << 32); }, 5, {0x01, 0x00, 0x00, 0x00, 0x00}},
        {"odd width gives 5", [](COutputFile& f) { f.WritePosition(0x0102030405ull); }, 8, {1, 2, 3, 4, 5}},
        {"coded 6", [](COutputFile& f) { f.WriteCodedPosition(0x010203040506ull); }, 4, {1, 2, 3, 4, 5, 6}},
        {"coded 7", [](COutputFile& f) { f.WriteCodedPosition(0x01020304050607ull); }, 5, {1, 2, 3, 4, 5, 6, 7}},
        {"empty string", [](COutputFile& f) { f.WriteString(CString()); }, 4, {0x00}},
        {"utf-8 string", [](COutputFile& f) { f.WriteString(CString(u"\u00e9a")); }, 4, {0x03, 0xC3, 0xA9, 'a'}},
        {"c string", [](COutputFile& f) { f.WriteCString("ab"); }, 4, {0x02, 'a', 'b'}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Written(c.width, c.write), c.expected);
    }
}

TEST_F(OutputFileTest, StringLengthPrefixSwitchesAt255Bytes)
{
    // 254 is the last length held in a single byte. From 255 on, the byte 0xFF announces a length
    // of four bytes, high byte first: 255 gives FF 00 00 00 FF, and 70000, which is 0x11170, gives
    // FF 00 01 11 70.
    for (size_t n : {size_t(254), size_t(255), size_t(70000)})
    {
        SCOPED_TRACE(n);
        const std::string text(n, 'x');
        const B bytes = Written(4, [&](COutputFile& f) { f.WriteString(CString(text)); });
        const B prefix = n <= 254 ? B{uint8_t(n)}
                                  : B{0xFF, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        // Asserted, not just expected, because the next line takes prefix.size() bytes from the
        // front and must not run past the end.
        ASSERT_EQ(bytes.size(), prefix.size() + n);
        EXPECT_EQ(B(bytes.begin(), bytes.begin() + prefix.size()), prefix);
    }
}

TEST_F(OutputFileTest, RoundTripsThroughTheDataReader)
{
    // With 300 bytes this string needs the long form of the length prefix, while the other one
    // uses the short form.
    const std::string longText(300, 'q');
    const B bytes = Written(4, [&](COutputFile& f) {
        f.WriteUint8(7);
        f.WriteUint16(0xBEEF);
        f.WriteUint32(0xDEADBEEF);
        for (uint64_t v : KUnsigned)
            f.WriteVarint(v);
        for (int64_t v : KSigned)
            f.WriteSignedVarint(v);
        // Its top bit is set, so a reader that treated the four bytes as a signed number would
        // return another value.
        f.WritePosition(0x89ABCDEF);
        // The literal is in two parts because a hex escape takes in all hex digits that follow,
        // and the 'e' would become part of it.
        f.WriteString(CString("Stra\xC3\x9F" "e"));
        f.WriteString(CString(longText));
    });
    TMemoryInputStream memory(bytes.data(), int64_t(bytes.size()));
    TDataInputStream in(memory);
    // The stream holds no type marks, so the reads must follow the writes in order and in width;
    // one wrong width would shift everything after it.
    EXPECT_EQ(in.ReadByte(), 7);
    EXPECT_EQ(in.ReadUint16(), 0xBEEF);
    EXPECT_EQ(in.ReadUint32(), 0xDEADBEEFu);
    for (uint64_t v : KUnsigned)
        EXPECT_EQ(in.ReadUint64Varint(), v);
    for (int64_t v : KSigned)
        EXPECT_EQ(in.ReadInt64Varint(), v);
    EXPECT_EQ(in.ReadFilePos(), 0x89ABCDEFu);
    in.SetTextEncoding(1);
    EXPECT_EQ(in.ReadUtf8String().ToUtf8(), "Stra\xC3\x9F" "e");
    EXPECT_EQ(in.ReadStdString(), longText);
    // Shows that the reader used up exactly what was written, with nothing left over.
    EXPECT_EQ(in.Position(), int64_t(bytes.size()));
}

TEST_F(OutputFileTest, BackPatchingKeepsTheLayout)
{
    const B bytes = Written(5, [](COutputFile& f) {
        f.WriteUint8(0xAA);
        // The usual way to store a position that is not known yet: note the place, write a field
        // of the same width, and come back. With width 5 the position lies at 1 to 5, the number
        // at 6 to 9 and the string at 10 to 14, so end is 15.
        const int64_t placeholder = f.Position();
        f.WritePosition(0);
        f.WriteUint32(0);
        f.WriteCString("data");
        const int64_t end = f.Position();
        f.Seek(placeholder);
        f.WritePosition(uint64_t(end));
        f.WriteUint32(0x01020304);
        // After the patches the write position is 10, at the string's length byte, so without this
        // step the last byte would overwrite it.
        f.SeekToEnd();
        EXPECT_EQ(f.Position(), end);
        f.WriteUint8(0xBB);
    });
    EXPECT_EQ(bytes, (B{0xAA, 0, 0, 0, 0, 15, 1, 2, 3, 4, 4, 'd', 'a', 't', 'a', 0xBB}));
}

// Patches behind, inside and across the write buffer, and writes larger than it, give the
// same bytes as a file written in one pass.
TEST_F(OutputFileTest, BackPatchingAcrossTheWriteBuffer)
{
    const size_t n = 3 * COutputFile::KBufferSize + 12345;
    // The term i / 251 keeps the pattern from repeating every 256 bytes, so data that lands at a
    // wrong offset is more likely to be noticed.
    std::vector<uint8_t> expected(n);
    for (size_t i = 0; i < n; i++)
        expected[i] = uint8_t(i * 7 + i / 251);
    const B bytes = Written(4, [&](COutputFile& f) {
        // Small writes, then one larger than the buffer, then small writes again.
        size_t i = 0;
        // Stops at the first multiple of 100 that is at least a buffer and 100 bytes, so the
        // buffer has been filled once and is partly full when the large write comes.
        for (; i < COutputFile::KBufferSize + 100; i += 100)
            f.WriteBytes(expected.data() + i, 100);
        f.WriteBytes(expected.data() + i, COutputFile::KBufferSize + 5000);
        i += COutputFile::KBufferSize + 5000;
        // More than a whole buffer is still to come here, so the single bytes fill it again.
        for (; i < n; i++)
            f.WriteUint8(expected[i]);
        EXPECT_EQ(f.Position(), int64_t(n));
        // Overwrite bytes long written out, bytes still buffered, and a run across the end
        // of what the buffer holds; the file's end stays where it was.
        for (const size_t at : {size_t(3), size_t(COutputFile::KBufferSize + 50), n - 10, n - 2})
        {
            f.Seek(int64_t(at));
            f.WriteUint16(0xF00D);
            expected[at] = 0xF0;
            expected[at + 1] = 0x0D;
            f.SeekToEnd();
        }
        EXPECT_EQ(f.Position(), int64_t(n));
        // One of the four bytes replaces the last byte and three lie beyond it, so a write that
        // starts inside the file can also extend it, here to n + 3 bytes.
        f.Seek(int64_t(n - 1));
        f.WriteUint32(0xCAFEBABE);
    });
    expected[n - 1] = 0xCA;
    expected.insert(expected.end(), {0xFE, 0xBA, 0xBE});
    EXPECT_TRUE(bytes == expected);
}

TEST_F(OutputFileTest, BlocksWrittenStraightKeepTheLayout)
{
    // Blocks large enough to go to the file without the buffer, between buffered writes,
    // over bytes still buffered and back-patched afterwards: the file holds what plain
    // writes of the same bytes give.
    const size_t block = COutputFile::KDirectBlockSize + 777;
    std::vector<uint8_t> data(3 * block);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 13 + i / 509);
    struct TCase
    {
        const char* name;
        size_t before;   // bytes written first
        int64_t seekTo;  // where the block goes (-1: the end)
        size_t size;     // bytes of the block
        int64_t patchAt; // a u32 written after the block (-1: none)
    };
    const TCase cases[] = {
        {"small block through the buffer", 100, -1, 1000, -1},
        {"large block after buffered bytes", 100, -1, block, -1},
        {"large block first", 0, -1, block, -1},
        {"large block over buffered bytes", 5000, 10, block, -1},
        {"large block patched inside", 100, -1, 2 * block, 150},
        {"large block patched before it", 300, -1, block, 20},
        {"two large blocks running on", 7, -1, 3 * block, -1},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto write = [&](COutputFile& f, bool blocks) {
            f.WriteBytes(data.data(), c.before);
            if (c.seekTo >= 0)
                f.Seek(c.seekTo);
            // Only the case of 3 * block is cut in two, each half being one and a half blocks and
            // so still large. In the other cases the second pair has length 0, so a write of no
            // bytes is covered as well.
            const size_t half = c.size / 2;
            // Two calls when the block runs on, as consecutive blocks are written.
            for (const auto& [from, n] : {std::pair<size_t, size_t>{0, c.size > 2 * block ? half : c.size},
                                          std::pair<size_t, size_t>{half, c.size > 2 * block ? c.size - half : 0}})
            {
                if (blocks)
                    f.WriteBlock(data.data() + from, n);
                else
                    f.WriteBytes(data.data() + from, n);
            }
            if (c.patchAt >= 0)
            {
                // Returns to the place right behind the block and not to the end of the file,
                // because a block written over earlier bytes need not end there.
                const int64_t end = f.Position();
                f.Seek(c.patchAt);
                f.WriteUint32(0xCAFEBABE);
                f.Seek(end);
            }
            // Shows where the position stands after the block: a wrong one would put these two
            // bytes elsewhere.
            f.WriteUint16(0xF00D);
        };
        // The reference run sends the same bytes through WriteBytes; the next run and the
        // in-memory one use WriteBlock and must match it.
        const B expected = Written(4, [&](COutputFile& f) { write(f, false); });
        const B bytes = Written(4, [&](COutputFile& f) { write(f, true); });
        EXPECT_TRUE(bytes == expected);
        COutputFile memory(4, false, nullptr);
        write(memory, true);
        EXPECT_TRUE(B(memory.Bytes().begin(), memory.Bytes().end()) == expected);
    }
}

// Full buffers go to the file on the pool while the next are filled: positions patched in
// buffers still being written, blocks through several buffers and returns to the end give the
// bytes the same calls keep in memory, on one thread and on several; a file opened to be
// updated ends where it ended.
TEST_F(OutputFileTest, WritesInTheBackgroundKeepTheirOrder)
{
    const auto write = [](COutputFile& f) {
        // Odd rounds write this less 1000 bytes per round, from 2000 bytes more than a buffer in
        // round 1 to 8000 bytes less in round 11, so blocks on both sides of the buffer size
        // occur.
        std::vector<char> block(COutputFile::KBufferSize + 3000);
        for (uint32_t round = 0; round < 12; round++)
        {
            // By the time this field is patched, about a buffer or more has been written behind
            // it, so its bytes may already be on their way to the file. The patch must still win
            // over them.
            const int64_t slot = f.Position();
            f.WritePosition(0);
            for (size_t i = 0; i < block.size(); i++)
                block[i] = char(i * 31 + round);
            if (round % 2)
                f.WriteBlock(block.data(), block.size() - round * 1000);
            else
                for (uint32_t i = 0; i < COutputFile::KBufferSize / 4 + round * 3000; i++)
                    f.WriteUint32(i * 2654435761u + round);
            const int64_t end = f.Position();
            f.Seek(slot);
            f.WritePosition(uint64_t(end));
            // Both ways lead to the same place, as end is the end of the file; alternating them
            // covers both calls.
            if (round % 3 == 0)
                f.SeekToEnd();
            else
                f.Seek(end);
        }
    };
    // The in-memory stream gives the expected bytes for both thread counts.
    COutputFile memory(4, false, nullptr);
    write(memory);
    const B expected(memory.Bytes().begin(), memory.Bytes().end());
    for (const uint32_t threads : {1u, 8u})
    {
        SCOPED_TRACE(threads);
        // Set before Written opens the file, so that its writes run with this count.
        SetParallelThreadCount(threads);
        EXPECT_TRUE(Written(4, write) == expected);
        {
            COutputFile file(CString(m_path), 4, true, false, nullptr);
            // Appending to a file opened for update needs this step first; the position found must
            // be the full length left by the run before.
            file.SeekToEnd();
            EXPECT_EQ(file.Position(), int64_t(expected.size()));
            file.WriteUint8(9);
        }
        EXPECT_EQ(Bytes().size(), expected.size() + 1);
    }
    // The setting outlives the test, so it is not left at 8 for the tests that follow.
    SetParallelThreadCount(0);
}

TEST(OutputFile, FailedWriteLeavesTheFileFailed)
{
    // This Linux device can be opened like a file but refuses every write for lack of space, which
    // gives a write error without filling a disk.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    COutputFile file(CString("/dev/full"), 4, false, false, nullptr);
    file.WriteCString("lost");
    EXPECT_FALSE(file.Failed()); // still in the buffer
    // The error can show only here, when the buffered bytes reach the device. A caller that asks
    // Failed before flushing may get false for data that is lost.
    file.Flush();
    EXPECT_TRUE(file.Failed());
}

TEST_F(OutputFileTest, UpdateModeKeepsTheRestOfTheFile)
{
    Written(4, [](COutputFile& f) { f.WriteCString("abcdefgh"); });
    {
        COutputFile file(CString(m_path), 4, true, true, nullptr);
        // Reports the fourth constructor argument; it changes none of the bytes written below.
        EXPECT_TRUE(file.StoreCentres());
        // Byte 0 is the length 8, so offset 3 is the 'c'; 0x58 and 0x59 replace 'c' and 'd' with
        // "XY", and the file is neither cut off nor made longer.
        file.Seek(3);
        file.WriteUint16(0x5859);
        EXPECT_FALSE(file.Failed());
    }
    EXPECT_EQ(Bytes(), (B{8, 'a', 'b', 'X', 'Y', 'e', 'f', 'g', 'h'}));
}

TEST_F(OutputFileTest, WriteToAnOutputStreamInterface)
{
    const B bytes = Written(4, [](COutputFile& f) {
        // Through the base interface a string is written as bare UTF-8 without the length prefix
        // that WriteString adds; the euro sign gives three bytes.
        MOutputStream& stream = f;
        stream.Write("xyz", 3);
        stream.Write(CString(u"\u20ac"));
    });
    EXPECT_EQ(bytes, (B{'x', 'y', 'z', 0xE2, 0x82, 0xAC}));
}

using OutputFileDeathTest = OutputFileTest;

TEST_F(OutputFileDeathTest, PositionTooWideEndsTheProgram)
{
    // In this style the child starts the program again and runs just this test, so it goes through
    // SetUp itself and needs the parent's process id for the same path.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each value below is the first that no longer fits: 2^32 for 4 bytes and 2^40 for 5, then
    // 2^48 and 2^56 for coded positions, which have 6 and 7 bytes at the same two widths.
    EXPECT_EXIT(
        {
            COutputFile file(CString(m_path), 4, false, false, nullptr);
            file.WritePosition(1ull << 32);
        },
        ::testing::ExitedWithCode(46), "file position 0x100000000 is too big to be stored in 4 bytes");
    EXPECT_EXIT(
        {
            COutputFile file(CString(m_path), 5, false, false, nullptr);
            file.WritePosition(1ull << 40);
        },
        ::testing::ExitedWithCode(46), "0x10000000000 is too big to be stored in 5 bytes");
    EXPECT_EXIT(
        {
            COutputFile file(CString(m_path), 4, false, false, nullptr);
            file.WriteCodedPosition(1ull << 48);
        },
        ::testing::ExitedWithCode(46), "too big to be stored in 6 bytes");
    EXPECT_EXIT(
        {
            COutputFile file(CString(m_path), 5, false, false, nullptr);
            file.WriteCodedPosition(1ull << 56);
        },
        ::testing::ExitedWithCode(46), "too big to be stored in 7 bytes");
}

TEST_F(OutputFileDeathTest, UnopenableFileEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No directory exists at m_path, so neither a new file nor an update can be opened below it;
    // the two messages differ in their last word.
    const std::string missing = m_path + "/no/such/dir";
    EXPECT_EXIT(COutputFile(CString(missing), 4, false, false, nullptr), ::testing::ExitedWithCode(46),
                "could not open file '.*' for writing");
    EXPECT_EXIT(COutputFile(CString(missing), 4, true, false, nullptr), ::testing::ExitedWithCode(46),
                "could not open file '.*' for updating");
}

TEST_F(OutputFileTest, InMemoryStreamHoldsWhatAFileWould)
{
    // Small writes, one larger than the first memory block, back-patches, then a return to
    // the end: the bytes kept are those a file gets from the same calls.
    const auto write = [](COutputFile& f) {
        for (uint32_t i = 0; i < 3000; i++)
            f.WriteUint32(i * 2654435761u);
        const std::vector<char> large(3 * 4096 + 17, 'x');
        f.WriteBytes(large.data(), large.size());
        f.Seek(6);
        f.WriteUint16(0xF00D);
        f.Seek(11990);
        f.WriteCString("across");
        f.SeekToEnd();
        f.WriteVarint(300);
    };
    const B expected = Written(5, write);
    COutputFile memory(5, false, nullptr);
    write(memory);
    EXPECT_FALSE(memory.Failed());
    // 12000 bytes from the loop, 12305 from the large write and two for the varint make 24307. The
    // patches lie inside the first 12000 and add nothing.
    EXPECT_EQ(memory.Position(), int64_t(expected.size()));
    const std::string_view bytes = memory.Bytes();
    // Compared before Clear, as the view refers to bytes that the stream holds.
    EXPECT_TRUE(B(bytes.begin(), bytes.end()) == expected);
    // Afterwards the stream can be used again from position 0, and none of the old bytes may
    // appear behind the new one.
    memory.Clear();
    EXPECT_EQ(memory.Position(), 0);
    memory.WriteUint8(7);
    EXPECT_EQ(memory.Bytes(), std::string_view("\x07", 1));
}
