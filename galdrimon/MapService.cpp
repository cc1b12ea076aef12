/*
 * Answers a map server's HTTP requests from per-worker copies of one framework. The constructor
 * makes the copies and adds the map's description to the page files; Register then ties URL
 * patterns to the handlers. A request passes the method check, then its handler, which parses the
 * parameters, picks the copy belonging to the current thread, and draws or searches with it.
 * Failures travel as exceptions up to Guarded, which turns them into a status with a JSON body.
 * After construction the list of workers and the page map stay unchanged, so the threads share
 * them without a lock.
 */
#include "galdrimon/MapService.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "framework/Framework.h"
#include "galdrimon/CommandLine.h"
#include "galdrimon/MapSet.h"
#include "galdrimon/ServeRequest.h"
#include "galdrimon/ServeResults.h"
#include "galdrimon/TimedHttpServer.h"

#include <httplib.h>

#include <cstdio>
#include <new>

namespace Galdrimon::Program
{

namespace
{

constexpr int32_t KTileSize = 256;
constexpr char KJsonType[] = "application/json; charset=utf-8";

// The server closes the connection after a refused request (CTimedHttpServer), and says so.
void AnswerError(httplib::Response& response, int status, const std::string& message)
{
    response.status = status;
    response.set_header("Connection", "close");
    response.set_content(ErrorJson(message), KJsonType);
}

// A failure of the library as an answer: nothing found is 404, everything else 500.
void AnswerFailure(httplib::Response& response, TResult code)
{
    switch (code.Code())
    {
    case KErrorNotFound:
    case KErrorNoRoute:
    case KErrorNoRoadsNearStartOfRoute:
    case KErrorNoRoadsNearEndOfRoute:
    case KErrorRouteStartAndEndNotConnected:
        AnswerError(response, 404, ErrorText(code));
        break;
    default:
        AnswerError(response, 500, ErrorText(code));
    }
}

// Runs a handler, turning what it throws into the answer.
template <typename F>
void Guarded(httplib::Response& response, F&& answer)
{
    // The handlers throw library failures as plain TResult values, which need a clause of their
    // own. An exception of a type not listed here goes on to the server's exception handler, which
    // Register sets.
    try
    {
        answer();
    }
    catch (const CRequestError& error)
    {
        AnswerError(response, error.Status(), error.what());
    }
    catch (const TResult& code)
    {
        AnswerFailure(response, code);
    }
    catch (const CCommandError& error)
    {
        // The code alone decides here: a not-found code inside a command error gives 500, while
        // the same code thrown as a TResult gives 404.
        AnswerError(response, error.Code() == KErrorInvalidArgument ? 400 : 500, error.what());
    }
    catch (const std::bad_alloc&)
    {
        AnswerError(response, 503, "out of memory");
    }
}

// The short text of the statuses the library answers by itself.
const char* StatusText(int status)
{
    switch (status)
    {
    case 400: return "bad request";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 413: return "request too large";
    case 414: return "request target too long";
    case 416: return "range not satisfiable";
    case 431: return "request header fields too large";
    // An unlisted status is described by its class: 403 reads "bad request", 502 "internal error".
    default: return status < 500 ? "bad request" : "internal error";
    }
}

// FNV-1a, 64 bits: the tiles' entity tags need no strength against collisions made on purpose.
uint64_t Hash(const std::string& text)
{
    uint64_t hash = 0xcbf29ce484222325u;
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended before the
    // XOR. The product wraps modulo 2^64, as the hash intends.
    for (unsigned char c : text)
        hash = (hash ^ c) * 0x100000001b3u;
    return hash;
}

} // namespace

struct CMapService::TWorker
{
    std::unique_ptr<CFramework> framework;
    // The copy drawing at twice the resolution; made at the first @2x tile.
    std::unique_ptr<CFramework> retina;
    // Used again for tile after tile, so that drawing a tile makes no new pixel memory.
    CBitmap tile;
    CBitmap retinaTile;

    CFramework& Retina()
    {
        // Only the owning worker's thread gets here, so the check needs no lock. If the copy
        // fails, the pointer stays null and the worker's next @2x tile tries again.
        if (!retina)
        {
            TResult code;
            retina = framework->Copy(code, true);
            if (!retina)
                throw code;
            retina->SetTileMagnification(0);
            // Goes together with the doubled pixel size that AnswerTile asks for: 512 pixels at
            // twice the dpi cover the same ground as 256 at the normal one.
            retina->SetResolutionDpi(framework->ResolutionDpi() * 2);
        }
        return *retina;
    }
};

CMapService::CMapService(const CFramework& source, size_t workers, TPageFiles page, std::string dataTag) :
    m_page(std::move(page)), m_dataTag(std::move(dataTag))
{
    try
    {
        // Made once from the source framework, so that requests for it are answered from memory
        // like the page's files. It would replace a page file of the same path.
        m_page["/map.json"] = TPageFile{KJsonType, MapInfoJson(source)};
    }
    catch (const TResult& code)
    {
        ThrowIfFailed(code, "cannot find the extent of the maps");
    }
    // At least one worker is made, even when 0 are asked for.
    for (size_t i = 0; i < std::max<size_t>(workers, 1); i++)
    {
        auto worker = std::make_unique<TWorker>();
        TResult code;
        worker->framework = source.Copy(code, true);
        // A null copy that comes with a success code still has to throw, because ThrowIfFailed
        // lets success pass; hence the general error in its place.
        if (!worker->framework)
            ThrowIfFailed(code ? code : TResult(KErrorGeneral), "cannot copy the maps for a worker");
        // Each tile is drawn on its own: a worker gets tiles from all over the map, so a
        // block of neighbouring tiles drawn at once would mostly be drawn for one of them.
        worker->framework->SetTileMagnification(0);
        // The position in this list is the index that Worker() looks up, so the server must not
        // run more threads than there are copies here.
        m_workers.push_back(std::move(worker));
    }
}

// Defined here because the header only declares TWorker, and destroying the unique_ptrs needs the
// complete type.
CMapService::~CMapService() = default;

CMapService::TWorker& CMapService::Worker()
{
    const int index = CTimedHttpServer::WorkerIndex();
    // The sign is tested before the cast, which would turn -1 into a huge index. The throw reaches
    // Guarded and becomes a 500.
    if (index < 0 || size_t(index) >= m_workers.size())
        throw TResult(KErrorGeneral);
    return *m_workers[size_t(index)];
}

std::string CMapService::TileTag(int32_t zoom, int32_t column, int32_t row, int32_t scale) const
{
    char tag[40];
    // The quotes belong to the entity tag's syntax; with 16 hex digits and the final zero the text
    // takes 19 bytes. For data tag "abc", zoom 3, column 4, row 5 and scale 2 the hashed text is
    // "abc/3/4/5@2". The separators keep column 1, row 23 apart from column 12, row 3.
    std::snprintf(tag, sizeof tag, "\"%016llx\"",
                  static_cast<unsigned long long>(Hash(m_dataTag + "/" + std::to_string(zoom) + "/" +
                                                       std::to_string(column) + "/" + std::to_string(row) + "@" +
                                                       std::to_string(scale))));
    return tag;
}

void CMapService::AnswerTile(const httplib::Request& request, httplib::Response& response)
{
    // Match 0 is the whole path, so the parts start at 1. The third holds everything between the
    // last slash and ".png", including a scale suffix.
    const TTileRequest tile = ParseTileRequest(request.matches[1], request.matches[2], request.matches[3]);
    const std::string tag = TileTag(tile.zoom, tile.column, tile.row, tile.scale);
    // Both headers are set before the If-None-Match test, so that a 304 carries them too.
    response.set_header("ETag", tag);
    response.set_header("Cache-Control", "public, max-age=" + std::to_string(KTileMaxAge));
    if (request.has_header("If-None-Match") && IfNoneMatchHas(request.get_header_value("If-None-Match"), tag))
    {
        response.status = 304;
        return;
    }
    TWorker& worker = Worker();
    CFramework& framework = tile.scale == 2 ? worker.Retina() : *worker.framework;
    CBitmap& bitmap = tile.scale == 2 ? worker.retinaTile : worker.tile;
    if (const TResult code = framework.DrawTile(bitmap, KTileSize * tile.scale, tile.zoom, tile.column, tile.row))
    {
        // AnswerFailure would give 500 as well, but with the code's general text; this one tells
        // the user which projections work.
        if (code.Code() == KErrorUnimplemented)
            throw CRequestError(500, KNoWebTilesText);
        throw code;
    }
    CMemoryOutputStream png;
    TResult written;
    bitmap.WritePng(written, png, false);
    if (written)
        throw written;
    // The response takes its own copy of the bytes, so the local stream may go when the handler
    // returns.
    response.set_content(reinterpret_cast<const char*>(png.Data().data()), png.Data().size(), "image/png");
}

void CMapService::AnswerRoute(const httplib::Request& request, httplib::Response& response)
{
    const TRouteRequest route = ParseRouteRequest(request.params);
    CFramework& framework = *Worker().framework;
    std::string text;
    const char* type = nullptr;
    // Fills in the content type along with the text, because the request decides between GeoJSON
    // and GPX.
    ServeRoute(framework, route, text, type);
    response.set_content(text, type);
}

void CMapService::AnswerFind(const httplib::Request& request, httplib::Response& response)
{
    // Parsing comes first, so a bad request is refused before a framework is touched.
    const TPlaceSearch find = ParseFindRequest(request.params);
    response.set_content(ServeFind(*Worker().framework, find), "application/geo+json; charset=utf-8");
}

void CMapService::AnswerAddress(const httplib::Request& request, httplib::Response& response)
{
    const TLonLat point = ParseAddressRequest(request.params);
    response.set_content(ServeAddress(*Worker().framework, point), KJsonType);
}

void CMapService::Register(httplib::Server& server)
{
    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        // Unhandled passes the request on to the patterns below. The library serves HEAD through
        // the GET handlers, so none is registered for it.
        if (request.method == "GET" || request.method == "HEAD")
            return httplib::Server::HandlerResponse::Unhandled;
        response.set_header("Allow", "GET, HEAD");
        // The method's name comes from the client, so at most 16 characters of it are repeated.
        AnswerError(response, 405, "method " + request.method.substr(0, 16) + " not allowed");
        return httplib::Server::HandlerResponse::Handled;
    });
    // The library tries patterns in the order they were registered, so the catch-all for the page
    // must stay last; ahead of the others it would answer "/route" with 404. The handlers keep
    // this pointer, so the service must outlive the server's use of them.
    server.Get(R"(/tiles/([^/]+)/([^/]+)/([^/]+)\.png)", [this](const httplib::Request& request, httplib::Response& response) {
        Guarded(response, [&] { AnswerTile(request, response); });
    });
    server.Get("/route", [this](const httplib::Request& request, httplib::Response& response) {
        Guarded(response, [&] { AnswerRoute(request, response); });
    });
    server.Get("/find", [this](const httplib::Request& request, httplib::Response& response) {
        Guarded(response, [&] { AnswerFind(request, response); });
    });
    server.Get("/address", [this](const httplib::Request& request, httplib::Response& response) {
        Guarded(response, [&] { AnswerAddress(request, response); });
    });
    // The page's files, from memory: only the paths of the list answer.
    server.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        const auto file = m_page.find(request.path);
        if (file == m_page.end())
            return AnswerError(response, 404, "no such page");
        response.set_header("Cache-Control", "no-cache");
        response.set_content(file->second.content, file->second.contentType.c_str());
    });
    // Errors the library answers by itself (a request it cannot read, a path no handler
    // takes) get a JSON body too.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& response) {
            // The library also calls this for errors the handlers answered themselves; their body
            // is already filled and must not be replaced by the general text.
            if (response.body.empty())
                AnswerError(response, response.status, StatusText(response.status));
            return httplib::Server::HandlerResponse::Handled;
        }));
    // Reached by what Guarded does not catch, such as a standard exception other than bad_alloc.
    // The client learns nothing of its text.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        AnswerError(response, 500, "internal error");
    });
}

} // namespace Galdrimon::Program
