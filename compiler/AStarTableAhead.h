// The road graph of a map's A* route table, built from the map being written as soon as the
// sections its roads are read from are in the file (while the later sections are written on
// the thread pool), and kept until the table is appended.
#pragma once

#include "base/String.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CAStarRouteTable;
class CType1MapDataBase;

class CAStarTableAhead
{
public:
    // Builds the graph from the file of that name (UTF-8), whose header must give the
    // sections written so far (global information, layers, projection, strings); the route
    // layers are those of SplitRouteLayerNames. A failure is kept for Table.
    CAStarTableAhead(const std::string& fileName, const std::vector<CString>& routeLayers);
    ~CAStarTableAhead();
    CAStarTableAhead(const CAStarTableAhead&) = delete;
    CAStarTableAhead& operator=(const CAStarTableAhead&) = delete;

    // The table, or the build's failure thrown (6 when the map has no routable roads).
    const CAStarRouteTable& Table() const;

private:
    std::unique_ptr<CType1MapDataBase> m_database;
    // Reads the database: declared after it, so that it goes first.
    std::unique_ptr<CAStarRouteTable> m_table;
    std::exception_ptr m_failure;
};

} // namespace Galdrimon
