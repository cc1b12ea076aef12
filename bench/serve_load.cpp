// A load test of `galdrimon serve` on the loopback address, bounded in requests and time:
//
//   serve_load GALDRIMON MAP.qvf1 STYLE.xml [--requests=N] [--clients=C] [--workers=W] [--seconds=S]
//              [--area=W,S,E,N] [--rounds=R]
//
// The server is started with W workers (--threads=W, on a free port). Random tiles of zoom 12
// to 17 inside the area (80 % of N) are taken in R rounds: in each, W threads of this program,
// each with its own framework copy (as the server's workers have), draw the round's tiles and
// encode them as PNG, then C clients, each a keep-alive connection of cpp-httplib's client,
// ask the server for the same tiles; both see the same load of the machine. Then the clients
// ask for routes between points that route in process, then for searches (10 % each). A
// request fails when it gets no answer or a status other than 200. A warm-up of each kind
// comes first; from then on the server's resident memory is sampled every 50 ms.
// Prints the tile throughput of both and their ratio, latency percentiles per kind, failures
// and the resident memory of the first and last tenth of the samples. Exits with 1 when a
// request failed. Stops issuing requests after S seconds (default 600).
#include "BenchMain.h"

#include "base/MemoryStream.h"
#include "framework/Framework.h"

#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace Galdrimon;

namespace
{

using TClock = std::chrono::steady_clock;

struct TTile
{
    int32_t z, x, y;
};

struct TOptions
{
    std::string galdrimon, map, style;
    int64_t requests = 100000;
    int clients = 64;
    int workers = 8;
    int rounds = 8;
    double seconds = 600;
    // Where tiles and route points are taken from (west, south, east, north): the town of the
    // Monaco extract, whose extent is mostly sea.
    double area[4] = {7.409, 43.724, 7.439, 43.752};
};

int64_t OptionValue(const std::string& arg, const char* name, int64_t low, int64_t high)
{
    const std::string prefix = std::string("--") + name + "=";
    const long long value = std::stoll(arg.substr(prefix.size()));
    if (value < low || value > high)
        throw std::runtime_error("bad " + arg);
    return value;
}

TOptions ReadOptions(int argc, char** argv)
{
    TOptions options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; i++)
    {
        const std::string arg = argv[i];
        if (arg.rfind("--requests=", 0) == 0)
            options.requests = OptionValue(arg, "requests", 10, 10000000);
        else if (arg.rfind("--clients=", 0) == 0)
            options.clients = int(OptionValue(arg, "clients", 1, 1024));
        else if (arg.rfind("--workers=", 0) == 0)
            options.workers = int(OptionValue(arg, "workers", 1, 64));
        else if (arg.rfind("--area=", 0) == 0)
        {
            if (std::sscanf(arg.c_str() + 7, "%lf,%lf,%lf,%lf", &options.area[0], &options.area[1], &options.area[2],
                            &options.area[3]) != 4 || options.area[0] >= options.area[2] || options.area[1] >= options.area[3])
                throw std::runtime_error("bad " + arg);
        }
        else if (arg.rfind("--rounds=", 0) == 0)
            options.rounds = int(OptionValue(arg, "rounds", 1, 1000));
        else if (arg.rfind("--seconds=", 0) == 0)
            options.seconds = double(OptionValue(arg, "seconds", 1, 86400));
        else
            positional.push_back(arg);
    }
    if (positional.size() != 3)
        throw std::runtime_error("usage: serve_load GALDRIMON MAP.qvf1 STYLE.xml [--requests=N] [--clients=C] "
                                 "[--workers=W] [--seconds=S] [--area=W,S,E,N] [--rounds=R]");
    options.galdrimon = positional[0];
    options.map = positional[1];
    options.style = positional[2];
    return options;
}

std::unique_ptr<CFramework> OpenFramework(const TOptions& options)
{
    TFrameworkParam param;
    param.MapFileName = CString(options.map);
    param.StyleSheetFileName = CString(options.style);
    TResult code;
    auto framework = CFramework::Create(code, param);
    if (!framework)
        throw code;
    return framework;
}

// Random web-Mercator tiles of zoom 12 to 17 whose centres lie inside the extent (degrees).
std::vector<TTile> RandomTiles(size_t count, const double extent[4], std::mt19937& random)
{
    std::vector<TTile> tiles;
    std::uniform_int_distribution<int32_t> zoom(12, 17);
    std::uniform_real_distribution<double> lon(extent[0], extent[2]), lat(extent[1], extent[3]);
    for (size_t i = 0; i < count; i++)
    {
        const int32_t z = zoom(random);
        const double n = double(int64_t(1) << z);
        const double phi = lat(random) * M_PI / 180;
        const int32_t x = int32_t((lon(random) + 180) / 360 * n);
        const int32_t y = int32_t((1 - std::asinh(std::tan(phi)) / M_PI) / 2 * n);
        tiles.push_back({z, x, y});
    }
    return tiles;
}

// Threads drawing tiles (and encoding them as PNG) in process, each with its own framework
// copy as the server's workers have.
class CInProcessTiles
{
public:
    CInProcessTiles(const CFramework& source, int threads)
    {
        for (int i = 0; i < threads; i++)
        {
            TResult code;
            m_copies.push_back(source.Copy(code, true));
            if (!m_copies.back())
                throw code;
            m_copies.back()->SetTileMagnification(0);
        }
    }

    // The seconds the threads take for the tiles.
    double Seconds(const std::vector<TTile>& tiles)
    {
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        const auto start = TClock::now();
        std::vector<std::thread> workers;
        for (size_t i = 0; i < m_copies.size(); i++)
            workers.emplace_back([&, i] {
                CBitmap bitmap;
                for (size_t k; (k = next++) < tiles.size();)
                {
                    if (m_copies[i]->DrawTile(bitmap, 256, tiles[k].z, tiles[k].x, tiles[k].y))
                        failed = true;
                    CMemoryOutputStream png;
                    TResult written;
                    bitmap.WritePng(written, png, false);
                    if (written)
                        failed = true;
                }
            });
        for (auto& worker : workers)
            worker.join();
        if (failed)
            throw std::runtime_error("a tile failed in process");
        return std::chrono::duration<double>(TClock::now() - start).count();
    }

private:
    std::vector<std::unique_ptr<CFramework>> m_copies;
};

// The server as a child process; its port is read from the line it prints first.
struct TServer
{
    pid_t pid = -1;
    int port = 0;

    TServer(const TOptions& options)
    {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        const std::string threads = "--threads=" + std::to_string(options.workers);
        std::vector<std::string> args = {options.galdrimon, "serve", options.map, "--listen=127.0.0.1:0",
                                         threads, "--style=" + options.style};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, options.galdrimon.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + options.galdrimon);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        std::string line;
        char c;
        while (read(pipeEnds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(pipeEnds[0]);
        std::smatch match;
        if (!std::regex_search(line, match, std::regex(R"(http://127\.0\.0\.1:(\d+)/)")))
            throw std::runtime_error("the server did not start: " + line);
        port = std::stoi(match[1]);
    }

    // SIGTERM, and the exit status.
    int Stop()
    {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    int64_t ResidentKilobytes() const
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stoll(line.substr(6));
        return 0;
    }
};

struct TKindResult
{
    std::vector<double> milliseconds;
    int64_t failed = 0;
    std::string firstFailure;
};

// The clients ask for the paths in turn; returns the wall time in seconds.
double RunClients(int port, const std::vector<std::string>& paths, int clients, TKindResult& result,
                  TClock::time_point deadline)
{
    std::atomic<size_t> next{0};
    std::mutex mutex;
    const auto start = TClock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; c++)
        threads.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_read_timeout(60, 0);
            std::vector<double> times;
            int64_t failed = 0;
            std::string firstFailure;
            for (size_t k; (k = next++) < paths.size() && TClock::now() < deadline;)
            {
                const auto begin = TClock::now();
                const auto answer = client.Get(paths[k]);
                times.push_back(std::chrono::duration<double, std::milli>(TClock::now() - begin).count());
                if (!answer || answer->status != 200)
                {
                    failed++;
                    if (firstFailure.empty())
                        firstFailure = paths[k] + ": " + (answer ? std::to_string(answer->status) + " " + answer->body
                                                                 : httplib::to_string(answer.error()));
                }
            }
            std::lock_guard lock(mutex);
            result.milliseconds.insert(result.milliseconds.end(), times.begin(), times.end());
            result.failed += failed;
            if (result.firstFailure.empty())
                result.firstFailure = firstFailure;
        });
    for (auto& thread : threads)
        thread.join();
    return std::chrono::duration<double>(TClock::now() - start).count();
}

void PrintLatency(const char* kind, TKindResult& result)
{
    auto& ms = result.milliseconds;
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    std::printf("%-7s %7zu requests, %lld failed; latency ms: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f\n", kind,
                ms.size(), static_cast<long long>(result.failed), at(0.5), at(0.9), at(0.99),
                ms.empty() ? 0.0 : ms.back());
    if (!result.firstFailure.empty())
        std::printf("        first failure: %s\n", result.firstFailure.substr(0, 300).c_str());
}

int Run(int argc, char** argv)
{
    const TOptions options = ReadOptions(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    auto framework = OpenFramework(options);
    const double* extent = options.area;
    std::mt19937 random(94);
    const size_t tileCount = size_t(options.requests * 8 / 10);
    const std::vector<TTile> tiles = RandomTiles(tileCount, extent, random);

    // Routes between random points that route in process (with the car), and searches.
    std::vector<std::string> routePaths, findPaths;
    std::uniform_real_distribution<double> lon(extent[0], extent[2]), lat(extent[1], extent[3]);
    std::vector<std::string> routable;
    TResult lastCode;
    for (int tries = 0; routable.size() < 200 && tries < 2000; tries++)
    {
        const double xy[4] = {lon(random), lat(random), lon(random), lat(random)};
        TResult code;
        const bool routed = framework->CreateRoute(code, TRouteProfile(TRouteProfile::KCar),
                                                   TCoordSet(xy, xy + 1, 2 * sizeof(double), 2), KCoordTypeDegrees) != nullptr;
        lastCode = code;
        if (routed)
        {
            char text[128];
            std::snprintf(text, sizeof text, "/route?points=%.6f,%.6f;%.6f,%.6f&profile=car", xy[0], xy[1], xy[2], xy[3]);
            routable.push_back(text);
        }
    }
    if (routable.empty())
        throw std::runtime_error("no route found in process between random points of " + std::to_string(extent[0]) +
                                 "," + std::to_string(extent[1]) + " - " + std::to_string(extent[2]) + "," +
                                 std::to_string(extent[3]) + ": " + ErrorText(lastCode));
    const char* texts[] = {"Boulevard", "Avenue", "Rue", "Princesse", "Grimaldi", "Casino", "Port", "Monte", "Place", "Chemin"};
    const size_t otherCount = size_t(options.requests) - tileCount;
    for (size_t i = 0; i < otherCount; i++)
    {
        if (i % 2 == 0)
            routePaths.push_back(routable[i / 2 % routable.size()] + (i % 4 == 0 ? "&format=gpx" : ""));
        else
        {
            char near[64];
            std::snprintf(near, sizeof near, "&near=%.5f,%.5f&limit=10", lon(random), lat(random));
            findPaths.push_back(std::string("/find?q=") + texts[i / 2 % std::size(texts)] + near);
        }
    }
    CInProcessTiles inProcess(*framework, options.workers);
    framework.reset();

    TServer server(options);
    // A warm-up of each kind (not counted): the workers' caches of map blocks, glyphs and
    // route data fill up to their bounds, so that the memory measured afterwards shows what
    // serving adds. Other tiles than the measured ones.
    {
        const std::vector<TTile> warmTiles = RandomTiles(size_t(options.clients) * 8, extent, random);
        std::vector<std::string> warm;
        for (const TTile& t : warmTiles)
            warm.push_back("/tiles/" + std::to_string(t.z) + "/" + std::to_string(t.x) + "/" + std::to_string(t.y) + ".png");
        for (size_t i = 0; i < size_t(options.clients) * 4; i++)
        {
            warm.push_back(routePaths[i % routePaths.size()]);
            warm.push_back(findPaths[i % findPaths.size()]);
        }
        TKindResult warmResult;
        RunClients(server.port, warm, options.clients, warmResult, TClock::now() + std::chrono::minutes(5));
        std::printf("warm-up: %zu requests, %lld failed; resident memory %.1f MiB\n", warmResult.milliseconds.size(),
                    static_cast<long long>(warmResult.failed), double(server.ResidentKilobytes()) / 1024);
    }
    std::atomic<bool> sampling{true};
    std::vector<int64_t> resident;
    std::thread sampler([&] {
        while (sampling)
        {
            resident.push_back(server.ResidentKilobytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto deadline = TClock::now() + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(options.seconds));
    // The tiles in rounds, each drawn in process and then asked of the server, so that both
    // see the same load of the machine.
    TKindResult tileResult, routeResult, findResult;
    double tileSeconds = 0, inProcessSeconds = 0;
    size_t inProcessTiles = 0;
    for (int round = 0; round < options.rounds && TClock::now() < deadline; round++)
    {
        const size_t begin = tiles.size() * size_t(round) / size_t(options.rounds);
        const size_t end = tiles.size() * size_t(round + 1) / size_t(options.rounds);
        const std::vector<TTile> slice(tiles.begin() + ptrdiff_t(begin), tiles.begin() + ptrdiff_t(end));
        inProcessSeconds += inProcess.Seconds(slice);
        inProcessTiles += slice.size();
        std::vector<std::string> paths;
        for (const TTile& t : slice)
            paths.push_back("/tiles/" + std::to_string(t.z) + "/" + std::to_string(t.x) + "/" + std::to_string(t.y) + ".png");
        tileSeconds += RunClients(server.port, paths, options.clients, tileResult, deadline);
    }
    const double inProcessRate = double(inProcessTiles) / inProcessSeconds;
    const double routeSeconds = RunClients(server.port, routePaths, options.clients, routeResult, deadline);
    const double findSeconds = RunClients(server.port, findPaths, options.clients, findResult, deadline);
    sampling = false;
    sampler.join();
    const int status = server.Stop();

    const double overHttp = double(tileResult.milliseconds.size()) / tileSeconds;
    std::printf("in process: %d threads, %zu tiles in %.1f s: %.1f tiles/s\n", options.workers, inProcessTiles,
                inProcessSeconds, inProcessRate);
    std::printf("over HTTP: %d workers, %d clients, %zu tiles in %.1f s: %.1f tiles/s (%.2f x in process)\n",
                options.workers, options.clients, tileResult.milliseconds.size(), tileSeconds, overHttp,
                overHttp / inProcessRate);
    std::printf("routes: %zu in %.1f s; searches: %zu in %.1f s\n", routeResult.milliseconds.size(), routeSeconds,
                findResult.milliseconds.size(), findSeconds);
    PrintLatency("tiles", tileResult);
    PrintLatency("routes", routeResult);
    PrintLatency("finds", findResult);
    const size_t tenth = std::max<size_t>(resident.size() / 10, 1);
    double first = 0, last = 0;
    for (size_t i = 0; i < tenth && i < resident.size(); i++)
    {
        first += double(resident[i]);
        last += double(resident[resident.size() - 1 - i]);
    }
    first /= double(tenth), last /= double(tenth);
    std::printf("resident memory: first tenth %.1f MiB, last tenth %.1f MiB (%+.1f %%), peak %.1f MiB, %zu samples\n",
                first / 1024, last / 1024, 100 * (last - first) / std::max(first, 1.0),
                double(*std::max_element(resident.begin(), resident.end())) / 1024, resident.size());
    const int64_t issued = int64_t(tileResult.milliseconds.size() + routeResult.milliseconds.size() +
                                   findResult.milliseconds.size());
    const int64_t failed = tileResult.failed + routeResult.failed + findResult.failed;
    std::printf("total: %lld requests, %lld failed; server exit status %d\n", static_cast<long long>(issued),
                static_cast<long long>(failed), status);
    return failed == 0 && status == 0 && issued == options.requests ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    return RunReportingFailures(Run, argc, argv);
}
