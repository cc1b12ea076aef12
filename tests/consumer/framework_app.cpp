// An application of the Galdrimon framework: opens a compiled map through one framework
// object, draws the whole map with a style sheet into a PNG file, finds an object by its
// name, makes a route by car and prints its directions, then drives along the route fix by
// fix and prints what the navigator says at each one.
//
//   framework_app map.qvf1 style-sheet.xml [picture.png]
#include "framework/Framework.h"

#include <cstdio>
#include <memory>
#include <vector>

using namespace Galdrimon;

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: framework_app map.qvf1 style-sheet.xml [picture.png]\n");
        return 15;
    }
    // The framework reports every failure as a result code; it throws none.
    TResult code;
    TFrameworkParam param;
    param.MapFileName = CString(argv[1]);
    param.StyleSheetFileName = CString(argv[2]);
    param.ViewWidth = 800;
    param.ViewHeight = 600;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    if (!framework)
    {
        std::fprintf(stderr, "error %u: %s\n", code.Code(), ErrorText(code).c_str());
        return 1;
    }
    const auto check = [](TResult result, const char* what) {
        if (result)
            std::fprintf(stderr, "%s: error %u: %s\n", what, result.Code(), ErrorText(result).c_str());
        return !result;
    };

    // Draw the whole map with the style sheet.
    if (!check(framework->ViewWholeMap(), "view") ||
        !check(framework->WriteMapImage(CString(argc > 3 ? argv[3] : "map.png"), KImageTypePng, false), "draw"))
        return 1;

    // Find objects by the start of their name, in every layer.
    CFramework::TFoundObjects found;
    if (!check(framework->FindText(found, 10, CString("Rath"), KStringMatchPrefix, CString(), CString()), "find"))
        return 1;
    for (const auto& object : found)
        std::printf("found: %s\n", CString(object->Label()).ToUtf8().c_str());

    // A route by car between two points given in degrees (longitude, latitude), with the
    // A* router over the table that skelbor stores by default; its directions in English.
    framework->SetRouterType(ERouterAStar);
    framework->SetLocale("en");
    const std::vector<double> xs{8.5312, 8.5362}, ys{47.3711, 47.3771};
    const TCoordSet ends(xs.data(), ys.data(), sizeof(double), xs.size());
    std::unique_ptr<CRoute> route = framework->CreateRoute(code, TRouteProfile(), ends, KCoordTypeDegrees);
    if (!route)
        return check(code, "route"), 1;
    std::printf("route: %.0f m, %.0f s\n%s\n", route->Distance(), route->Time(),
                framework->InstructionsAsText(*route).ToUtf8().c_str());
    if (!check(framework->WriteRoute(*route, CString("route.gpx"), KFileTypeGpx), "write route"))
        return 1;

    // Navigate: a fix at each point of the route's path, timed as a drive at 20 km/h, as a
    // position source would give them; after each, the navigator's state and the words of
    // its next instruction.
    if (!check(framework->UseRoute(*route, true), "navigate"))
        return 1;
    TNavigationData fix;
    fix.Validity = TNavigationData::KTimeValid | TNavigationData::KPositionValid;
    for (const auto& segment : route->Segments())
        for (size_t i = 0; i < segment->path.PointCount(); i++)
        {
            double longitude = segment->path.PointAt(i).x, latitude = segment->path.PointAt(i).y;
            framework->ConvertPoint(longitude, latitude, KCoordTypeMap, KCoordTypeDegrees);
            if (fix.Time > 0)
                fix.Time += framework->Distance(fix.Longitude, fix.Latitude, longitude, latitude, KCoordTypeDegrees) /
                            (20 / 3.6);
            else
                fix.Time = 1;
            fix.Longitude = longitude;
            fix.Latitude = latitude;
            if (!check(framework->Navigate(fix), "fix"))
                return 1;
            std::printf("fix at %.0f s: state %u, %.0f s to go: %s\n", fix.Time, unsigned(framework->NavigationState()),
                        framework->TimeToDestination(), framework->FirstTurn().text.ToUtf8().c_str());
        }
    return framework->NavigationState() == TNavigationState::Arrival ? 0 : 1;
}
