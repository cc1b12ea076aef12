// Routino's library in the same process, as the peer the routers' benchmarks time: its
// database, the motorcar profile and English texts; waypoints and quickest routes.
#pragma once

#include "BenchTiming.h"

#include <routino.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Galdrimon
{

class CRoutino
{
public:
    explicit CRoutino(const std::string& folder)
    {
        if (Routino_CheckAPIVersion() != ROUTINO_ERROR_NONE)
            throw std::runtime_error("routino's library does not match its header");
        const auto began = std::chrono::steady_clock::now();
        m_database = Routino_LoadDatabase(folder.c_str(), nullptr);
        m_loadMicroseconds = Microseconds(began);
        if (!m_database || Routino_ParseXMLProfiles("/usr/share/routino/profiles.xml") ||
            Routino_ParseXMLTranslations("/usr/share/routino/translations.xml"))
            throw std::runtime_error("cannot load routino's database, profiles or translations");
        m_profile = Routino_GetProfile("motorcar");
        m_translation = Routino_GetTranslation("en");
        if (!m_profile || !m_translation || Routino_ValidateProfile(m_database, m_profile))
            throw std::runtime_error("routino's motorcar profile does not fit its database");
    }
    ~CRoutino()
    {
        Routino_FreeXMLTranslations();
        Routino_FreeXMLProfiles();
        if (m_database)
            Routino_UnloadDatabase(m_database);
    }
    CRoutino(const CRoutino&) = delete;
    CRoutino& operator=(const CRoutino&) = delete;

    // The waypoint nearest to the point (degrees), or null; the caller frees it.
    Routino_Waypoint* Waypoint(double lon, double lat) { return Routino_FindWaypoint(m_database, m_profile, lat, lon); }
    // Whether a route was found; the waypoints stay the caller's.
    bool Route(Routino_Waypoint* a, Routino_Waypoint* b)
    {
        Routino_Waypoint* points[2] = {a, b};
        Routino_Output* route = Routino_CalculateRoute(m_database, m_profile, m_translation, points, 2,
                                                       ROUTINO_ROUTE_QUICKEST | ROUTINO_ROUTE_LIST_TEXT_ALL, nullptr);
        if (!route)
            return false;
        Routino_DeleteRoute(route);
        return true;
    }
    // A route between two points (degrees): two waypoint searches and the route calculation.
    bool Route(double x0, double y0, double x1, double y1)
    {
        Routino_Waypoint* a = Waypoint(x0, y0);
        Routino_Waypoint* b = Waypoint(x1, y1);
        const bool found = a && b && Route(a, b);
        std::free(a);
        std::free(b);
        return found;
    }
    // The points (degrees: longitude, latitude) of the quickest route between two points
    // (degrees), as its GPX track lists them; empty when there is none.
    std::vector<std::pair<double, double>> Track(double x0, double y0, double x1, double y1)
    {
        std::vector<std::pair<double, double>> points;
        Routino_Waypoint* a = Waypoint(x0, y0);
        Routino_Waypoint* b = Waypoint(x1, y1);
        if (a && b)
        {
            Routino_Waypoint* ends[2] = {a, b};
            if (Routino_Output* route =
                    Routino_CalculateRoute(m_database, m_profile, m_translation, ends, 2,
                                           ROUTINO_ROUTE_QUICKEST | ROUTINO_ROUTE_LIST_TEXT_ALL, nullptr))
            {
                constexpr double KDegrees = 57.29577951308232;
                for (const Routino_Output* p = route; p; p = p->next)
                    points.emplace_back(double(p->lon) * KDegrees, double(p->lat) * KDegrees);
                Routino_DeleteRoute(route);
            }
        }
        std::free(a);
        std::free(b);
        return points;
    }
    // How long loading the database took.
    double LoadMicroseconds() const { return m_loadMicroseconds; }

private:
    Routino_Database* m_database = nullptr;
    Routino_Profile* m_profile = nullptr;
    Routino_Translation* m_translation = nullptr;
    double m_loadMicroseconds = 0;
};

} // namespace Galdrimon
