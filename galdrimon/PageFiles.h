// The files of the web page that `galdrimon serve` answers: the page itself (index.html, its
// script and style), found in the page folder installed with the program, and Leaflet with its
// images from Debian's libjs-leaflet. They are read once, when the server starts, from a fixed
// list, and answered from memory: no request path ever reaches the file system.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Galdrimon::Program
{

struct TPageFile
{
    std::string contentType;
    std::string content;
};

// Request path ("/", "/galdrimon.js", "/leaflet/leaflet.js" ...) to file.
using TPageFiles = std::map<std::string, TPageFile>;

/*
The folder of the page's own files: <prefix>/share/galdrimon/web for <prefix>/bin/galdrimon,
else the galdrimon/web folder of the source tree the program was built from. Empty when
neither holds index.html.
*/
std::string PageFolder();

// The folder of Leaflet's files (leaflet.js, leaflet.css and images/).
std::string LeafletFolder();

/*
Reads the page's files from the two folders. Throws CCommandError with code 6 (not found)
naming the first file that cannot be read.
*/
TPageFiles ReadPageFiles(const std::string& pageFolder, const std::string& leafletFolder);

} // namespace Galdrimon::Program
