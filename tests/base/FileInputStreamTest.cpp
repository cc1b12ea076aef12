#include "base/FileInputStream.h"

#include "base/DataInputStream.h"
#include "base/Result.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

// A file in a directory of this test's own, removed afterwards.
class FileStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::path(::testing::TempDir()) /
                (std::string("galdrimon_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Writes size bytes whose value is their position mod 251 and returns the name.
    std::string MakeFile(const std::string& leaf, size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; i++)
            bytes[i] = uint8_t(i % 251);
        return MakeFile(leaf, bytes);
    }
    std::string MakeFile(const std::string& leaf, const std::vector<uint8_t>& bytes)
    {
        std::string name = (m_dir / leaf).string();
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return name;
    }

    std::filesystem::path m_dir;
};

uint32_t ReadCode(MInputStream& stream)
{
    return CatchResult([&] {
        const uint8_t* data;
        size_t length;
        stream.Read(data, length);
    });
}

// Counts and can sabotage block fetches.
class CCountingFileStream : public CFileInputStream
{
public:
    using CFileInputStream::CFileInputStream;
    using CFileInputStream::Descriptor;

    void ReadBlock(TBlock& block, int64_t blockStart) override
    {
        starts.push_back(blockStart);
        CFileInputStream::ReadBlock(block, blockStart);
        if (failNext)
        {
            failNext = false;
            throw TResult(KErrorIo); // after the buffer was overwritten
        }
    }

    std::vector<int64_t> starts;
    bool failNext = false;
};

} // namespace

TEST_F(FileStreamTest, FileInputStream_EmptyFileHasOneBlockAndEndsAtOnce)
{
    auto stream = MakeFileInputStream(MakeFile("empty", 0), 65536, 32);
    EXPECT_EQ(stream->BlockCount(), 1u);
    EXPECT_EQ(stream->Size(), 0);
    EXPECT_TRUE(stream->EndOfData());
    EXPECT_EQ(ReadCode(*stream), KErrorEndOfData);
}

TEST_F(FileStreamTest, FileInputStream_ChunksStopAtBlockBoundaries)
{
    std::string name = MakeFile("data", 100000);
    auto stream = MakeFileInputStream(name, 65536, 32);
    EXPECT_EQ(stream->BlockCount(), 2u); // cut to the blocks the file fills
    EXPECT_EQ(stream->Name(), name);
    const uint8_t* data;
    size_t length;
    stream->Read(data, length);
    EXPECT_EQ(length, 65536u);
    EXPECT_EQ(data[1000], 1000 % 251);
    stream->Read(data, length);
    EXPECT_EQ(length, 34464u);
    EXPECT_EQ(data[0], 65536 % 251);
    EXPECT_TRUE(stream->EndOfData());
    EXPECT_EQ(ReadCode(*stream), KErrorEndOfData);

    // A seek beyond the end is accepted and reported by the next read, as is a
    // negative one.
    stream->Seek(200000);
    EXPECT_EQ(ReadCode(*stream), KErrorEndOfData);
    stream->Seek(-5);
    EXPECT_EQ(ReadCode(*stream), KErrorEndOfData);
}

TEST_F(FileStreamTest, FileInputStream_CachedBlocksAreReusedLeastRecentlyUsedFirst)
{
    CCountingFileStream stream(MakeFile("data", 1000), 100, 2);
    const uint8_t* data;
    size_t length;

    stream.Seek(150);
    stream.Read(data, length);
    EXPECT_EQ(length, 50u);
    EXPECT_EQ(data[0], 150);
    // Back into the middle of the cached block: no file access.
    stream.Seek(120);
    stream.Read(data, length);
    EXPECT_EQ(length, 80u);
    EXPECT_EQ(data[0], 120);
    EXPECT_EQ(stream.starts, (std::vector<int64_t>{100}));

    // Alternating over three blocks with two cached: each time the block used longest
    // ago is the one replaced.
    stream.starts.clear();
    for (int64_t position : {0, 500, 100, 0, 500, 500, 100})
    {
        stream.Seek(position);
        stream.Read(data, length);
        EXPECT_EQ(data[0], position % 251);
    }
    EXPECT_EQ(stream.starts, (std::vector<int64_t>{0, 500, 100, 0, 500, 100}));
}

TEST_F(FileStreamTest, FileInputStream_FailedRefillLeavesNoStaleBlock)
{
    CCountingFileStream stream(MakeFile("data", 300), 100, 1);
    const uint8_t* data;
    size_t length;
    stream.Read(data, length); // block 0 cached
    stream.Seek(200);
    stream.failNext = true;
    EXPECT_EQ(ReadCode(stream), KErrorIo);

    // The only record now holds the bytes of block 200 but must not pass for block 0
    // or for block 200.
    stream.Seek(10);
    stream.Read(data, length);
    EXPECT_EQ(data[0], 10);
    stream.Seek(200);
    stream.Read(data, length);
    EXPECT_EQ(data[0], 200);
    EXPECT_EQ(stream.starts, (std::vector<int64_t>{0, 200, 0, 200}));
}

TEST_F(FileStreamTest, FileInputStream_OperatingSystemReadErrorGivesIoError)
{
    CCountingFileStream stream(MakeFile("data", 300), 100, 4);
    // Put a descriptor that cannot be read in the stream's place: read() fails with EBADF.
    int writeOnly = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(writeOnly, 0);
    ASSERT_GE(::dup2(writeOnly, stream.Descriptor()), 0);
    ::close(writeOnly);
    EXPECT_EQ(ReadCode(stream), KErrorIo);
    EXPECT_EQ(ReadCode(stream), KErrorIo); // still an error, never a short block
}

TEST_F(FileStreamTest, FileInputStream_DataReaderReadsAcrossBlocks)
{
    // Blocks of 3 bytes, two cached: every value straddles blocks, and seeking back
    // reaches blocks that were evicted.
    const std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0xAC, 0x02, 'a', 'b', 'c', 'd', 0, 0x9A, 0xBC};
    auto stream = MakeFileInputStream(MakeFile("data", bytes), 3, 2);
    TDataInputStream in(*stream);
    for (int pass = 0; pass < 2; pass++)
    {
        SCOPED_TRACE(pass);
        in.Seek(0);
        EXPECT_EQ(in.ReadUint32(), 0x12345678u);
        EXPECT_EQ(in.ReadUint32Varint(), 300u);
        EXPECT_EQ(in.ReadZeroTerminatedString().ToUtf8(), "abcd");
        EXPECT_EQ(in.ReadUint16(), 0x9ABC);
        EXPECT_TRUE(in.EndOfData());
        EXPECT_EQ(CatchResult([&] { in.ReadUint16(); }), KErrorEndOfData);
    }
}

TEST_F(FileStreamTest, FileInputStream_CopyHasItsOwnDescriptorAndCache)
{
    auto stream = MakeFileInputStream(MakeFile("data", 1000), 256, 3);
    stream->Seek(700);
    auto copy = stream->Copy();
    EXPECT_EQ(copy->BlockSize(), 256u);
    EXPECT_EQ(copy->BlockCount(), 3u);
    EXPECT_EQ(copy->Position(), 0);
    stream.reset();
    const uint8_t* data;
    size_t length;
    copy->Read(data, length);
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(data[255], 255 % 251);
}

TEST_F(FileStreamTest, FileStreamFactories_ReportCodes)
{
    std::string good = MakeFile("data", 10);
    std::string missing = (m_dir / "missing").string();
    struct Case
    {
        std::string name;
        size_t blockSize;
        uint32_t code;
    };
    const Case cases[] = {
        {good, 4096, KErrorNone},
        {"", 4096, KErrorInvalidArgument},
        {missing, 4096, KErrorNotFound},
        {m_dir.string(), 4096, KErrorNotFound}, // a directory is no file
        {good, 0, KErrorInvalidArgument},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name + " / " + std::to_string(c.blockSize));
        uint32_t result = 99;
        auto stream = CFileInputStream::New(result, c.name, c.blockSize, 32);
        EXPECT_EQ(result, c.code);
        EXPECT_EQ(stream != nullptr, c.code == KErrorNone);
        EXPECT_EQ(CatchResult([&] { MakeFileInputStream(c.name, c.blockSize, size_t(32)); }), c.code);
        if (c.blockSize)
        {
            auto simple = CSimpleFileInputStream::New(result, c.name, c.blockSize);
            EXPECT_EQ(result, c.code);
            EXPECT_EQ(simple != nullptr, c.code == KErrorNone);
        }
    }
    // A negative block count counts as one block.
    uint32_t result;
    auto stream = CFileInputStream::New(result, good, 4, -3);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->BlockCount(), 1u);
}

TEST_F(FileStreamTest, OpenFileForReading_CodesAndDescriptor)
{
    int descriptor = 5;
    uint32_t result = 99;
    OpenFileForReading(descriptor, result, nullptr);
    EXPECT_EQ(result, KErrorInvalidArgument);
    EXPECT_EQ(descriptor, -1);
    OpenFileForReading(descriptor, result, (m_dir / "missing").c_str());
    EXPECT_EQ(result, KErrorNotFound);
    EXPECT_EQ(descriptor, -1);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "missing")); // never created
    OpenFileForReading(descriptor, result, MakeFile("data", 3).c_str());
    EXPECT_EQ(result, KErrorNone);
    EXPECT_GE(descriptor, 0);
    ::close(descriptor);
}

TEST_F(FileStreamTest, SimpleFileInputStream_ReadsSequentiallyAndEndsWithEmptyChunk)
{
    // Read on the calling thread or ahead on the pool: the same chunks, with the same bytes,
    // also after a seek back and one made while a chunk is being read ahead.
    const std::string name = MakeFile("data", 3000);
    for (const bool ahead : {false, true})
    {
        SCOPED_TRACE(ahead);
        auto stream = std::make_unique<CSimpleFileInputStream>(name, 10, ahead); // buffer raised to 1024
        EXPECT_FALSE(stream->IsStandardInput());
        EXPECT_FALSE(stream->ChunksStay());
        EXPECT_EQ(stream->Size(), 3000);
        const uint8_t* data;
        size_t length;
        size_t total = 0;
        for (size_t expected : {1024, 1024, 952})
        {
            stream->Read(data, length);
            ASSERT_EQ(length, expected);
            for (size_t i = 0; i < length; i++)
                ASSERT_EQ(data[i], (total + i) % 251) << total + i;
            total += length;
            EXPECT_EQ(stream->Position(), int64_t(total));
        }
        EXPECT_TRUE(stream->EndOfData());
        stream->Read(data, length);
        EXPECT_EQ(length, 0u);
        stream->Seek(2999);
        EXPECT_FALSE(stream->EndOfData());
        stream->Read(data, length);
        EXPECT_EQ(length, 1u);
        EXPECT_EQ(data[0], 2999 % 251);
        // Back to the start, one chunk read (the next one then being read ahead), and a seek.
        stream->Seek(0);
        stream->Read(data, length);
        EXPECT_EQ(length, 1024u);
        stream->Seek(100);
        total = 100;
        for (size_t expected : {1024, 1024, 852, 0})
        {
            stream->Read(data, length);
            ASSERT_EQ(length, expected);
            for (size_t i = 0; i < length; i++)
                ASSERT_EQ(data[i], (total + i) % 251) << total + i;
            total += length;
        }
        EXPECT_TRUE(stream->EndOfData());
    }
    CSimpleFileInputStream empty(MakeFile("empty", 0), 1024, true);
    const uint8_t* data;
    size_t length = 1;
    empty.Read(data, length);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(empty.EndOfData());
    // A stream dropped while a chunk is being read ahead waits for it.
    std::make_unique<CSimpleFileInputStream>(name, 1024, true).reset();
}

TEST_F(FileStreamTest, SimpleFileInputStream_StandardInputNames)
{
    // Names that merely contain a minus sign are files (here: missing ones, in the
    // test's working directory).
    for (const char* name : {"-x", "a-"})
    {
        SCOPED_TRACE(name);
        uint32_t result;
        EXPECT_FALSE(CSimpleFileInputStream::New(result, name, 0));
        EXPECT_EQ(result, KErrorNotFound);
    }

    // Feed standard input from a pipe for the duration of the test.
    int saved = ::dup(0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const char text[] = "first\r\nsecond";
    ASSERT_EQ(::write(pipeEnds[1], text, sizeof text - 1), ssize_t(sizeof text - 1));
    ::close(pipeEnds[1]);
    ::dup2(pipeEnds[0], 0);
    ::close(pipeEnds[0]);

    for (const char* name : {"-", "-.osm"})
    {
        SCOPED_TRACE(name);
        auto stream = MakeSimpleFileInputStream(name, 65536);
        EXPECT_TRUE(stream->IsStandardInput());
        EXPECT_EQ(CatchResult([&] { stream->Size(); }), KErrorUnimplemented);
    }
    // Destroying those streams left standard input open, and the data stream reads it
    // (its refills ask the source for its position, which a pipe cannot seek to).
    ASSERT_NE(::fcntl(0, F_GETFD), -1);
    auto stream = MakeSimpleFileInputStream("-", 65536);
    TDataInputStream reader(*stream);
    char line[32];
    size_t count;
    reader.ReadLine(line, sizeof line, count);
    EXPECT_EQ(std::string(line, count), "first");
    reader.ReadLine(line, sizeof line, count);
    EXPECT_EQ(std::string(line, count), "second");
    EXPECT_EQ(reader.Position(), int64_t(sizeof text - 1));
    EXPECT_TRUE(reader.EndOfData());
    EXPECT_EQ(CatchResult([&] { stream->Seek(0); }), KErrorIo); // a pipe cannot seek

    // A read error on standard input is an i/o error, not the end of the data.
    int writeOnly = ::open("/dev/null", O_WRONLY);
    ::dup2(writeOnly, 0);
    ::close(writeOnly);
    auto broken = MakeSimpleFileInputStream("-", 0);
    EXPECT_EQ(ReadCode(*broken), KErrorIo);
    EXPECT_FALSE(broken->EndOfData());

    ::dup2(saved, 0);
    ::close(saved);
}
