/*
 * Tests the memory and file byte streams, using CatchResult to turn the codes they throw into
 * values that can be compared. Input comes from a fixed ten-byte array; output is checked as
 * collected bytes, as a list of recorded writes or by reading the file back. The file tests build
 * their names with TempName and use /dev/full and /dev/null to provoke write failures.
 */
#include "base/MemoryStream.h"
#include "base/OutputStream.h"
#include "base/Result.h"
#include "base/String.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

// Records each Write separately.
class CRecordingOutputStream : public MOutputStream
{
public:
    using MOutputStream::Write;
    // Copies the bytes, as the caller's buffer may be gone when the test looks at them. An empty
    // write would add an empty element, so the expected lists also show that none is made.
    void Write(const void* data, size_t length) override { writes.emplace_back(static_cast<const char*>(data), length); }
    std::vector<std::string> writes;
};

std::string TempName(const char* leaf)
{
    // The process id keeps test processes that run at the same time from sharing a file.
    return (std::filesystem::path(::testing::TempDir()) / (std::string("galdrimon_") + leaf + "_" + std::to_string(getpid())))
        .string();
}

} // namespace

TEST(MemoryInputStream, ReadsAllAtOnceAndChecksSeeks)
{
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    TMemoryInputStream stream(bytes, 10);
    const uint8_t* data;
    size_t length;
    stream.Seek(4);
    stream.Read(data, length);
    // The pointer leads into the caller's own array, not to a copy; from position 4 of 10 there
    // are 6 bytes left.
    EXPECT_EQ(data, bytes + 4);
    EXPECT_EQ(length, 6u);
    EXPECT_TRUE(stream.EndOfData());
    EXPECT_EQ(stream.Name(), "");

    struct Case
    {
        int64_t position;
        uint32_t seekCode;
        uint32_t readCode;
    };
    const Case cases[] = {
        {0, KErrorNone, KErrorNone},
        {9, KErrorNone, KErrorNone},
        {10, KErrorNone, KErrorEndOfData}, // the size itself is allowed
        {11, KErrorEndOfData, KErrorEndOfData},
        {-1, KErrorInvalidArgument, KErrorEndOfData},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.position);
        // Starting at the end shows that a refused seek leaves the position alone: after Seek(11)
        // or Seek(-1) the read still meets the end of the data.
        stream.Seek(10);
        EXPECT_EQ(CatchResult([&] { stream.Seek(c.position); }), c.seekCode);
        EXPECT_EQ(CatchResult([&] { stream.Read(data, length); }), c.readCode);
    }
}

TEST(MemoryOutputStream, AppendsEveryWrite)
{
    CMemoryOutputStream stream;
    stream.Write("ab", 2);
    // A null pointer is accepted with a length of 0 and adds nothing.
    stream.Write(nullptr, 0);
    stream.Write(CString("\xC3\xA9"));
    EXPECT_EQ(stream.Data(), (std::vector<uint8_t>{'a', 'b', 0xC3, 0xA9}));
}

TEST(OutputStream, WriteXmlTextEscapesOneWritePerRunAndEntity)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> writes;
    };
    const Case cases[] = {
        {"a<b&c", {"a", "&lt;", "b", "&amp;", "c"}},
        {"", {}},
        {"plain \xE2\x82\xAC", {"plain \xE2\x82\xAC"}},
        {"'\">", {"&apos;", "&quot;", "&gt;"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CRecordingOutputStream stream;
        stream.WriteXmlText(CString(c.text));
        // Compares the split as well as the text: "a<b&c" must arrive as five writes, three runs
        // and two entities.
        EXPECT_EQ(stream.writes, c.writes);
    }
}

TEST(FileOutputStream, WritesClosesAndReportsCodes)
{
    std::string name = TempName("output");
    {
        auto stream = MakeFileOutputStream(name);
        stream->Write("hello", 5);
        EXPECT_EQ(stream->Position(), 5);
        stream->Close();
        EXPECT_EQ(CatchResult([&] { stream->Write("x", 1); }), KErrorIo); // closed
    }
    // Close has flushed the five bytes, and the refused write must not have added an x.
    std::ifstream in(name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
    std::filesystem::remove(name);

    uint32_t result = 99;
    // New reports a failure through its first argument and an empty pointer instead of throwing.
    EXPECT_FALSE(CFileOutputStream::New(result, ""));
    EXPECT_EQ(result, KErrorInvalidArgument);
    // TempName builds a path without creating anything, so the parent directory does not exist.
    EXPECT_FALSE(CFileOutputStream::New(result, TempName("no_such_dir") + "/file"));
    EXPECT_EQ(result, KErrorNotFound);
}

TEST(FileOutputStream, FullDeviceGivesIoErrorAtLatestOnClose)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is not available";
    auto stream = MakeFileOutputStream("/dev/full");
    // The runtime buffers the bytes, so the failure may show only when they are flushed.
    uint32_t code = CatchResult([&] {
        stream->Write("data", 4);
        stream->Close();
    });
    EXPECT_EQ(code, KErrorIo);
}

TEST(OpenFileOutputStream, WriteErrorGivesIoError)
{
    std::FILE* file = std::fopen("/dev/null", "rb"); // not open for writing
    ASSERT_TRUE(file);
    COpenFileOutputStream stream(file);
    EXPECT_EQ(CatchResult([&] { stream.Write("x", 1); }), KErrorIo);
    std::fclose(file);
}
