// The framework's small reads and settings: values of the main map, style-sheet entries,
// drawing options, view values, navigator settings and the framework's own settings.
#include "framework/Framework.h"

#include "base/CaseConversion.h"
#include "draw/Map.h"
#include "framework/FrameworkNavigator.h"
#include "framework/navigator/Navigator.h"
#include "geometry/Projection.h"
#include "graphics/PerspectiveGraphicsContext.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapMetaData.h"
#include "routing/Route.h"

namespace Galdrimon
{

namespace
{

void SendLayerChange(CFramework& framework)
{
    framework.NotifyObservers([](MFrameworkObserver& observer) { observer.OnLayerChange(); });
}

} // namespace

// --- Maps ---

CString CFramework::Copyright() const
{
    return m_dataSet->MainMapDataBase().Copyright();
}

CString CFramework::DataSetName() const
{
    return m_map->MapDataBaseArray()->front()->DataSetName();
}

CString CFramework::Proj4Param() const
{
    const std::shared_ptr<CProjection>& projection = m_dataSet->MainMapDataBase().Projection();
    return projection ? projection->ProjectionString() : CString();
}

bool CFramework::MainMapHasRouteGradients() const
{
    // Only a compiled map has the header that records it.
    const std::unique_ptr<TMapMetaData> metaData = m_dataSet->MainMapDataBase().MetaData();
    return metaData && metaData->routeTableUsesHeights;
}

// --- Style and drawing ---

TStyleSheetData CFramework::StyleSheetData(size_t index) const
{
    const std::vector<TStyleSheetData>& sheets = m_map->StyleSheets();
    return index < sheets.size() ? sheets[index] : TStyleSheetData();
}

std::string CFramework::StyleSheetText(size_t index) const
{
    return StyleSheetData(index).Text();
}

const CVariableDictionary& CFramework::StyleVariables() const
{
    return m_map->Variables();
}

TBlendStyleSet CFramework::BlendStyleSet() const
{
    return m_map->BlendStyleSet();
}

void CFramework::SetCase(MString& text, TLetterCase letterCase) const
{
    Galdrimon::SetCase(text, letterCase, &m_engine->Engine()->TitleCaseWords());
}

void CFramework::SetHiddenLayers(const CMapDrawParam::TLayerNameSet& layers)
{
    m_drawParam->SetHiddenLayers(layers);
    m_drawn = 0;
    SendLayerChange(*this);
}

bool CFramework::DrawLegendSample(TResult& code, CGraphicsContext* context, int32_t type, const MString& layer,
                                  uint32_t integerAttribute, const MString& stringAttributes)
{
    bool drawn = false;
    code = CatchResult([&] {
        const CString attributes(stringAttributes);
        drawn = m_map->DrawLegendSample(*m_drawParam, context, type, layer, integerAttribute,
                                        attributes.Length() ? &attributes : nullptr);
    });
    return drawn && !code;
}

bool CFramework::SetDrawOption2(bool on)
{
    uint8_t& option = m_drawParam->options[KDrawOptionBackgroundInExtent];
    const bool previous = option != 0;
    if (previous != on)
    {
        option = on ? 1 : 0;
        m_drawn = 0;
    }
    return previous;
}

bool CFramework::SetDrawOption5(bool on)
{
    uint8_t& option = m_drawParam->options[KDrawOptionExtruded];
    const bool previous = option != 0;
    if (previous != on)
    {
        option = on ? 1 : 0;
        m_drawn = 0;
        SendLayerChange(*this);
    }
    return previous;
}

bool CFramework::SetDrawOption6(bool on)
{
    uint8_t& option = m_drawParam->options[KDrawOptionFramework];
    const bool previous = option != 0;
    option = on ? 1 : 0;
    return previous;
}

// --- View values ---

double CFramework::ScaleDenominator() const
{
    return m_map->ScaleDenominator();
}

TTransform CFramework::MapTransform() const
{
    return m_map->Transform().Forward();
}

double CFramework::PixelsToMeters(double pixels) const
{
    return pixels / m_map->Transform().PixelsPerUnit();
}

double CFramework::MetersToPixels(double metres) const
{
    return metres * m_map->Transform().PixelsPerUnit();
}

TTransform3D CFramework::PerspectiveTransform() const
{
    return m_perspectiveContext ? m_perspectiveContext->Transform().full : TTransform3D();
}

// --- Navigation settings ---

void CFramework::PushNavigatorParam()
{
    if (CNavigator* navigator = ExistingNavigator())
        navigator->SetParameters(m_navigatorParam);
}

void CFramework::SetNavigatorParam(const TNavigatorParam& param)
{
    m_navigatorParam = param;
    PushNavigatorParam();
}

void CFramework::SetMinimumFixDistance(int32_t metres)
{
    m_navigatorParam.MinimumFixDistance = metres;
    PushNavigatorParam();
}

void CFramework::SetRouteDistanceTolerance(int32_t metres)
{
    m_navigatorParam.RouteDistanceTolerance = metres;
    PushNavigatorParam();
}

void CFramework::SetRouteTimeTolerance(int32_t seconds)
{
    m_navigatorParam.RouteTimeTolerance = seconds;
    PushNavigatorParam();
}

void CFramework::SetAutoReRoute(bool on)
{
    m_navigatorParam.AutoReRoute = on;
    PushNavigatorParam();
}

bool CFramework::EnableNavigation(bool enable)
{
    const bool previous = m_navigatorParam.NavigationEnabled;
    m_navigatorParam.NavigationEnabled = enable;
    PushNavigatorParam();
    if (!enable)
        m_navigationState = TNavigationState{};
    return previous;
}

bool CFramework::Navigating() const
{
    const CNavigator* navigator = ExistingNavigator();
    return navigator && navigator->CurrentRoute() && m_navigatorParam.NavigationEnabled;
}

void CFramework::SetFollowOffset(double x, double y)
{
    if (x >= -0.5 && x <= 0.5 && y >= -0.5 && y <= 0.5)
        m_followOffset = TPointFP(x, y);
}

const TRouteProfile* CFramework::RouteProfile(size_t index) const
{
    return index < m_routeProfiles.size() ? &m_routeProfiles[index] : nullptr;
}

const TRouteProfile* CFramework::StoredRouteProfile(size_t index) const
{
    return index < m_storedRouteProfiles.size() ? &m_storedRouteProfiles[index] : nullptr;
}

CFramework::TFoundObjects CFramework::NearbyObjects() const
{
    TFoundObjects copies;
    const CNavigator* navigator = ExistingNavigator();
    if (!navigator)
        return copies;
    if (const std::shared_ptr<const TNearbyObjectList> objects = navigator->NearbyObjects())
        for (const auto& object : *objects)
        {
            // An object that cannot be copied is left out.
            TResult result;
            std::unique_ptr<CMapObject> copy = object->Copy(result);
            if (!result && copy)
                copies.push_back(std::move(copy));
        }
    return copies;
}

double CFramework::RemainingRouteDistance() const
{
    const CNavigator* navigator = ExistingNavigator();
    const CRoute* route = navigator ? navigator->CurrentRoute() : nullptr;
    return route ? route->Distance() - navigator->NearestRoutePoint().distance : 0;
}

int64_t CFramework::LastPathSearchResult() const
{
    const CNavigator* navigator = ExistingNavigator();
    return navigator ? navigator->LastPathSearchResult() : 0;
}

// --- The framework's own settings ---

bool CFramework::SetNoClip(bool noClip)
{
    const bool previous = m_noClip;
    m_noClip = noClip;
    return previous;
}

TResult CFramework::ConvertGeometry(TGeometry& geometry, int32_t coordType) const
{
    if (coordType == geometry.CoordType())
        return TResult();
    for (size_t i = 0; i < geometry.Contours().size(); i++)
        if (const TResult code = ConvertCoords(geometry.CoordSet(i), geometry.CoordType(), coordType))
            return code;
    return TResult();
}

} // namespace Galdrimon
