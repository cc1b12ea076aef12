// The skelbor program run as a child process over one output file: a run that hits the
// file-size limit, a run interrupted by a signal and two runs writing the same output at
// once must never leave a broken map, or a stray temporary file, where a good map stood.
#include "ChildSignals.h"
#include "ExitStatus.h"

#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "base/StringMatch.h"
#include "compiler/MapFileHeader.h"
#include "mapdata/ObjectQuery.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Galdrimon;
using Galdrimon::Test::DescribeExitStatus;

namespace
{

// Enough named roads that writing the map and its text index takes a good part of a second,
// so that a signal sent when the first bytes reach the temporary file finds the run still
// at work.
constexpr int KRoads = 15000;
const char* const KMapName = "map.qvf1";

std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MakeTemporaryFolder()
{
    std::string pattern = (std::filesystem::path(testing::TempDir()) / "skelbor-output-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

class SkelborOutput : public testing::Test
{
protected:
    // Named roads "Street number <n> of the test town".
    static void WriteRoads(const std::string& path, int roads)
    {
        std::ofstream osm(path);
        osm << "<osm>\n";
        for (int i = 0; i < roads * 4; i++)
            osm << "<node id=\"" << i + 1 << "\" lat=\"" << 43.7 + (i % 400) * 1e-4 << "\" lon=\""
                << 7.4 + (i / 400) * 1e-4 << "\"/>\n";
        for (int w = 0; w < roads; w++)
        {
            osm << "<way id=\"" << w + 1 << "\">";
            for (int k = 1; k <= 4; k++)
                osm << "<nd ref=\"" << w * 4 + k << "\"/>";
            osm << "<tag k=\"highway\" v=\"residential\"/><tag k=\"name\" v=\"Street number " << w + 1
                << " of the test town\"/></way>\n";
        }
        osm << "</osm>\n";
    }

    // The map of an undisturbed run. Named as in the tests, since the map's name in section 0
    // comes from the file name.
    static std::vector<char> Reference(const std::string& input, const std::string& folder)
    {
        std::filesystem::create_directory(folder);
        const std::string map = folder + "/" + KMapName;
        const int status = Wait(Start(s_shared, input, map, nullptr));
        EXPECT_EQ(status, 0) << DescribeExitStatus(status);
        return FileBytes(map);
    }

    // A large and a small input, and the maps that undisturbed runs make of them, serve
    // every test.
    static void SetUpTestSuite()
    {
        s_shared = MakeTemporaryFolder();
        s_input = s_shared + "/roads.osm";
        s_smallInput = s_shared + "/few-roads.osm";
        WriteRoads(s_input, KRoads);
        WriteRoads(s_smallInput, 20);
        s_reference = Reference(s_input, s_shared + "/reference");
        s_smallReference = Reference(s_smallInput, s_shared + "/small-reference");
    }

    static void TearDownTestSuite() { std::filesystem::remove_all(s_shared); }

    void SetUp() override
    {
        ASSERT_FALSE(s_reference.empty());
        ASSERT_FALSE(s_smallReference.empty());
        m_folder = MakeTemporaryFolder();
        m_maps = m_folder + "/maps";
        m_map = m_maps + "/" + KMapName;
        std::filesystem::create_directory(m_maps);
    }

    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // A good map from an earlier run at the output name.
    void PutOldMap() const
    {
        std::ofstream out(m_map, std::ios::binary);
        out.write(s_reference.data(), std::streamsize(s_reference.size()));
    }

    // Starts "skelbor <input> <output>" in folder, its log going to a file there. In the
    // child, before the program starts, prepare runs (only calls safe after fork).
    static pid_t Start(const std::string& folder, const std::string& input, const std::string& output,
                       void (*prepare)(long), long argument = 0)
    {
        const char* program = GALDRIMON_SKELBOR;
        const pid_t child = ::fork();
        if (child == 0)
        {
            char log[4096];
            std::snprintf(log, sizeof log, "%s/log-%d.txt", folder.c_str(), int(::getpid()));
            const int fd = ::open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, 2) < 0 || ::chdir(folder.c_str()) != 0)
                ::_exit(126);
            Galdrimon::Test::UseDefaultSignalsWithoutCore();
            if (prepare)
                prepare(argument);
            ::execl(program, program, input.c_str(), output.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return child;
    }
    // A run of the large input to the map of the test.
    pid_t Start(void (*prepare)(long) = nullptr, long argument = 0) const
    {
        return Start(m_folder, s_input, m_map, prepare, argument);
    }

    static int Wait(pid_t child)
    {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
        return status;
    }

    // Watches the maps folder for the events of mask (inotify); set up before the child starts.
    int Watch(uint32_t mask) const
    {
        const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0 && ::inotify_add_watch(fd, m_maps.c_str(), mask) < 0)
        {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Waits until a watched event concerns a file other than the map itself, that is the
    // temporary file of a run. False when the child ended first (it is not reaped) or after
    // two minutes.
    static bool WaitForTemporaryFile(int watch, pid_t child)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        alignas(inotify_event) char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline)
        {
            pollfd wait = {watch, POLLIN, 0};
            if (::poll(&wait, 1, 50) > 0)
            {
                ssize_t n = ::read(watch, buffer, sizeof buffer);
                for (ssize_t at = 0; at < n;)
                {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (event->len > 0 && std::string(event->name) != KMapName)
                        return true;
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
            }
            siginfo_t info = {};
            if (::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child)
                return false;
        }
        return false;
    }

    // The names in the maps folder.
    std::vector<std::string> MapsFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_maps))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // What a run started by Start() logged.
    std::string Log(pid_t run) const
    {
        std::ifstream in(m_folder + "/log-" + std::to_string(run) + ".txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static inline std::string s_shared;
    static inline std::string s_input;
    static inline std::string s_smallInput;
    static inline std::vector<char> s_reference;
    static inline std::vector<char> s_smallReference;
    std::string m_folder;
    std::string m_maps;
    std::string m_map;
};

void LimitFileSize(long bytes)
{
    const struct rlimit limit = {rlim_t(bytes), rlim_t(bytes)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

} // namespace

TEST_F(SkelborOutput, FileSizeLimitEndsTheRunAndKeepsTheOldMap)
{
    // The map's sections end where its text index starts.
    const std::vector<char>& reference = s_reference;
    TMemoryInputStream headerBytes(reinterpret_cast<const uint8_t*>(reference.data()), int64_t(reference.size()));
    const TMapFileHeader header = ReadMapFileHeader(headerBytes);
    const uint64_t indexStart = header.SectionPosition(KSectionTextIndex);
    const uint64_t routeStart = header.SectionPosition(KSectionRouteAStar);
    ASSERT_GT(indexStart, 0u);
    ASSERT_GT(routeStart, 0u);
    // The limit while the route table is appended must leave room for its ".route" file.
    ASSERT_LT(indexStart - routeStart, routeStart + (indexStart - routeStart) / 2);
    // A failed write inside the sections is an error message of its writer (status 46); one
    // of the route table or the text index is an i/o error (9). Neither leaves a temporary
    // file, the route table's ".route" file included.
    const struct
    {
        const char* when;
        long limit;
        int status;
    } cases[] = {
        {"while the sections are written", long(routeStart / 2), 46},
        {"while the route table is appended", long(routeStart + (indexStart - routeStart) / 2), 9},
        {"while the text index is appended", long(indexStart + (reference.size() - indexStart) / 2), 9},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.when);
        PutOldMap();
        const int status = Wait(Start(LimitFileSize, c.limit));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << DescribeExitStatus(status);
        EXPECT_TRUE(FileBytes(m_map) == s_reference) << "the old map was changed";
        EXPECT_EQ(MapsFolder(), std::vector<std::string>{KMapName});
    }
}

TEST_F(SkelborOutput, SignalMidRunKeepsTheOldMapAndRemovesTheTemporaryFile)
{
    for (const int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(strsignal(signal));
        // On a busy machine the run may finish its map between the first write seen here and
        // the signal: such a run proves nothing, and is made again a few times.
        for (int attempt = 1;; attempt++)
        {
            PutOldMap();
            const int watch = Watch(IN_MODIFY);
            ASSERT_GE(watch, 0);
            const pid_t child = Start();
            // The first bytes of the new map have reached its temporary file.
            const bool writing = WaitForTemporaryFile(watch, child);
            ::close(watch);
            ASSERT_TRUE(writing) << "the run ended before writing a temporary file";
            ::kill(child, signal);
            const int status = Wait(child);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && attempt < 5)
                continue;
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
                << DescribeExitStatus(status) << " (the run ended before the signal came?)";
            EXPECT_TRUE(FileBytes(m_map) == s_reference) << "the old map was changed";
            EXPECT_EQ(MapsFolder(), std::vector<std::string>{KMapName});
            break;
        }
    }
}

TEST_F(SkelborOutput, ConcurrentRunsEachLeaveAWholeMap)
{
    // A short run of a small input starts while a long one is writing the same map.
    const int watch = Watch(IN_CREATE);
    ASSERT_GE(watch, 0);
    const pid_t first = Start();
    const bool writing = WaitForTemporaryFile(watch, first);
    ::close(watch);
    const pid_t second = Start(m_folder, s_smallInput, m_map, nullptr);
    const int firstStatus = Wait(first);
    const int secondStatus = Wait(second);
    EXPECT_TRUE(writing) << "the first run ended before writing a temporary file";
    EXPECT_EQ(firstStatus, 0) << DescribeExitStatus(firstStatus) << "\n" << Log(first);
    EXPECT_EQ(secondStatus, 0) << DescribeExitStatus(secondStatus) << "\n" << Log(second);
    EXPECT_EQ(MapsFolder(), std::vector<std::string>{KMapName});

    // The whole map of the run that ended last, its text index written once: the same bytes
    // as an undisturbed run of its input.
    const std::vector<char> map = FileBytes(m_map);
    EXPECT_TRUE(map == s_reference || map == s_smallReference) << "the map is neither run's";
    CFileInputStream stream(m_map, 65536, 32);
    CType1MapDataBase database(stream, 6);
    ASSERT_NE(database.TextIndex(), nullptr);
    size_t found = 0;
    database.FindAllLayers(CString("Street number 12 of"), [&](std::unique_ptr<CMapObject>) { return ++found > 0; },
                           TStringMatchMethod(0), {}, nullptr, PerformanceCounterNanoseconds() + 60'000'000'000);
    EXPECT_EQ(found, 1u);
}
