// Outputs of several files: a map with the side file of its stand-alone route table
// (-route=cs, -route=tech) or with the tile maps of its tiled route data (-route=ct1,
// -route=tt1). A run killed at any point leaves the set of an earlier run or, once the next
// run has cleaned up, the complete set of the killed one: never a map beside side files or
// tile maps of another run, never a torn tile map, and no temporary file after the next run.
// The kills come at named points of the program (GALDRIMON_KILL_AT, compiler/KillPoint.h).
// Two runs writing the same output at once each leave a whole set.
#include "ChildSignals.h"
#include "ExitStatus.h"
#include "TemporaryFolder.h"

#include "compiler/MapFileWriter.h"
#include "compiler/PendingOutputSet.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Galdrimon;
using Galdrimon::Test::DescribeExitStatus;

namespace
{

// The files of a folder by name, with their bytes.
using TFiles = std::map<std::string, std::string>;

TFiles FolderFiles(const std::string& folder)
{
    TFiles files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

std::string Names(const TFiles& files)
{
    std::string names;
    for (const auto& file : files)
        names += file.first + " ";
    return names;
}

// A town of named streets on both sides of 8 degrees east and 44 degrees north, so that
// tiled route data of one-degree squares has four tile maps. The street names carry the
// word given and the streets are of the kind given, so that the maps of two inputs differ in
// every file, route tables included.
void WriteTown(const std::string& path, const std::string& word, const std::string& highway)
{
    std::ofstream osm(path);
    osm << "<osm>\n";
    constexpr int KSide = 8;
    for (int row = 0; row < KSide; row++)
        for (int column = 0; column < KSide; column++)
            osm << "<node id=\"" << row * KSide + column + 1 << "\" lat=\"" << 43.9965 + row * 0.001
                << "\" lon=\"" << 7.9965 + column * 0.001 << "\"/>\n";
    int way = 0;
    for (int row = 0; row < KSide; row++)
        for (int column = 0; column < KSide; column++)
        {
            const int a = row * KSide + column + 1;
            for (const int b : {column + 1 < KSide ? a + 1 : 0, row + 1 < KSide ? a + KSide : 0})
                if (b)
                {
                    way++;
                    osm << "<way id=\"" << way << "\"><nd ref=\"" << a << "\"/><nd ref=\"" << b
                        << "\"/><tag k=\"highway\" v=\"" << highway << "\"/><tag k=\"name\" v=\"" << word
                        << " street " << way << "\"/></way>\n";
                }
        }
    osm << "</osm>\n";
}

struct TRun
{
    int status = 0;
    std::string log;
};

// Runs skelbor in the folder with "<option> <input> m.qvf1", killing it at a named point
// when one is given (with that signal), and waits for it. The log goes beside the folder.
TRun RunSkelbor(const std::string& folder, const std::string& option, const std::string& input,
                const char* killAt = nullptr, int killSignal = SIGKILL, const std::string& logName = "log")
{
    const std::string log = folder + "." + logName;
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, 2) < 0 || ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        Galdrimon::Test::UseDefaultSignalsWithoutCore();
        if (killAt)
        {
            ::setenv("GALDRIMON_KILL_AT", killAt, 1);
            ::setenv("GALDRIMON_KILL_SIGNAL", std::to_string(killSignal).c_str(), 1);
        }
        ::execl(GALDRIMON_SKELBOR, GALDRIMON_SKELBOR, option.c_str(), input.c_str(), "m.qvf1",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    TRun run;
    while (::waitpid(child, &run.status, 0) < 0 && errno == EINTR)
    {
    }
    std::ifstream in(log);
    run.log = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(log);
    return run;
}

// What a killed run is expected to leave once it has been cleaned up after, and who cleans
// up: the sweep a later run makes first (called alone here) or a whole later run.
enum class TAfter
{
    OldSetAfterSweep,
    NewSetAfterSweep,
    NewRunAfterRun
};

struct TKill
{
    const char* point;
    int signal;
    TAfter after;
};

struct TCase
{
    const char* option;
    // The map and its side file, or the map and its four tile maps.
    size_t files;
    std::vector<TKill> kills;
};

void PrintTo(const TCase& c, std::ostream* out)
{
    *out << c.option;
}

const TCase KCases[] = {
    {"-route=cs",
     2,
     {{"side file written", SIGINT, TAfter::OldSetAfterSweep},
      {"set recorded", SIGKILL, TAfter::NewSetAfterSweep},
      // An interrupt while the set is put in place waits for it to be whole.
      {"set file replaced", SIGINT, TAfter::NewSetAfterSweep},
      {"set file replaced", SIGKILL, TAfter::NewRunAfterRun}}},
    {"-route=tech",
     2,
     {{"side file written", SIGKILL, TAfter::OldSetAfterSweep},
      {"set file replaced", SIGKILL, TAfter::NewSetAfterSweep},
      {"set recorded", SIGKILL, TAfter::NewRunAfterRun}}},
    {"-route=ct1",
     5,
     {{"tile map written#2", SIGKILL, TAfter::OldSetAfterSweep},
      {"tile route data written#6", SIGINT, TAfter::OldSetAfterSweep},
      {"tile route section appended#2", SIGKILL, TAfter::NewRunAfterRun},
      {"set file replaced#2", SIGKILL, TAfter::NewSetAfterSweep}}},
    {"-route=tt1",
     5,
     {{"tile route data written#6", SIGKILL, TAfter::OldSetAfterSweep},
      {"tile route section appended#2", SIGINT, TAfter::OldSetAfterSweep},
      {"set recorded", SIGKILL, TAfter::NewSetAfterSweep},
      {"tile map written#3", SIGKILL, TAfter::NewRunAfterRun}}},
};

class SkelborOutputSet : public testing::TestWithParam<TCase>
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<Galdrimon::Test::CTemporaryFolder>("skelbor-output-set");
        WriteTown(*s_folder / "old.osm", "Old", "residential");
        WriteTown(*s_folder / "new.osm", "New", "tertiary");
    }
    static void TearDownTestSuite()
    {
        s_references.clear();
        s_folder.reset();
    }

    // A new folder.
    static std::string NewFolder()
    {
        const std::string folder = *s_folder / ("run" + std::to_string(s_folders++));
        std::filesystem::create_directory(folder);
        return folder;
    }

    // The set of files that an undisturbed run of the input makes (once per suite).
    static const TFiles& Reference(const std::string& option, const std::string& input)
    {
        auto [found, added] = s_references.try_emplace(option + " " + input);
        if (added)
        {
            const std::string folder = NewFolder();
            const TRun run = RunSkelbor(folder, option, input);
            EXPECT_EQ(run.status, 0) << DescribeExitStatus(run.status) << "\n" << run.log;
            found->second = FolderFiles(folder);
            std::filesystem::remove_all(folder);
        }
        return found->second;
    }

    static inline std::unique_ptr<Galdrimon::Test::CTemporaryFolder> s_folder;
    static inline int s_folders = 0;
    static inline std::map<std::string, TFiles> s_references;
};

} // namespace

// Runs of the new input over the set of files of the old one, killed at each point: right
// after the kill the files at the output names are the old set unless the run had begun to
// put its set in place; once cleaned up after they are the old set or the new one, with
// nothing else beside them.
TEST_P(SkelborOutputSet, KilledRunLeavesOneWholeSet)
{
    const TCase& c = GetParam();
    const std::string oldInput = *s_folder / "old.osm", newInput = *s_folder / "new.osm";
    const TFiles &oldSet = Reference(c.option, oldInput), &newSet = Reference(c.option, newInput);
    ASSERT_EQ(oldSet.size(), c.files) << Names(oldSet);
    ASSERT_EQ(newSet.size(), c.files) << Names(newSet);
    for (const auto& [name, bytes] : oldSet)
        ASSERT_TRUE(newSet.count(name) && newSet.at(name) != bytes) << name << " is the same in both sets";
    for (const TKill& kill : c.kills)
    {
        SCOPED_TRACE(std::string(kill.point) + ", " + strsignal(kill.signal));
        const std::string folder = NewFolder();
        for (const auto& [name, bytes] : oldSet)
            std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
        const TRun run = RunSkelbor(folder, c.option, newInput, kill.point, kill.signal);
        ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == kill.signal)
            << DescribeExitStatus(run.status) << " (the point was not passed?)\n" << run.log;
        // Before the set is recorded nothing may have been put in place.
        TFiles left = FolderFiles(folder);
        if (std::string_view(kill.point).substr(0, 4) != "set ")
        {
            for (const auto& [name, bytes] : oldSet)
                EXPECT_TRUE(left.count(name) && left[name] == bytes) << name << " of the old set was changed";
        }
        if (kill.after == TAfter::NewRunAfterRun)
        {
            const TRun next = RunSkelbor(folder, c.option, newInput);
            ASSERT_EQ(next.status, 0) << DescribeExitStatus(next.status) << "\n" << next.log;
        }
        else
            OutputSet(CString(folder + "/m.qvf1")).reset();
        left = FolderFiles(folder);
        EXPECT_TRUE(left == (kill.after == TAfter::OldSetAfterSweep ? oldSet : newSet)) << Names(left);
        std::filesystem::remove_all(folder);
    }
}

// Two runs of the two inputs at once, over the same output: each uses temporary files of
// its own, so both succeed, and the set in place is the whole set of one of them.
TEST_P(SkelborOutputSet, ConcurrentRunsLeaveOneWholeSet)
{
    const TCase& c = GetParam();
    const std::string oldInput = *s_folder / "old.osm", newInput = *s_folder / "new.osm";
    const TFiles &oldSet = Reference(c.option, oldInput), &newSet = Reference(c.option, newInput);
    const std::string folder = NewFolder();
    TRun runs[2];
    {
        std::thread other([&] { runs[1] = RunSkelbor(folder, c.option, oldInput, nullptr, SIGKILL, "other"); });
        runs[0] = RunSkelbor(folder, c.option, newInput);
        other.join();
    }
    for (const TRun& run : runs)
        EXPECT_EQ(run.status, 0) << DescribeExitStatus(run.status) << "\n" << run.log;
    const TFiles left = FolderFiles(folder);
    EXPECT_TRUE(left == oldSet || left == newSet) << Names(left);
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(RouteKinds, SkelborOutputSet, testing::ValuesIn(KCases),
                         [](const testing::TestParamInfo<TCase>& info) {
                             return std::string(info.param.option + 7);
                         });
