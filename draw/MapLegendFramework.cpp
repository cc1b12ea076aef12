// The legend framework over a map view: a second CMap on the main view's engine and style
// sheets, drawing the samples put into an in-memory map of its own.
#include "draw/LegendFramework.h"

#include "base/Result.h"
#include "draw/Map.h"
#include "draw/MapDrawParam.h"
#include "geometry/Contour.h"
#include "geometry/Projection.h"
#include "mapdata/MemoryMapDataBase.h"

#include <cmath>

namespace Galdrimon
{

namespace
{

// Keeps a private map view and the in-memory database it draws, so that legend samples go through
// the same drawing code as a map. Samples are inserted at display positions, turned into map units
// by the private view, and turned back when Draw runs. The view should therefore have its size and
// scale before samples go in. Sheets, variables, draw options and the locale source are held here
// as well, because Clone builds its copy from them.
class CMapLegendFramework : public MLegendFramework
{
public:
    CMapLegendFramework(const std::shared_ptr<CEngine>& engine, std::shared_ptr<CProjection> projection,
                        const std::vector<TStyleSheetData>& sheets, const CVariableDictionary& variables,
                        const TStyleSheetHandlerFactory& factory, double pointsPerPixel)
    {
        m_database = std::make_shared<CMemoryMapDataBase>();
        m_database->SetProjection(std::move(projection));
        m_database->SetExtent(TRect(-1000000, -1000000, 1000000, 1000000));
        // The view shares ownership of the database, so objects inserted through m_database are
        // what it draws. It is 1 by 1 pixel until Resize is called.
        m_map = std::make_unique<CMap>(engine, std::vector<std::shared_ptr<CMapDataBase>>{m_database}, 1, 1);
        m_map->SetPointsPerPixel(pointsPerPixel);
        m_map->UpdateScale();
        // The handler factory has to be in place before ApplySheets, the last step, hands the
        // sheets to the map.
        m_map->SetStyleSheetHandlerFactory(factory);
        m_sheets = sheets;
        m_variables = variables;
        m_param.options[KDrawOptionBackground] = 0;
        ApplySheets();
    }

    std::unique_ptr<MLegendFramework> Clone() const override
    {
        // The copy gets a new, empty database and a 1 by 1 view; samples, size and scale are for
        // its user to set. Options and locale source are not constructor arguments, so they are
        // copied afterwards.
        auto copy = std::make_unique<CMapLegendFramework>(m_map->Engine(), m_database->Projection(), m_sheets,
                                                          m_variables, m_map->StyleSheetHandlerFactory(),
                                                          m_map->PointsPerPixel());
        copy->m_param = m_param;
        copy->m_locale = m_locale;
        return copy;
    }
    const std::shared_ptr<CEngine>& Engine() const override { return m_map->Engine(); }
    // A point is 1/72 inch, so this is pixels per inch: 0.75 points per pixel gives 72 / 0.75 =
    // 96.
    double Resolution() const override { return 72 / m_map->PointsPerPixel(); }
    std::string Locale() const override { return m_locale ? m_locale() : std::string(); }
    void SetLocaleSource(std::function<std::string()> locale) { m_locale = std::move(locale); }
    void SetBlendStyleSet(const TBlendStyleSet& set) override { m_map->SetBlendStyleSet(set); }
    void SetDrawOption(size_t index, uint8_t value) override
    {
        if (index < KDrawOptionCount)
            m_param.options[index] = value;
    }
    void DeleteAllObjects() override { m_database->Clear(); }
    void Resize(int32_t width, int32_t height) override { m_map->Resize(width, height); }
    void SetScaleDenominator(double scale) override { m_map->SetScaleDenominator(scale); }
    bool CanDrawSample(int32_t type, const MString& layer, uint32_t integerAttribute,
                       const MString& stringAttributes) override
    {
        // The null context makes DrawLegendSample stop once it has found a style, so nothing is
        // drawn. Empty attributes are passed as null, meaning none.
        const CString attributes(stringAttributes);
        return m_map->DrawLegendSample(m_param, nullptr, type, layer, integerAttribute,
                                       attributes.Length() ? &attributes : nullptr);
    }
    void InsertSample(int32_t type, const MString& layer, uint32_t integerAttribute, const MString& stringAttributes,
                      const std::vector<TPointFP>& displayPoints, bool closed) override
    {
        COutline outline;
        CContour& contour = outline.AppendContour();
        // Each point is taken by value because ConvertPoint overwrites the coordinates in place;
        // the caller's points stay in pixels.
        for (TPointFP p : displayPoints)
        {
            m_map->ConvertPoint(p.x, p.y, KCoordTypeDisplay, KCoordTypeMap);
            contour.AppendPoint(TOutlinePoint(int32_t(std::lround(p.x)), int32_t(std::lround(p.y))));
        }
        contour.SetClosed(closed);
        uint64_t id = 0;
        m_database->InsertObject(type, layer, outline, stringAttributes, integerAttribute, id, false);
    }
    void Draw(CGraphicsContext& context) override { m_map->Draw(context, &m_param); }
    double Distance(double x1, double y1, double x2, double y2) override
    {
        return m_map->Distance(x1, y1, x2, y2, KCoordTypeDisplay);
    }
    void SetStyleSheet(size_t index, const MString& fileNameOrText) override
    {
        const std::string text = fileNameOrText.ToUtf8();
        // Empty text at index 1 removes that sheet and all after it: of three sheets only the
        // first stays. The size test keeps begin() + 1 within the vector.
        if (index == 1 && text.empty())
        {
            if (m_sheets.size() > 1)
                m_sheets.erase(m_sheets.begin() + 1);
        }
        else
        {
            // A '<' anywhere marks the argument as style sheet text; without one it is taken as a
            // file name.
            const TStyleSheetData sheet =
                text.find('<') != std::string::npos ? TStyleSheetData::FromText(text) : TStyleSheetData(text);
            // An index past the end grows the list, and slots in between hold default sheets.
            if (m_sheets.size() <= index)
                m_sheets.resize(index + 1);
            m_sheets[index] = sheet;
        }
        ApplySheets();
    }

private:
    void ApplySheets()
    {
        // With no sheets the map is left with the style it already has.
        if (!m_sheets.empty())
            m_map->SetStyleSheetsAndVariables(&m_sheets, &m_variables, nullptr);
    }

    std::shared_ptr<CMemoryMapDataBase> m_database;
    std::unique_ptr<CMap> m_map;
    // Kept in step with what the map was last given, so that one sheet can be replaced and the
    // whole list applied again.
    std::vector<TStyleSheetData> m_sheets;
    CVariableDictionary m_variables;
    CMapDrawParam m_param;
    std::function<std::string()> m_locale;
};

} // namespace

std::unique_ptr<MLegendFramework> CreateMapLegendFramework(const CMap& main, std::function<std::string()> locale)
{
    const std::vector<CMapDataBase*> databases = main.MapDataBases();
    std::shared_ptr<CProjection> projection =
        databases.empty() || !databases.front() ? nullptr : databases.front()->Projection();
    // Without a first database or its projection, the legend falls back to Web Mercator, so its
    // database still has a projection.
    if (!projection)
        projection = std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters));
    auto framework = std::make_unique<CMapLegendFramework>(main.Engine(), projection, main.StyleSheets(),
                                                           main.Variables(), main.StyleSheetHandlerFactory(),
                                                           main.PointsPerPixel());
    // The setter belongs to the concrete class and not to the interface, so it is called before
    // the pointer is converted on return.
    framework->SetLocaleSource(std::move(locale));
    return framework;
}

} // namespace Galdrimon
