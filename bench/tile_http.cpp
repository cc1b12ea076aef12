// Serves the tiles of a compiled map over HTTP on the loopback address, drawn with
// draw_bench's test style through the tile server, with labels in DejaVu Sans as draw_bench
// draws them (found through fontconfig): each tile is draw_bench's -tile picture byte for
// byte. A measuring and checking tool, not installed.
//
//   tile_http [-magnification=M] -requests=N map.qvf1
//
// Binds 127.0.0.1 only, on a port the system chooses, and first prints
// "http://127.0.0.1:PORT/". Answers one request at a time:
//   GET /Z/X/Y.png        the web-Mercator tile Z/X/Y, 256 pixels square, as PNG
//   GET /q/QUADKEY.png    the tile the quadkey names
// A request head over 8 KB gets 431, a path of another form 400, a tile outside the tiling
// 404, a method other than GET 405, a drawing failure 500. After N requests (answered or
// not) it exits with status 0. Bad options or a map that cannot be opened give the result
// code with "error: <text>" on standard error; without DejaVu Sans it exits with 1.
#include "DejaVuSans.h"
#include "TestMapStyle.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "draw/Engine.h"
#include "draw/Map.h"
#include "draw/TileServer.h"
#include "mapdata/Type1MapDataBase.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Galdrimon;

namespace
{

constexpr size_t KMaximumHead = 8192;

[[noreturn]] void Fail(uint32_t code, const std::string& text)
{
    std::fprintf(stderr, "error: %s\n", text.c_str());
    std::exit(int(code));
}

int64_t WholeNumber(const std::string& option, const std::string& text, int64_t low, int64_t high)
{
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || errno != 0 || value < low || value > high)
        Fail(KErrorInvalidArgument, "bad value for " + option + ": '" + text + "'");
    return value;
}

void SendAll(int socket, const void* data, size_t length)
{
    const char* p = static_cast<const char*>(data);
    while (length > 0)
    {
        const ssize_t sent = send(socket, p, length, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        p += sent;
        length -= size_t(sent);
    }
}

void Respond(int socket, int status, const char* reason, const std::string& type, const void* body, size_t length)
{
    const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
                             "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    SendAll(socket, head.data(), head.size());
    if (length)
        SendAll(socket, body, length);
}

void RespondText(int socket, int status, const char* reason)
{
    const std::string body = std::to_string(status) + " " + reason + "\n";
    Respond(socket, status, reason, "text/plain", body.data(), body.size());
}

// Reads the request head (up to the empty line); false when it grows beyond the limit or
// the connection ends first.
bool ReadHead(int socket, std::string& head, bool& tooLarge)
{
    char buffer[1024];
    tooLarge = false;
    while (head.find("\r\n\r\n") == std::string::npos)
    {
        const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        head.append(buffer, size_t(got));
        if (head.size() > KMaximumHead && head.find("\r\n\r\n") == std::string::npos)
        {
            tooLarge = true;
            return false;
        }
    }
    if (head.find("\r\n\r\n") + 4 > KMaximumHead)
    {
        tooLarge = true;
        return false;
    }
    return true;
}

// Digits only, within the 32-bit range.
bool ParseIndex(const std::string& text, int32_t& value)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long long v = std::stoll(text);
    if (v > INT32_MAX)
        return false;
    value = int32_t(v);
    return true;
}

void Serve(int client, CTileServer& server)
{
    std::string head;
    bool tooLarge = false;
    if (!ReadHead(client, head, tooLarge))
    {
        if (tooLarge)
            RespondText(client, 431, "Request Header Fields Too Large");
        return;
    }
    const size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const size_t space1 = line.find(' ');
    const size_t space2 = space1 == std::string::npos ? std::string::npos : line.find(' ', space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos)
    {
        RespondText(client, 400, "Bad Request");
        return;
    }
    const std::string method = line.substr(0, space1);
    const std::string path = line.substr(space1 + 1, space2 - space1 - 1);
    if (method != "GET")
    {
        RespondText(client, 405, "Method Not Allowed");
        return;
    }
    // /Z/X/Y.png or /q/QUADKEY.png.
    const std::string suffix = ".png";
    if (path.size() < 2 || path[0] != '/' || path.size() <= suffix.size() ||
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
    {
        RespondText(client, 400, "Bad Request");
        return;
    }
    const std::string inner = path.substr(1, path.size() - 1 - suffix.size());
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t slash = inner.find('/', start);
        parts.push_back(inner.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    try
    {
        CBitmap tile;
        int32_t z = 0, x = 0, y = 0;
        if (parts.size() == 2 && parts[0] == "q" && parts[1].find_first_not_of("0123456789") == std::string::npos)
            tile = server.DrawTileByQuadKey(parts[1]);
        else if (parts.size() == 3 && ParseIndex(parts[0], z) && ParseIndex(parts[1], x) && ParseIndex(parts[2], y))
            tile = server.DrawTile(z, x, y);
        else
        {
            RespondText(client, 400, "Bad Request");
            return;
        }
        CMemoryOutputStream png;
        TResult result;
        tile.WritePng(result, png, false);
        if (result)
            throw result;
        Respond(client, 200, "OK", "image/png", png.Data().data(), png.Data().size());
    }
    catch (const TResult& result)
    {
        if (result.Code() == KErrorInvalidArgument)
            RespondText(client, 404, "Not Found");
        else
            RespondText(client, 500, "Internal Server Error");
    }
}

} // namespace

int main(int argc, char** argv)
{
    int32_t magnification = 0;
    int64_t requests = -1;
    std::string mapFile;
    for (int i = 1; i < argc; i++)
    {
        const std::string arg = argv[i];
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : arg.substr(equals + 1);
        if (!arg.empty() && arg[0] != '-' && mapFile.empty())
            mapFile = arg;
        else if (name == "-magnification" && equals != std::string::npos)
            magnification = int32_t(WholeNumber(name, value, 0, 2));
        else if (name == "-requests" && equals != std::string::npos)
            requests = WholeNumber(name, value, 1, 1000000000);
        else
            Fail(KErrorInvalidArgument, "unknown option '" + arg + "'");
    }
    if (mapFile.empty() || requests < 1)
        Fail(KErrorInvalidArgument, "usage: tile_http [-magnification=M] -requests=N map.qvf1");

    std::unique_ptr<CTileServer> server;
    try
    {
        auto engine = CEngine::CreateShared();
        engine->AddMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
        std::shared_ptr<CMapDataBase> database = engine->OpenMapDataBase(CString(mapFile));
        // The typefaces of draw_bench: labels cannot be drawn without them.
        if (!Bench::LoadDejaVuSans(*engine))
            Fail(KErrorGeneral, "DejaVu Sans not found through fontconfig");
        auto map = std::make_shared<CMap>(engine, std::vector<std::shared_ptr<CMapDataBase>>{database}, 256, 256);
        Test::UseTestMapStyle(*map);
        server = std::make_unique<CTileServer>(map, nullptr, 256, magnification);
    }
    catch (const TResult& result)
    {
        Fail(result.Code(), ErrorText(result.Code()));
    }

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        Fail(KErrorGeneral, std::string("cannot make a socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        Fail(KErrorGeneral, std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
    std::printf("http://127.0.0.1:%u/\n", unsigned(ntohs(address.sin_port)));
    std::fflush(stdout);

    for (int64_t served = 0; served < requests;)
    {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0)
        {
            if (errno == EINTR)
                continue;
            Fail(KErrorGeneral, std::string("accept failed: ") + std::strerror(errno));
        }
        // A client that stops sending does not hold the server for ever.
        timeval timeout{10, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        Serve(client, *server);
        shutdown(client, SHUT_WR);
        close(client);
        served++;
    }
    close(listener);
    return 0;
}
