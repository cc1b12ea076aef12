// The framework's creation, copies, the legend framework, destruction and observers.
#include "framework/Framework.h"

#include "draw/Map.h"
#include "framework/FrameworkWorker.h"
#include "geometry/Outline.h"
#include "geometry/Projection.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/PerspectiveGraphicsContext.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MemoryMapDataBase.h"

#include <algorithm>

namespace Galdrimon
{

namespace
{

// The corner of the square polygon of the legend framework's map, in map units.
constexpr int32_t KLegendMapCorner = 320000000;

} // namespace

// Construct reports failure by throwing; CatchResult turns that into the code, and the half-built
// framework is destroyed, so the caller gets either a complete framework or null with a non-zero
// code.
std::unique_ptr<CFramework> CFramework::Create(TResult& code, const TFrameworkParam& param)
{
    std::unique_ptr<CFramework> framework;
    code = CatchResult([&] {
        framework.reset(new CFramework);
        framework->Construct(param);
    });
    if (code)
        framework.reset();
    return framework;
}

// Packs the arguments into a parameter block for the general Create. A null key leaves the block's
// default encryption key in place.
std::unique_ptr<CFramework> CFramework::Create(TResult& code, const MString& mapFileName,
                                               const MString& styleSheetFileName, const MString& fontFileName,
                                               int32_t width, int32_t height, const std::string* key)
{
    TFrameworkParam param;
    param.MapFileName = mapFileName;
    param.StyleSheetFileName = styleSheetFileName;
    param.FontFileName = fontFileName;
    param.ViewWidth = width;
    param.ViewHeight = height;
    if (key)
        param.EncryptionKey = *key;
    return Create(code, param);
}

// Takes shared ownership of an engine and a data set that already exist, so Construct neither
// loads a font nor opens a map file.
std::unique_ptr<CFramework> CFramework::Create(TResult& code, std::shared_ptr<CFrameworkEngine> engine,
                                               std::shared_ptr<CFrameworkMapDataSet> dataSet,
                                               const MString& styleSheetFileName, int32_t width, int32_t height,
                                               const std::string* key)
{
    TFrameworkParam param;
    param.Engine = std::move(engine);
    param.MapDataSet = std::move(dataSet);
    param.StyleSheetFileName = styleSheetFileName;
    param.ViewWidth = width;
    param.ViewHeight = height;
    if (key)
        param.EncryptionKey = *key;
    return Create(code, param);
}

// Builds the parts in order of dependence: engine, data set opened with that engine, map view over
// the data set, style, then the drawing contexts. An engine or data set that is passed in takes
// precedence over the font or map file name. Any failure leaves by throwing, so call it through
// CatchResult as Create does.
void CFramework::Construct(const TFrameworkParam& param)
{
    // Without a data set there is nothing to make a map view over.
    if (!param.MapDataSet && param.MapFileName.Length() == 0)
        throw TResult(KErrorInvalidArgument);

    TResult code;
    if (param.Engine)
        m_engine = param.Engine;
    else if (!(m_engine = CreateFrameworkEngineForFont(code, param.FontFileName, param.FileBufferSize,
                                                       param.FileBufferCount, param.MapCacheSize)))
        throw code;

    m_noClip = param.NoClip;

    if (param.MapDataSet)
        m_dataSet = param.MapDataSet;
    else if (!(m_dataSet = OpenFrameworkMapDataSet(code, m_engine, param.MapFileName, param.EncryptionKey,
                                                   param.NoClip)))
        throw code;

    m_map = m_dataSet->CreateMap(param.ViewWidth, param.ViewHeight);
    m_drawParam = std::make_shared<CMapDrawParam>();

    // The file name wins over the text when both are given; the text is used only when the name is
    // empty. A framework without either is refused.
    if (param.StyleSheetFileName.Length() > 0)
        code = SetStyleSheet(param.StyleSheetFileName, 0);
    else if (!param.StyleSheetText.empty())
        code = SetStyleSheetText(param.StyleSheetText.data(), param.StyleSheetText.size(), 0);
    else
        code = KErrorInvalidArgument;
    if (code)
        throw code;

    // The drawing resources come from the data set's engine, the one behind the map view, because
    // the parameters allow the engine and the data set to be given separately.
    m_bitmapContext = std::make_shared<C32BitColorBitmapGraphicsContext>(
        CEngine::DrawingResources(m_dataSet->Engine()->Engine()), param.ViewWidth, param.ViewHeight);
    m_routeProfiles.emplace_back(TRouteProfile::KCar);
    ReadStoredRouteProfiles();
    // Needs the bitmap context, which it draws into, so it is made after it.
    m_perspectiveContext = MakePerspectiveContext(*m_bitmapContext);
}

CFramework::~CFramework()
{
    // The workers join their threads before anything they were copied from goes.
    m_routeWorker.reset();
    m_findWorker.reset();
    // The perspective context draws into the bitmap context: it goes first.
    m_perspectiveContext.reset();
}

// Clones the engine and the data set for it, creates a framework of the same view size over them,
// then carries over the settings that Create does not take. If a step fails the result is null and
// the code tells why; this framework is not changed.
std::unique_ptr<CFramework> CFramework::Copy(TResult& code, bool cloneFlag) const
{
    std::unique_ptr<CFramework> copy;
    std::shared_ptr<CFrameworkEngine> engine = m_engine->Clone(code);
    if (!engine)
        return nullptr;
    std::shared_ptr<CFrameworkMapDataSet> dataSet = m_dataSet->CloneForEngine(code, engine, cloneFlag);
    if (!dataSet)
        return nullptr;

    TFrameworkParam param;
    // The first sheet only satisfies Construct, which needs a style; the whole list replaces it at
    // the end. front() requires the map to have at least one sheet.
    const TStyleSheetData& first = m_map->StyleSheets().front();
    param.StyleSheetFileName = CString(first.FileName());
    param.StyleSheetText = first.Text();
    param.ViewWidth = m_map->Width();
    param.ViewHeight = m_map->Height();
    param.Engine = std::move(engine);
    param.MapDataSet = std::move(dataSet);
    copy = Create(code, param);
    if (!copy)
        return nullptr;

    code = CatchResult([&] {
        // The copy numbers the maps after its main map afresh, with its own default writable
        // map second: a hidden map stays hidden under the handle its clone has in the copy.
        copy->m_drawParam = std::make_shared<CMapDrawParam>(*m_drawParam);
        // The copied parameters hide maps by this framework's handles, which may mean other maps
        // in the copy, so everything is shown before the hidden ones are marked again.
        copy->m_drawParam->ShowAllMaps();
        for (int32_t i = 0; i < MapCount(); i++)
        {
            // Main map 0 stays 0, and later maps move up by one past the copy's own writable map:
            // maps 0, 1, 2 here are 0, 2, 3 in the copy. The bounds check below skips a map that
            // has no counterpart there.
            const int32_t cloneIndex = i == 0 ? 0 : i + 1;
            if (cloneIndex < copy->MapCount() && !m_drawParam->MapShown(MapHandle(i)))
                copy->m_drawParam->HideMap(copy->MapHandle(cloneIndex));
        }
        copy->m_perspective = m_perspective;
        copy->m_perspectiveParam = m_perspectiveParam;
        // Create made a perspective context before the two settings above were copied, so it is
        // made again now, over the copy's own bitmap context.
        copy->m_perspectiveContext = copy->MakePerspectiveContext(*copy->m_bitmapContext);
        copy->m_useStoredRouteData = m_useStoredRouteData;
        // Only this flag is carried over; the navigator itself, its state and the stored turns are
        // not.
        copy->m_navigatorParam.NavigationEnabled = m_navigatorParam.NavigationEnabled;
        copy->m_followOffset = m_followOffset;
        copy->m_followMode = m_followMode;
        copy->m_map->SetPointsPerPixel(m_map->PointsPerPixel());
        copy->m_locale = m_locale;
        *copy->m_legendLocale = m_locale;
        copy->m_noClip = m_noClip;
        copy->m_map->ShareNoticeManager(*m_map);
        copy->m_map->ShareIconList(*m_map);
        copy->m_routeProfiles = m_routeProfiles;
        const TBlendStyleSet blendStyles = m_map->BlendStyleSet();
        // A failed style is thrown so that CatchResult records it and the copy is dropped below,
        // rather than returned with only its first sheet.
        if (const TResult styled = copy->SetStyleSheetsAndVariables(m_map->StyleSheets(), nullptr, &blendStyles))
            throw styled;
    });
    if (code)
        copy.reset();
    return copy;
}

// Makes a small framework over an in-memory map holding a single square, since Construct cannot
// work without a data set. It starts with the first style sheet of this framework's map and the
// default view size. Returns null with the code set on failure.
std::unique_ptr<CFramework> CFramework::CreateLegendFramework(TResult& code) const
{
    // The legend draws on the owner's thread with the owner's fonts: it shares the engine.
    const std::shared_ptr<CFrameworkEngine>& engine = m_engine;
    std::unique_ptr<CMemoryMapDataBase> database;
    code = CatchResult([&] {
        TMapDataBaseParam param;
        param.pointFormat = KPointFormat32ndMapUnits;
        param.xAxisRight = true;
        param.yAxisUp = true;
        param.projection = CString(KDefaultWebMercatorParameters);
        database = std::make_unique<CMemoryMapDataBase>(param);
        const COutline square(TRect(-KLegendMapCorner, -KLegendMapCorner, KLegendMapCorner, KLegendMapCorner));
        uint64_t id = 0;
        database->InsertObject(2, CString("_dummy"), square, CString(), 0, id, false);
    });
    if (code)
        return nullptr;

    // Ownership of the database passes to the data set here; the local pointer is empty
    // afterwards.
    std::shared_ptr<CFrameworkMapDataSet> dataSet = CreateFrameworkMapDataSet(code, engine, std::move(database));
    if (!dataSet)
        return nullptr;

    TFrameworkParam param;
    const TStyleSheetData& first = m_map->StyleSheets().front();
    param.StyleSheetFileName = CString(first.FileName());
    param.StyleSheetText = first.Text();
    param.Engine = engine;
    param.MapDataSet = std::move(dataSet);
    std::unique_ptr<CFramework> legend = Create(code, param);
    if (!legend)
        return nullptr;
    // The owner's resolution; the legend's own picture shows no notices.
    code = CatchResult([&] {
        legend->m_map->SetPointsPerPixel(m_map->PointsPerPixel());
        legend->m_map->EnableAllNotices(false);
    });
    if (code)
        legend.reset();
    return legend;
}

// --- Observers ---

void CFramework::RemoveExpiredObservers()
{
    std::erase_if(m_observers, [](const std::weak_ptr<MFrameworkObserver>& entry) { return entry.expired(); });
}

// Keeps only a weak reference, so being registered does not keep an observer alive. An expired
// observer is ignored, and one already in the list is not added twice, so it hears each broadcast
// once.
void CFramework::AddObserver(const std::weak_ptr<MFrameworkObserver>& observer)
{
    RemoveExpiredObservers();
    const std::shared_ptr<MFrameworkObserver> added = observer.lock();
    if (!added)
        return;
    for (const auto& entry : m_observers)
        if (entry.lock() == added)
            return;
    m_observers.push_back(observer);
}

// Does nothing for an observer that has already expired; its entry goes at the next purge.
void CFramework::RemoveObserver(const std::weak_ptr<MFrameworkObserver>& observer)
{
    const std::shared_ptr<MFrameworkObserver> removed = observer.lock();
    if (!removed)
        return;
    std::erase_if(m_observers, [&](const std::weak_ptr<MFrameworkObserver>& entry) {
        // An entry whose observer is gone locks to null and is erased along with the one asked
        // for.
        const std::shared_ptr<MFrameworkObserver> live = entry.lock();
        return !live || live == removed;
    });
}

// Calls the observers in the order they were added. An observer removed by an earlier one during
// the same broadcast is still called if it is alive, and an exception from a notification ends the
// broadcast for the rest.
void CFramework::NotifyObservers(const std::function<void(MFrameworkObserver&)>& notification)
{
    // The list is walked on a copy, so that an observer may add or remove observers (the
    // change then applies from the next broadcast).
    const std::vector<std::weak_ptr<MFrameworkObserver>> observers = m_observers;
    bool expired = false;
    for (const auto& entry : observers)
    {
        // The lock holds the observer for the length of the call, so it cannot be destroyed while
        // it is being notified.
        if (const std::shared_ptr<MFrameworkObserver> observer = entry.lock())
            notification(*observer);
        else
            expired = true;
    }
    // The walk saw only the copy, so the purge runs on the member list afterwards.
    if (expired)
        RemoveExpiredObservers();
}

void CFramework::OnRoute(const CRoute* route)
{
    NotifyObservers([route](MFrameworkObserver& observer) { observer.OnRoute(route); });
}

// Keeps copies of the turns and hands observers pointers to these members. A missing turn
// therefore reaches them as a default-constructed one, not as null, and the pointed-to values
// change with the next call or when the navigator is dropped.
void CFramework::OnTurns(const TTurnInstruction& first, const TTurnInstruction* second,
                         const TTurnInstruction* continuation)
{
    m_firstTurn = first;
    m_secondTurn = second ? *second : TTurnInstruction();
    m_continuationTurn = continuation ? *continuation : TTurnInstruction();
    NotifyObservers([this](MFrameworkObserver& observer) {
        observer.OnTurns(m_firstTurn, &m_secondTurn, &m_continuationTurn);
    });
}

void CFramework::OnState(TNavigationState state)
{
    // Stored before anything is called, so code reached from here already finds the new state. The
    // route is displayed before the broadcast, and its result is ignored so that observers are
    // told even if displaying fails.
    m_navigationState = state;
    // A new route made while navigating replaces the route objects on the map.
    if (state == TNavigationState::NewRoute)
        (void)DisplayRoute(true);
    NotifyObservers([state](MFrameworkObserver& observer) { observer.OnState(state); });
}

// Returns all navigation fields to their initial values along with the navigator, so no turn or
// state of the old route remains. Observers are not notified from here.
void CFramework::DropNavigator()
{
    // The navigator's router holds the databases of the maps it was made for: a change of
    // maps drops it (a creation still running is parked, not waited for).
    m_navigator.reset();
    m_firstTurn = TTurnInstruction();
    m_secondTurn = TTurnInstruction();
    m_continuationTurn = TTurnInstruction();
    m_navigatorParam.NavigationEnabled = false;
    m_navigationState = TNavigationState{};
}

} // namespace Galdrimon
