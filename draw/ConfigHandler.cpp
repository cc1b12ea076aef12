/*
 * Applies a configuration document to the engine while it is being parsed. Start and end events
 * keep m_inRoot and m_inAbbreviations in step with the open elements, and a nested root or a
 * misplaced abbreviation list throws KErrorCorrupt. Changes reach the engine at once, so those
 * made before an error are not undone here.
 */
#include "draw/ConfigHandler.h"

#include "base/Result.h"
#include "draw/Engine.h"

#include <string_view>

namespace Galdrimon
{

namespace
{

bool Is(const TText& text, std::u16string_view name)
{
    return text.View() == name;
}

} // namespace

void CConfigHandler::StartElement(const TText&, const TText&, const TText& name, const Sax::MAttributes& attributes)
{
    if (Is(name, u"GaldrimonConfig"))
    {
        if (m_inRoot)
            throw TResult(KErrorCorrupt);
        m_inRoot = true;
    }
    else if (Is(name, u"abbreviations"))
    {
        if (!m_inRoot || m_inAbbreviations)
            throw TResult(KErrorCorrupt);
        m_inAbbreviations = true;
        // Clearing happens at the start tag, before the entries inside the element arrive, so it
        // removes only what was there earlier.
        for (int i = 0; i < attributes.Count(); i++)
            if (Is(attributes.QualifiedName(i), u"clear") && Is(attributes.Value(i), u"yes"))
                m_engine.ClearAbbreviations();
    }
    else if (Is(name, u"abbrev"))
    {
        TText longForm, shortForm, type;
        for (int i = 0; i < attributes.Count(); i++)
        {
            const TText key = attributes.QualifiedName(i);
            if (Is(key, u"long"))
                longForm = attributes.Value(i);
            else if (Is(key, u"short"))
                shortForm = attributes.Value(i);
            else if (Is(key, u"type"))
                type = attributes.Value(i);
        }
        // An entry that would not shorten anything is ignored: length 6 to 2 is taken, 2 to 2 is
        // not, nor is an entry without a long form.
        if (shortForm.Length() < longForm.Length())
        {
            // A missing or unknown type means anywhere.
            const int32_t position = Is(type, u"start") ? KAbbreviateFirstWord : Is(type, u"end") ? KAbbreviateLastWord
                                                                                                  : KAbbreviateAnywhere;
            m_engine.AddAbbreviation(longForm, shortForm, position);
        }
    }
}

void CConfigHandler::EndElement(const TText&, const TText&, const TText& name)
{
    if (Is(name, u"GaldrimonConfig"))
    {
        if (!m_inRoot)
            throw TResult(KErrorCorrupt);
        m_inRoot = false;
    }
    else if (Is(name, u"abbreviations"))
    {
        if (!m_inAbbreviations)
            throw TResult(KErrorCorrupt);
        m_inAbbreviations = false;
    }
}

} // namespace Galdrimon
