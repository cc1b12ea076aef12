#include "compiler/PendingOutputFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Galdrimon;

namespace
{

class PendingOutputFile : public testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = (std::filesystem::path(testing::TempDir()) / "pending-XXXXXX").string();
        ASSERT_NE(mkdtemp(m_folder.data()), nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    static std::string ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t FileCount() const
    {
        size_t n = 0;
        for (auto it = std::filesystem::recursive_directory_iterator(m_folder);
             it != std::filesystem::recursive_directory_iterator(); ++it)
            n++;
        return n;
    }

    std::string m_folder;
};

} // namespace

TEST_F(PendingOutputFile, ReplacesTheOutputOnlyOnCommit)
{
    const std::string map = m_folder + "/map.qvf1";
    std::ofstream(map) << "old";
    {
        CPendingOutputFile failed{CString(map)};
        std::ofstream(failed.TemporaryName().ToUtf8()) << "half";
        CPendingOutputFile other{CString(map)};
        EXPECT_NE(other.TemporaryName().ToUtf8(), failed.TemporaryName().ToUtf8());
        EXPECT_EQ(FileCount(), 3u);
    }
    EXPECT_EQ(ReadAll(map), "old");
    EXPECT_EQ(FileCount(), 1u);

    CPendingOutputFile done{CString(map)};
    std::ofstream(done.TemporaryName().ToUtf8()) << "new";
    done.Commit();
    EXPECT_EQ(ReadAll(map), "new");
    EXPECT_EQ(FileCount(), 1u);
}

TEST_F(PendingOutputFile, LinkKeepsLinkingAndOtherKindsAreRefused)
{
    // The map replaces the file a link names, beside that file.
    std::filesystem::create_directory(m_folder + "/maps");
    const std::string target = m_folder + "/maps/real.qvf1", link = m_folder + "/map.qvf1";
    std::ofstream(target) << "old";
    std::filesystem::create_symlink(target, link);
    {
        CPendingOutputFile file{CString(link)};
        EXPECT_EQ(std::filesystem::path(file.TemporaryName().ToUtf8()).parent_path(),
                  std::filesystem::path(target).parent_path());
        std::ofstream(file.TemporaryName().ToUtf8()) << "new";
        file.Commit();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_EQ(FileCount(), 3u);

    const std::string pipe = m_folder + "/pipe.qvf1";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& name : {pipe, m_folder + "/maps"})
    {
        SCOPED_TRACE(name);
        EXPECT_EXIT(CPendingOutputFile{CString(name)}, testing::ExitedWithCode(46), "could not open file '" + name);
    }
    EXPECT_EQ(FileCount(), 4u);
}
