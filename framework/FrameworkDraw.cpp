// Drawing the framework's view into its bitmap context, the draw options, the notices over
// the map, night mode and fonts.
#include "framework/Framework.h"

#include "draw/Legend.h"
#include "draw/LegendFramework.h"
#include "draw/LegendNotice.h"
#include "draw/Map.h"
#include "draw/MapStyle.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/PerspectiveGraphicsContext.h"

#include <set>

namespace Galdrimon
{

namespace
{

// The settings that the labels-only drawings change for one drawing, put back when it ends
// however it ends.
class TTemporaryDrawSettings
{
public:
    TTemporaryDrawSettings(CMap& map, CMapDrawParam& param, bool hiddenMaps) :
        m_map(map), m_param(param), m_sink(map.BitmapContext().labelSink),
        m_background(param.options[KDrawOptionBackground]), m_clearFirst(param.options[KDrawOptionClearFirst]),
        m_objects(param.options[KDrawOptionObjects])
    {
        if (hiddenMaps)
            m_hidden = param.HiddenObjectIds();
    }
    ~TTemporaryDrawSettings()
    {
        m_map.BitmapContext().labelSink = m_sink;
        m_param.options[KDrawOptionBackground] = m_background;
        m_param.options[KDrawOptionClearFirst] = m_clearFirst;
        m_param.options[KDrawOptionObjects] = m_objects;
        if (m_hidden)
        {
            m_param.ShowAllMaps();
            for (uint32_t handle : *m_hidden)
                m_param.HideMap(int32_t(handle));
        }
    }
    TTemporaryDrawSettings(const TTemporaryDrawSettings&) = delete;
    TTemporaryDrawSettings& operator=(const TTemporaryDrawSettings&) = delete;

    // Labels only: no background and no objects, into the sink when there is one.
    void LabelsOnly(MLabelSink* sink)
    {
        m_map.BitmapContext().labelSink = sink;
        m_param.options[KDrawOptionBackground] = 0;
        m_param.options[KDrawOptionObjects] = 0;
        m_param.options[KDrawOptionClearFirst] = sink ? 0 : 1;
    }

private:
    CMap& m_map;
    CMapDrawParam& m_param;
    MLabelSink* m_sink;
    uint8_t m_background;
    uint8_t m_clearFirst;
    uint8_t m_objects;
    std::optional<std::set<uint32_t>> m_hidden;
};

void SendNoticeChange(CFramework& framework)
{
    framework.NotifyObservers([](MFrameworkObserver& observer) { observer.OnNoticeChange(); });
}

void SendStyleChange(CFramework& framework)
{
    framework.NotifyObservers([](MFrameworkObserver& observer) { observer.OnStyleChange(); });
}

} // namespace

// --- Drawing ---

void CFramework::DrawView(double styleScale)
{
    // The perspective context draws through onto the bitmap context, so the bitmap handed out
    // is the same either way.
    CGraphicsContext* target = m_bitmapContext.get();
    if (m_perspective && m_perspectiveContext)
        target = m_perspectiveContext.get();
    m_map->Draw(*target, m_drawParam.get(), styleScale);
}

CBitmap* CFramework::DrawCached(TResult& code, bool* redrawn, int32_t flag, const std::function<void()>& draw)
{
    code = TResult(KErrorNone);
    if (redrawn)
        *redrawn = m_drawn != flag;
    if (m_drawn != flag)
    {
        m_drawn = 0;
        code = CatchResult(draw);
        if (code)
            return nullptr;
        m_drawn = flag;
    }
    return m_bitmapContext->Bitmap();
}

CBitmap* CFramework::DrawMap(TResult& code, bool* redrawn)
{
    return DrawCached(code, redrawn, 1, [&] { DrawView(0); });
}

CBitmap* CFramework::DrawLabelBitmap(TResult& code, bool* redrawn)
{
    return DrawCached(code, redrawn, 3, [&] {
        TTemporaryDrawSettings settings(*m_map, *m_drawParam, false);
        settings.LabelsOnly(nullptr);
        DrawView(0);
    });
}

CBitmap* CFramework::DrawWritableMapLabelBitmap(TResult& code, bool* redrawn)
{
    return DrawCached(code, redrawn, 2, [&] {
        TTemporaryDrawSettings settings(*m_map, *m_drawParam, true);
        m_drawParam->ShowAllMaps();
        for (int32_t i = 0; i < MapCount(); i++)
            if (i != 1)
                m_drawParam->HideMap(MapHandle(i));
        settings.LabelsOnly(nullptr);
        DrawView(0);
    });
}

TResult CFramework::DrawLabels(MLabelSink* sink, double styleScale)
{
    // The context no longer holds any cached picture.
    m_drawn = 0;
    return CatchResult([&] {
        TTemporaryDrawSettings settings(*m_map, *m_drawParam, false);
        settings.LabelsOnly(sink);
        DrawView(styleScale);
    });
}

std::shared_ptr<CMapStyle> CFramework::StyleForScale(double scale)
{
    std::shared_ptr<CMapStyle> style;
    m_map->StyleAtScale(style, nullptr, scale, 0);
    return style;
}

// --- Draw options ---

bool CFramework::SetDrawFlag(bool on)
{
    const bool previous = m_drawParam->options[KDrawOptionBackground] != 0;
    if (previous != on)
    {
        m_drawParam->options[KDrawOptionBackground] = on ? 1 : 0;
        m_drawn = 0;
        NotifyObservers([](MFrameworkObserver& observer) { observer.OnViewChange(); });
    }
    return previous;
}

void CFramework::SetDefaultWritableMapShown(bool shown)
{
    // A framework copy may hold fewer than two maps: then there is nothing to show or hide.
    if (MapCount() > 1)
    {
        if (shown)
            m_drawParam->ShowMap(MapHandle(1));
        else
            m_drawParam->HideMap(MapHandle(1));
    }
    m_drawn = 0;
    NotifyObservers([](MFrameworkObserver& observer) { observer.OnViewChange(); });
}

TResult CFramework::SetMapShown(int32_t handle, bool shown)
{
    if (m_drawParam->MapShown(handle) == shown)
        return TResult(KErrorNone);
    return CatchResult([&] {
        if (shown)
            m_drawParam->ShowMap(handle);
        else
            m_drawParam->HideMap(handle);
        UpdateForMapChange();
    });
}

void CFramework::SetLayerShown(const MString& layer, bool shown)
{
    if (LayerShown(layer) == shown)
        return;
    if (shown)
        m_drawParam->EraseLayerName(layer);
    else
        m_drawParam->InsertLayerName(layer);
    m_drawn = 0;
    NotifyObservers([](MFrameworkObserver& observer) { observer.OnLayerChange(); });
}

bool CFramework::LayerShown(const MString& layer) const
{
    return m_drawParam->TestLayerName(layer);
}

// --- Notices ---

void CFramework::EnableLegend(bool on)
{
    m_map->EnableLegend(on);
    SendNoticeChange(*this);
}

void CFramework::EnableScaleBar(bool on)
{
    m_map->EnableScaleBar(on);
    SendNoticeChange(*this);
}

void CFramework::EnableTurnInstructions(bool on)
{
    m_map->EnableTurnInstructions(on);
    SendNoticeChange(*this);
}

void CFramework::SetLegend(const CLegend& legend, double width, const std::string& widthUnit,
                           const TNoticePlacement& placement)
{
    SetLegend(std::make_unique<CLegend>(legend), width, widthUnit, placement);
}

void CFramework::SetLegend(std::unique_ptr<CLegend> legend, double width, const std::string& widthUnit,
                           const TNoticePlacement& placement)
{
    std::shared_ptr<CLegend> shared(std::move(legend));
    m_map->SetNotice(shared, width, widthUnit, placement, 0);
    if (shared && shared->HasTurnInstructions())
        AddObserver(shared);
    SendNoticeChange(*this);
}

std::function<std::string()> CFramework::LegendLocaleSource() const
{
    return [locale = std::weak_ptr<std::string>(m_legendLocale)] {
        const std::shared_ptr<std::string> current = locale.lock();
        return current ? *current : std::string();
    };
}

void CFramework::SetScaleBar(bool metric, double width, const std::string& widthUnit,
                             const TNoticePlacement& placement)
{
    auto legend = std::make_shared<CLegend>(CreateMapLegendFramework(*m_map, LegendLocaleSource()));
    legend->SetTextColor(TColor(0xFF555555));
    legend->SetDiagramColor(TColor(0xFF555555));
    legend->SetBackgroundColor(TColor(0));
    legend->AddScaleLine(metric);
    m_map->SetNotice(legend, width, widthUnit, placement, 1);
    SendNoticeChange(*this);
}

TResult CFramework::SetTurnInstructions(bool metric, bool picture, double width, const std::string& widthUnit,
                                        const TNoticePlacement& placement, double textSize,
                                        const std::string& textSizeUnit)
{
    return CatchResult([&] {
        auto legend = std::make_shared<CLegend>(CreateMapLegendFramework(*m_map, LegendLocaleSource()));
        legend->SetBorder(TColor(0xFFAAAAAA), 1.0, 3.0, "pt");
        legend->SetTextColor(TColor(0xFF555555));
        legend->SetBackgroundColor(TColor(0xFFFFFFFF));
        legend->SetFontSize(textSize, textSizeUnit);
        legend->SetMinLineHeight(textSize, textSizeUnit);
        legend->SetMargin(textSize / 2.5, textSizeUnit);

        // The route's colour, as the style sheet draws a line in layer "route".
        TColor routeColor(0xFF555555);
        const TLayerStyle* style = nullptr;
        if (m_map->DrawLegendSample(*m_drawParam, nullptr, KMapObjectLine, CString("route"), 0, nullptr, &style) && style)
        {
            if (style->line.fill.color.Alpha() != 0)
                routeColor = style->line.fill.color;
            else if (style->line.border.color.Alpha() != 0)
                routeColor = style->line.border.color;
        }
        legend->SetDiagramColor(routeColor);
        legend->SetWidth(width, widthUnit);
        legend->AddTurnLine(metric ? 1 : 0, picture ? 1 : 0);
        m_map->SetNotice(legend, 0, "px", placement, 2);
        AddObserver(legend);
        m_turnInstructionLegend = legend;
        SendNoticeChange(*this);
    });
}

void CFramework::SetCopyright(const MString& text)
{
    m_map->SetCopyright(text);
    SendNoticeChange(*this);
}

void CFramework::SetDefaultCopyright()
{
    m_map->SetDefaultCopyright();
    SendNoticeChange(*this);
}

void CFramework::SetNoticesDrawnWithMap(bool on)
{
    m_map->SetNoticesDrawnWithMap(on);
    SendNoticeChange(*this);
}

bool CFramework::HasNotices() const
{
    return m_map->NoticeManager() && m_map->NoticeManager()->Count() > 0;
}

void CFramework::DrawNotices(CGraphicsContext& context, const TPoint& offset)
{
    m_map->SetNoticesDrawnWithMap(false);
    SendNoticeChange(*this);
    m_map->DrawNotices(context, offset);
}

std::unique_ptr<CBitmap> CFramework::NoticeBitmap(TRect& rect)
{
    m_map->SetNoticesDrawnWithMap(false);
    SendNoticeChange(*this);
    auto [bitmap, topLeft] = m_map->NoticeBitmap();
    rect = bitmap ? TRect(topLeft.x, topLeft.y, topLeft.x + bitmap->Width(), topLeft.y + bitmap->Height())
                  : TRect();
    return std::move(bitmap);
}

// --- Night mode and fonts ---

bool CFramework::SetNightMode(bool on)
{
    const bool previous = m_map->SetNightMode(on);
    if (previous != on)
    {
        m_drawn = 0;
        SendStyleChange(*this);
    }
    return previous;
}

TColor CFramework::SetNightModeColor(TColor color)
{
    const TColor previous = m_map->NightModeColor();
    const bool night = m_map->IsNightMode();
    m_map->SetNightModeColor(color);
    // In night mode the active blend styles are those of the previous colour: the new
    // ones take their place and the picture is drawn again.
    if (night && !(m_map->BlendStyleSet() == m_map->NightBlendStyleSet()))
    {
        m_map->SetBlendStyleSet(m_map->NightBlendStyleSet());
        m_drawn = 0;
        SendStyleChange(*this);
    }
    return previous;
}

TColor CFramework::NightModeColor() const
{
    return m_map->NightModeColor();
}

TColor CFramework::OutlineColor()
{
    return m_map->OutlineColor();
}

TFont CFramework::Font(const TFontSpec& fontSpec) const
{
    return TFont(m_engine->Engine(), fontSpec);
}

} // namespace Galdrimon
