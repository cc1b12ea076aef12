/*
 * Tests that a map is written under a temporary name beside its target and takes the target's name
 * only when it is committed. The fixture gives each test a new folder, and the outcome is judged
 * by what is left in it: contents, names and number of entries. Child processes supply what the
 * test process cannot be itself, a process that has ended or a run killed halfway through a set.
 * Names of temporary files and rename records are spelled out by hand, so a change of that naming
 * has to be made here too.
 */
#include "compiler/PendingOutputFile.h"
#include "platform/FileReplacement.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Galdrimon;

namespace
{

class PendingOutputFile : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so m_folder holds the real folder name
        // from the next line on.
        m_folder = (std::filesystem::path(testing::TempDir()) / "pending-XXXXXX").string();
        ASSERT_NE(mkdtemp(m_folder.data()), nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // A file that cannot be opened reads as an empty string, so compare with text that is not
    // empty.
    static std::string ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::set<std::string> FileNames() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            names.insert(entry.path().filename().string());
        return names;
    }
    // Counts through subfolders, and a folder counts as an entry like a file. Links to folders are
    // not followed.
    size_t FileCount() const
    {
        size_t n = 0;
        for (auto it = std::filesystem::recursive_directory_iterator(m_folder);
             it != std::filesystem::recursive_directory_iterator(); ++it)
            n++;
        return n;
    }

    // The id of a process that has ended: a child that exits at once, waited for.
    static pid_t EndedProcessId()
    {
        // The child leaves through _exit, which runs no exit handlers and does not flush output
        // buffers copied from the parent. Without the wait it would stay a zombie, whose id still
        // counts as existing.
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        EXPECT_GT(child, 0);
        EXPECT_EQ(waitpid(child, nullptr, 0), child);
        return child;
    }

    std::string m_folder;
};

} // namespace

TEST_F(PendingOutputFile, ReplacesTheOutputOnlyOnCommit)
{
    const std::string map = m_folder + "/map.qvf1";
    // The unnamed stream is destroyed at the end of the statement, so the text is written and the
    // file closed before the next line runs. The other tests rely on this as well.
    std::ofstream(map) << "old";
    {
        CPendingOutputFile failed{CString(map)};
        std::ofstream(failed.TemporaryName().ToUtf8()) << "half";
        CPendingOutputFile other{CString(map)};
        EXPECT_NE(other.TemporaryName().ToUtf8(), failed.TemporaryName().ToUtf8());
        // The old map and two temporary files. Nothing was written through the second object, so
        // the constructor itself must create the file.
        EXPECT_EQ(FileCount(), 3u);
    }
    // Both objects were destroyed without a commit, which has to remove their files and leave the
    // old map as it was.
    EXPECT_EQ(ReadAll(map), "old");
    EXPECT_EQ(FileCount(), 1u);

    CPendingOutputFile done{CString(map)};
    std::ofstream(done.TemporaryName().ToUtf8()) << "new";
    done.Commit();
    EXPECT_EQ(ReadAll(map), "new");
    // The object is still alive here, so the temporary name went with the commit and not with the
    // destructor.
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
        // The temporary file must lie beside the real file: a rename works only within one file
        // system, and renaming onto the link would replace the link itself.
        EXPECT_EQ(std::filesystem::path(file.TemporaryName().ToUtf8()).parent_path(),
                  std::filesystem::path(target).parent_path());
        std::ofstream(file.TemporaryName().ToUtf8()) << "new";
        file.Commit();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadAll(target), "new");
    // The folder "maps", the real file in it and the link.
    EXPECT_EQ(FileCount(), 3u);

    const std::string pipe = m_folder + "/pipe.qvf1";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& name : {pipe, m_folder + "/maps"})
    {
        SCOPED_TRACE(name);
        // The constructor must end the process itself with status 46, in the child that
        // EXPECT_EXIT starts. The message is matched as a regular expression against standard
        // error.
        EXPECT_EXIT(CPendingOutputFile{CString(name)}, testing::ExitedWithCode(46), "could not open file '" + name);
    }
    // The three entries from before and the pipe, so a refused name leaves no temporary file
    // behind.
    EXPECT_EQ(FileCount(), 4u);
}

TEST_F(PendingOutputFile, InterruptAsTheTemporaryFileAppearsLeavesNothing)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer holds back signals raised inside the program";
#endif
    // The signal comes the moment the file exists: it must already be registered for removal.
    const std::string map = m_folder + "/map.qvf1";
    auto interrupted = [&] {
        // Handler and hook are set inside the lambda, which runs only in the child of the death
        // test, so the test process keeps its own signal handling.
        Platform::RemoveTemporaryFilesOnSignals();
        Platform::SetNewFileHook([](const char*) { std::raise(SIGINT); });
        CPendingOutputFile file{CString(map)};
    };
    // The child has to die of the signal itself. An exit with some status after the clean-up would
    // fail here.
    EXPECT_EXIT(interrupted(), testing::KilledBySignal(SIGINT), "");
    EXPECT_EQ(FileNames(), std::set<std::string>());
}

TEST_F(PendingOutputFile, RemovesOnlyWhatEndedRunsOfTheSameOutputLeft)
{
    // The parent stands for another running process, since it lives on while this test runs.
    const std::string ended = std::to_string(EndedProcessId()), self = std::to_string(getpid()),
                      parent = std::to_string(getppid());

    const std::set<std::string> removed = {"map.qvf1.partial-" + ended + "-0",
                                           "map.qvf1.partial-" + ended + "-12.route"};
    // Near misses of the pattern output name, ".partial-", process id, "-", number. Each differs
    // from a removable name in one respect, such as a process still running, a leading zero or a
    // missing number.
    const std::set<std::string> kept = {
        "map.qvf1",
        "map.qvf1.partial-" + self + "-999999",   // this process, still running
        "map.qvf1.partial-" + parent + "-0",      // another running process
        "map.qvf1.partial-1-0",                   // init: running, and not this user's
        "other.qvf1.partial-" + ended + "-0",     // another output
        "map.qvf1.old.partial-" + ended + "-0",   // an output whose name begins with this one's
        "map.qvf1.partial-" + ended + "-0.qvf1",  // an output named like a temporary file
        "map.qvf1.partial-" + ended + "-0.partial-" + ended + "-1", // ... and its temporary file
        "map.qvf1.partial-" + ended,
        "map.qvf1.partial-" + ended + "-",
        "map.qvf1.partial-" + ended + "-x",
        "map.qvf1.partial-0" + ended + "-0",
        "map.qvf1.partial-0-0", // no process id: 0 names the process group
        "map.qvf1.partial-99999999999-0"};
    for (const std::set<std::string>* names : {&removed, &kept})
        for (const std::string& name : *names)
            std::ofstream(m_folder + "/" + name) << "x";

    // The constructor does the sweep, so its own new temporary file is expected beside the kept
    // names.
    CPendingOutputFile file{CString(m_folder + "/map.qvf1")};
    std::set<std::string> expected = kept;
    expected.insert(std::filesystem::path(file.TemporaryName().ToUtf8()).filename().string());
    EXPECT_EQ(FileNames(), expected);
}

TEST_F(PendingOutputFile, SetGoesInPlaceWholeAndAKilledOneIsFinishedByTheNextSweep)
{
    // The order matters: files are put in place in this order, the map last, and the table of
    // kills below depends on it.
    const std::vector<std::string> names = {"map_N43E007.qvf1", "map.qvf1.cs", "map.qvf1"};
    const auto put = [&](const char* text) {
        for (const std::string& name : names)
            std::ofstream(m_folder + "/" + name) << text;
    };
    const auto contents = [&] {
        std::string text;
        for (const std::string& name : names)
            text += ReadAll(m_folder + "/" + name) + " ";
        return text;
    };
    // Written in a child process, which is killed after `replaced` files of the set are in
    // place (never, with -1).
    const auto writeSet = [&](int replaced) {
        const pid_t child = fork();
        if (child == 0)
        {
            // Set in the child only, so the environment of the test process stays as it is. For 2
            // the value is "set file replaced#2".
            if (replaced >= 0)
                setenv("GALDRIMON_KILL_AT", replaced == 0 ? "set recorded" : ("set file replaced#" + std::to_string(replaced)).c_str(), 1);
            // One vector owns the objects, the other passes them on in the same order as plain
            // pointers.
            std::vector<std::unique_ptr<CPendingOutputFile>> files;
            std::vector<CPendingOutputFile*> set;
            for (const std::string& name : names)
            {
                files.push_back(std::make_unique<CPendingOutputFile>(CString(m_folder + "/" + name)));
                std::ofstream(files.back()->TemporaryName().ToUtf8()) << "new";
                set.push_back(files.back().get());
            }
            CommitTogether(set);
            // Leaves without running the destructors, so the commit alone must have finished the
            // work, and keeps the child from going on with the rest of the test.
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    };

    put("old");
    EXPECT_EQ(writeSet(-1), 0);
    EXPECT_EQ(contents(), "new new new ");
    EXPECT_EQ(FileCount(), 3u);

    const struct
    {
        int replaced;
        const char* rightAfter;
    } kills[] = {{0, "old old old "}, {1, "new old old "}, {2, "new new old "}, {3, "new new new "}};
    for (const auto& kill : kills)
    {
        SCOPED_TRACE(kill.replaced);
        put("old");
        const int status = writeSet(kill.replaced);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // With 2 files replaced the contents are "new new old " and the count is 3 + 3 - 2 + 1 =
        // 5: three outputs, the map's temporary file and the record.
        EXPECT_EQ(contents(), kill.rightAfter);
        // The record of the renames is beside the map's temporary file.
        EXPECT_EQ(FileCount(), 3u + 3u - unsigned(kill.replaced) + 1u);
        // The callback answers false for any name, and the recorded set must be finished all the
        // same.
        RemoveLeftoversOfEndedRuns(m_folder, [](std::string_view) { return false; });
        EXPECT_EQ(contents(), "new new new ");
        EXPECT_EQ(FileCount(), 3u);
    }
}

TEST_F(PendingOutputFile, RecordsOfSetsThatAreNotWholeOrNotTheirsAreOnlyRemoved)
{
    const std::string ended = std::to_string(EndedProcessId()), other = std::to_string(getppid());
    const std::string map = m_folder + "/map.qvf1", temporary = map + ".partial-" + ended + "-0";
    // A record is named after a temporary file with ".commit" added. It holds the title line, then
    // pairs of temporary name and output name, each ended by a zero byte, and last "end".
    const std::string record = temporary + ".commit";
    const std::string title = "galdrimon output set\n";
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        {"incomplete", title + temporary + std::string(1, '\0') + map + std::string(1, '\0')},
        {"no title", temporary + std::string(1, '\0') + map + std::string(1, '\0') + "end\n"},
        {"a file of another output", title + temporary + std::string(1, '\0') + m_folder + "/other" +
                                         std::string(1, '\0') + "end\n"},
        {"a file of another process", title + map + ".partial-" + other + "-0" + std::string(1, '\0') + map +
                                          std::string(1, '\0') + "end\n"},
        {"half an entry", title + temporary + std::string(1, '\0') + "end\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::ofstream(map) << "old";
        std::ofstream(temporary) << "new";
        // The file of a running process, which must survive the sweep in each case.
        std::ofstream(map + ".partial-" + other + "-0") << "running";
        std::ofstream(record, std::ios::binary) << c.text;
        RemoveLeftoversOfEndedRuns(m_folder, [](std::string_view name) { return name == "map.qvf1"; });
        // The old text shows that no rename of a bad record was carried out. The ended run's
        // temporary file and the record itself are gone all the same.
        EXPECT_EQ(ReadAll(map), "old");
        EXPECT_EQ(FileNames(), (std::set<std::string>{"map.qvf1", "map.qvf1.partial-" + other + "-0"}));
    }
}
