#include "galdrimon/Serve.h"

#include "galdrimon/CommandLine.h"
#include "galdrimon/MapService.h"
#include "galdrimon/MapSet.h"
#include "galdrimon/PageFiles.h"
#include "galdrimon/TimedHttpServer.h"
#include "platform/ProgramFile.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace Galdrimon
{

namespace
{

constexpr char KUsage[] =
    "usage: galdrimon serve MAP... [--listen=HOST:PORT] [--threads=N] [--style=FILE]\n"
    "Serves the maps over HTTP/1.1 to a web page: open the address printed at the start in a\n"
    "browser. SIGINT (Ctrl-C) or SIGTERM ends it after the requests in flight.\n"
    "  --listen=HOST:PORT  the address to listen on (default 127.0.0.1:8080; port 0: any free\n"
    "                      port); only this computer can connect unless another host is given\n"
    "  --threads=N         the number of workers, each with its own copy of the maps\n"
    "                      (default: the number of processors, at most 64)\n"
    "  --style=FILE        the style sheet (default: the one installed with the program)\n"
    "Requests:\n"
    "  GET /                                   the web page\n"
    "  GET /tiles/Z/X/Y.png, /tiles/Z/X/Y@2x.png\n"
    "  GET /route?points=LON,LAT;LON,LAT[;...]&profile=car&format=geojson|gpx\n"
    "  GET /find?q=TEXT&near=LON,LAT&limit=N\n"
    "  GET /address?lon=LON&lat=LAT\n";

struct TListenAddress
{
    std::string host = "127.0.0.1";
    int port = 8080;
};

// HOST:PORT, with an IPv6 host in brackets ("[::1]:8080").
TListenAddress ParseListenAddress(const std::string& text)
{
    TListenAddress address;
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        Program::ThrowBadArgument("--listen must be HOST:PORT, not '" + text + "'");
    address.host = text.substr(0, colon);
    if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
        address.host = address.host.substr(1, address.host.size() - 2);
    address.port = int(Program::ParseInteger(text.substr(colon + 1), 0, 65535, "--listen port"));
    return address;
}

// What the tiles are drawn from: the map files (path, size and time), the style sheet's text
// and the program's time. A change of any gives the tiles new entity tags.
std::string DataTag(const std::vector<std::string>& maps, const std::string& styleSheet)
{
    std::string tag;
    for (const std::string& map : maps)
    {
        std::error_code error;
        const auto size = std::filesystem::file_size(map, error);
        tag += map + "|" + std::to_string(error ? 0 : size) + "|" +
               std::to_string(Platform::FileModificationTime(map)) + "|";
    }
    const std::string style = styleSheet.empty() ? Program::DefaultStyleSheetPath() : styleSheet;
    std::ifstream stream(style, std::ios::binary);
    tag.append(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    try
    {
        tag += "|" + std::to_string(Platform::FileModificationTime(Platform::GetProgramFilePath()));
    }
    catch (const std::length_error&)
    {
        // Without the program's path a rebuilt program keeps the tags.
    }
    return tag;
}

// SIGINT and SIGTERM stop the server. They are blocked in every thread and taken by one that
// waits for them, so that no worker is interrupted in the middle of a request.
class CStopOnSignal
{
public:
    explicit CStopOnSignal(httplib::Server& server)
    {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGINT);
        sigaddset(&m_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
        m_thread = std::thread([this, &server] {
            const timespec step{0, 200 * 1000 * 1000};
            bool stopping = false;
            while (!m_done)
            {
                const int signal = sigtimedwait(&m_signals, nullptr, &step);
                if ((signal == SIGINT || signal == SIGTERM) && !stopping)
                {
                    std::fprintf(stderr, "galdrimon serve: stopping after the requests in flight\n");
                    stopping = true;
                }
                // A signal that comes before listen() has begun waits for it; later signals
                // are taken and change nothing.
                if (stopping && server.is_running())
                    server.stop();
            }
        });
    }
    ~CStopOnSignal()
    {
        m_done = true;
        m_thread.join();
        // Signals that came after the last wait must not end the program as it returns.
        const timespec none{0, 0};
        while (sigtimedwait(&m_signals, nullptr, &none) > 0)
        {
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    CStopOnSignal(const CStopOnSignal&) = delete;
    CStopOnSignal& operator=(const CStopOnSignal&) = delete;

private:
    sigset_t m_signals;
    sigset_t m_previous;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace

int RunServe(const std::vector<std::string>& args)
{
    using namespace Program;
    const CCommandLine line(args, {{"listen"}, {"threads"}, {"style"}});
    if (line.Help())
    {
        std::fputs(KUsage, stdout);
        return 0;
    }
    const auto [maps, rest] = SplitMapArguments(line.Positional());
    if (!rest.empty())
        ThrowBadArgument("unexpected argument '" + rest.front() + "'");
    const TListenAddress address = ParseListenAddress(line.Value("listen").value_or("127.0.0.1:8080"));
    const size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const size_t threads = line.Has("threads")
                               ? size_t(ParseInteger(*line.Value("threads"), 1, 64, "--threads"))
                               : std::min<size_t>(processors, 64);
    const std::string style = line.Value("style").value_or("");

    std::unique_ptr<CFramework> framework = OpenMaps(maps, style, 256, 256);
    CMapService service(*framework, threads, ReadPageFiles(PageFolder(), LeafletFolder()), DataTag(maps, style));

    // A client that goes away while its answer is written must not end the program.
    signal(SIGPIPE, SIG_IGN);
    CTimedHttpServer server(threads, TServerTimeouts{});
    service.Register(server);
    CStopOnSignal stopper(server);
    const int port = server.Bind(address.host, address.port);
    if (port < 0)
        throw CCommandError(KErrorIo, "cannot listen on " + address.host + ":" + std::to_string(address.port));
    const bool ipv6 = address.host.find(':') != std::string::npos;
    std::printf("galdrimon serve: http://%s%s%s:%d/ (%zu workers; Ctrl-C ends)\n", ipv6 ? "[" : "",
                address.host.c_str(), ipv6 ? "]" : "", port, threads);
    std::fflush(stdout);
    if (!server.listen_after_bind())
        throw CCommandError(KErrorIo, "the server failed while listening");
    return 0;
}

} // namespace Galdrimon
