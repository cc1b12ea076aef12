// CMapService: the answers of `galdrimon serve` to its requests (see ServeRequest.h for what
// they take): PNG tiles, routes as GeoJSON or GPX, the ranked search and the address at a
// point as GeoJSON and JSON, and the web page's files.
//
// A framework is used by one thread at a time, so every worker of the server has its own
// framework copy (CFramework::Copy: its own engine, map view and cloned databases), made when
// the service is made; a handler uses the copy of the worker it runs on
// (CTimedHttpServer::WorkerIndex) and takes no lock. Tiles at twice the resolution come from a
// second copy per worker, made at that worker's first such tile.
//
// Tiles carry an entity tag made of the tile's address and the served data's tag, and
// Cache-Control; a request whose If-None-Match names the tag gets 304 without drawing. Every
// refused request gets its status with {"error":"..."}: 400 bad parameters, 404 an unknown
// path or a tile beyond the map's range, 405 a method other than GET or HEAD (with Allow),
// 404 a route or place that cannot be found, 500 a failure of the library.
#pragma once

#include "galdrimon/PageFiles.h"
#include "graphics/Bitmap.h"

#include <memory>
#include <string>
#include <vector>

namespace httplib
{
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace Galdrimon
{
class CFramework;
}

namespace Galdrimon::Program
{

class CMapService
{
public:
    /*
    A service over copies of the framework, one for each of the workers. dataTag stands for
    what the tiles are drawn from (the maps and the style): it goes into the tiles' entity
    tags. Throws CCommandError with the code of a copy that cannot be made.
    */
    CMapService(const CFramework& source, size_t workers, TPageFiles page, std::string dataTag);
    ~CMapService();
    CMapService(const CMapService&) = delete;
    CMapService& operator=(const CMapService&) = delete;

    // Registers the handlers, the 405 for other methods and the JSON bodies of errors.
    void Register(httplib::Server& server);

    // The seconds a browser may keep a tile before asking again.
    static constexpr int KTileMaxAge = 3600;

private:
    struct TWorker;
    TWorker& Worker();
    void AnswerTile(const httplib::Request& request, httplib::Response& response);
    void AnswerRoute(const httplib::Request& request, httplib::Response& response);
    void AnswerFind(const httplib::Request& request, httplib::Response& response);
    void AnswerAddress(const httplib::Request& request, httplib::Response& response);
    std::string TileTag(int32_t zoom, int32_t column, int32_t row, int32_t scale) const;

    std::vector<std::unique_ptr<TWorker>> m_workers;
    TPageFiles m_page;
    std::string m_dataTag;
};

} // namespace Galdrimon::Program
