#include "compiler/AStarTableAhead.h"

#include "base/FileInputStream.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/AStarRouteTable.h"

#include <utility>

namespace Galdrimon
{

CAStarTableAhead::CAStarTableAhead(const std::string& fileName, const std::vector<CString>& routeLayers)
{
    try
    {
        auto stream = std::make_unique<CFileInputStream>(fileName, 65536, 4);
        m_database = std::make_unique<CType1MapDataBase>(*stream, -1);
        // Owned by the database, so that copies of it can read the roads on the thread pool.
        m_database->SetFileStream(std::move(stream));
        m_table = std::make_unique<CAStarRouteTable>(*m_database, routeLayers);
    }
    catch (...)
    {
        m_failure = std::current_exception();
    }
}

CAStarTableAhead::~CAStarTableAhead() = default;

const CAStarRouteTable& CAStarTableAhead::Table() const
{
    if (m_failure)
        std::rethrow_exception(m_failure);
    return *m_table;
}

} // namespace Galdrimon
