// The framework's style sheets, style variables and blend styles, and its fonts and
// configuration. Every change of the sheets compiles the style at once; a style that does
// not compile is taken back, so the map keeps a working style.
#include "framework/Framework.h"

#include "base/Abbreviation.h"
#include "draw/Map.h"

namespace Galdrimon
{

namespace
{

// Changes the styles, fonts and configuration the map is drawn with. An edit of the sheets works
// on a copy of the map's list and hands it to ReplaceStyle, which alone installs sheets and
// restores the old ones on failure. Variables and blend styles set singly go straight to the map
// and are announced only if something changed. After each successful change m_drawn is reset first
// and observers are told afterwards, so they see the new state. Methods that return a result turn
// exceptions into codes with CatchResult.
void SendStyleChange(CFramework& framework)
{
    framework.NotifyObservers([](MFrameworkObserver& observer) { observer.OnStyleChange(); });
}

} // namespace

const std::vector<TStyleSheetData>& CFramework::StyleSheets() const
{
    return m_map->StyleSheets();
}

// Null variables or blend styles mean "leave the present ones". Throws on failure, so callers run
// it inside CatchResult.
void CFramework::ReplaceStyle(const std::vector<TStyleSheetData>& sheets, const CVariableDictionary* variables,
                              const TBlendStyleSet* blendStyles)
{
    // Cleared first, so a location left by an earlier failure is not taken for one of this call.
    m_styleSheetErrorLocation = TXmlErrorLocation();
    if (!m_map)
        return;
    const std::vector<TStyleSheetData> oldSheets = m_map->StyleSheets();
    // Saved only if it is about to be replaced; otherwise the restoring call passes null and
    // leaves the variables alone. The blend styles are treated the same way.
    std::optional<CVariableDictionary> oldVariables;
    if (variables)
        oldVariables = m_map->Variables();
    std::optional<TBlendStyleSet> oldBlendStyles;
    if (blendStyles)
        oldBlendStyles = m_map->BlendStyleSet();
    try
    {
        m_map->SetStyleSheetsAndVariables(&sheets, variables, blendStyles, &m_styleSheetErrorLocation);
    }
    catch (...)
    {
        // A list that had no main sheet yet (a framework being built) is not put back.
        if (!oldSheets.empty() && !(oldSheets.front() == TStyleSheetData()))
            m_map->SetStyleSheetsAndVariables(&oldSheets, oldVariables ? &*oldVariables : nullptr,
                                              oldBlendStyles ? &*oldBlendStyles : nullptr);
        // The restoring call above is not given m_styleSheetErrorLocation, so the location of the
        // error that caused the failure is still there for the caller.
        throw;
    }
    m_drawn = 0;
    SendStyleChange(*this);
}

TResult CFramework::AppendStyleSheet(const MString& fileName)
{
    return CatchResult([&] {
        std::vector<TStyleSheetData> sheets = m_map->StyleSheets();
        sheets.emplace_back(fileName.ToUtf8());
        ReplaceStyle(sheets, nullptr, nullptr);
    });
}

TResult CFramework::AppendStyleSheetText(const char* text, size_t length)
{
    return CatchResult([&] {
        std::vector<TStyleSheetData> sheets = m_map->StyleSheets();
        sheets.push_back(TStyleSheetData::FromText(text, length));
        ReplaceStyle(sheets, nullptr, nullptr);
    });
}

TResult CFramework::DeleteStyleSheet(size_t index)
{
    return CatchResult([&] {
        std::vector<TStyleSheetData> sheets = m_map->StyleSheets();
        // Sheet 0 is the main sheet and cannot be deleted, only replaced. With three sheets, 1 and
        // 2 are accepted.
        if (index == 0 || index >= sheets.size())
            throw TResult(KErrorInvalidArgument);
        sheets.erase(sheets.begin() + std::ptrdiff_t(index));
        ReplaceStyle(sheets, nullptr, nullptr);
    });
}

TResult CFramework::ReloadStyleSheet(size_t index)
{
    return CatchResult([&] {
        std::vector<TStyleSheetData> sheets = m_map->StyleSheets();
        if (index >= sheets.size())
            throw TResult(KErrorInvalidArgument);
        // The copy is reloaded, so if reading fails the map's own list has not been touched.
        sheets[index].Reload();
        ReplaceStyle(sheets, nullptr, nullptr);
    });
}

TResult CFramework::SetStyleSheet(const MString& fileName, size_t index)
{
    return CatchResult([&] {
        std::vector<TStyleSheetData> sheets = m_map->StyleSheets();
        // Only an existing sheet can be replaced; an index equal to the number of sheets is
        // refused, and adding is left to AppendStyleSheet.
        if (index >= sheets.size())
            throw TResult(KErrorInvalidArgument);
        sheets[index] = TStyleSheetData(fileName.ToUtf8());
        ReplaceStyle(sheets, nullptr, nullptr);
    });
}

TResult CFramework::SetStyleSheetText(const char* text, size_t length, size_t index)
{
    return CatchResult([&] {
        std::vector<TStyleSheetData> sheets = m_map->StyleSheets();
        if (index >= sheets.size())
            throw TResult(KErrorInvalidArgument);
        sheets[index] = TStyleSheetData::FromText(text, length);
        ReplaceStyle(sheets, nullptr, nullptr);
    });
}

TResult CFramework::SetStyleSheetData(const TStyleSheetData& data, size_t index)
{
    return CatchResult([&] {
        std::vector<TStyleSheetData> sheets = m_map->StyleSheets();
        if (index >= sheets.size())
            throw TResult(KErrorInvalidArgument);
        sheets[index] = data;
        ReplaceStyle(sheets, nullptr, nullptr);
    });
}

TResult CFramework::SetStyleSheetsAndVariables(const std::vector<TStyleSheetData>& sheets,
                                               const CVariableDictionary* variables,
                                               const TBlendStyleSet* blendStyles)
{
    return CatchResult([&] {
        // The blend styles are set first and restored with the rest when the style fails.
        const TBlendStyleSet oldBlendStyles = m_map->BlendStyleSet();
        // Null here means a default set, not "unchanged" as in ReplaceStyle.
        m_map->SetBlendStyleSet(blendStyles ? *blendStyles : TBlendStyleSet());
        try
        {
            // The blend styles are already in place, so null is passed for them and restoring them
            // falls to the handler below. By then ReplaceStyle has dealt with the sheets and
            // variables.
            ReplaceStyle(sheets, variables, nullptr);
        }
        catch (...)
        {
            m_map->SetBlendStyleSet(oldBlendStyles);
            throw;
        }
    });
}

void CFramework::SetStyleVariable(const MString& name, const MString& value)
{
    // The map's answer decides: without a change there is no redrawing and no notice, so setting
    // the same value repeatedly costs little.
    if (m_map->SetStyleVariable(name, value))
    {
        m_drawn = 0;
        SendStyleChange(*this);
    }
}

void CFramework::SetStyleVariable(const MString& name, int32_t value)
{
    if (m_map->SetStyleVariableInt(name, value))
    {
        m_drawn = 0;
        SendStyleChange(*this);
    }
}

// Returns the set in force before the call, so a caller can put it back later. Null selects a
// default set, and a set equal to the present one changes nothing.
TBlendStyleSet CFramework::SetBlendStyleSet(const TBlendStyleSet* set)
{
    TBlendStyleSet previous = m_map->BlendStyleSet();
    const TBlendStyleSet next = set ? *set : TBlendStyleSet();
    if (!(next == previous))
    {
        m_map->SetBlendStyleSet(next);
        m_drawn = 0;
        SendStyleChange(*this);
    }
    return previous;
}

bool CFramework::NightMode() const
{
    return m_map->IsNightMode();
}

// --- Fonts and configuration ---

TResult CFramework::LoadFont(const MString& fileName)
{
    return CatchResult([&] {
        m_engine->LoadFont(fileName);
        // The style is dropped only after the font has loaded, so the next one is built with the
        // font available. A font that fails to load leaves the style and m_drawn as they were.
        m_map->DropStyle();
        m_drawn = 0;
        SendStyleChange(*this);
    });
}

TResult CFramework::LoadFont(const void* data, uint64_t length, bool copyData)
{
    return CatchResult([&] {
        m_engine->LoadFont(data, length, copyData);
        m_map->DropStyle();
        m_drawn = 0;
        SendStyleChange(*this);
    });
}

TResult CFramework::LoadConfigFile(const MString& fileName)
{
    return CatchResult([&] {
        m_engine->LoadConfigFile(fileName);
        m_drawn = 0;
        // Observers are told of both main and dynamic data; no style notice is sent, and the style
        // is not dropped as it is for a font.
        NotifyObservers([](MFrameworkObserver& observer) { observer.OnMainDataChange(); });
        NotifyObservers([](MFrameworkObserver& observer) { observer.OnDynamicDataChange(); });
    });
}

void CFramework::Abbreviate(MString& text) const
{
    // The namespace must be named: a plain Abbreviate would find this method itself instead of the
    // function that takes the abbreviations.
    Galdrimon::Abbreviate(text, m_engine->Engine()->Abbreviations());
}

} // namespace Galdrimon
