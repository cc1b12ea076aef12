/*
 * Turns a label format into the text of one label by recursive descent, with one token of
 * lookahead. BuildLabelText loads the first token and calls ReadGroups, which runs ReadGroup,
 * which runs ReadItem; a box makes ReadItem call ReadBox and so ReadGroups again. Each reading
 * step leaves m_token on the first token it has not used, and text goes straight into the state's
 * labelText. The success flag travels back up, and ReadGroup cuts the text back to where its group
 * began when nothing in it succeeded.
 */
#include "draw/LabelFormatReader.h"

#include "base/Result.h"
#include "base/StringMatch.h"
#include "draw/Engine.h"
#include "draw/LabelState.h"
#include "draw/Map.h"
#include "draw/MapStyle.h"
#include "graphics/SvgBoxStyle.h"
#include "graphics/SvgDeclarations.h"
#include "graphics/SvgLength.h"
#include "mapdata/MapObject.h"

namespace Galdrimon
{

namespace
{

// Deeper boxes are not drawn sensibly anyway; the limit keeps the recursion of the reader
// shallow whatever the format.
constexpr int32_t KMaxBoxDepth = 16;

// Only these four characters separate tokens; a no-break space, for one, stays part of a word.
bool IsFormatSpace(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

// A word also ends where a literal, a "+" or markup begins, so name' ('ref is read as three tokens
// without spaces between them.
bool EndsWord(char16_t c)
{
    return IsFormatSpace(c) || c == u'"' || c == u'\'' || c == u'+' || c == u'{';
}

// The settings with which markup reads lengths: units allowed, an em of 16 and an ex of 4
// pixels, points of the map's size, limited to the range given.
Svg::TLengthParser MarkupLengthParser(const CMap& map, double minimum, double maximum)
{
    Svg::TLengthParser parser;
    // The map gives points per pixel and the parser takes the inverse: 0.75 points per pixel make
    // 1.333 pixels per point.
    parser.pixelsPerPoint = 1.0 / map.PointsPerPixel();
    parser.minimum = minimum;
    parser.maximum = maximum;
    return parser;
}

bool DeclaresTextColor(const MString& content)
{
    const std::vector<TText> declarations = Svg::SplitStyleDeclarations(content);
    // Takes the list in pairs and compares the first of each, so text-color standing as a value
    // does not count.
    for (size_t i = 0; i < declarations.size(); i += 2)
        if (declarations[i] == "text-color")
            return true;
    return false;
}

} // namespace

TLabelFormatReader::TLabelFormatReader(CLabelState& state, const CMap& map, const CMapObject& object,
                                       const MString& format, bool rebuildMarkup)
    : m_state(state), m_map(map), m_object(object), m_cursor(format.Text()), m_end(format.Text() + format.Length()),
      m_rebuildMarkup(rebuildMarkup)
{
}

void TLabelFormatReader::NextToken()
{
    m_boxEnd = false;
    while (m_cursor < m_end && IsFormatSpace(*m_cursor))
        ++m_cursor;
    const char16_t* const start = m_cursor;
    if (start == m_end)
    {
        // An empty token stands for the end of the format and stops the loops of ReadGroup and
        // ReadGroups.
        m_token = TText();
        return;
    }
    const char16_t first = *start;
    const char16_t* p = start + 1;
    if (first == u'"' || first == u'\'')
    {
        while (p < m_end && *p != first)
        {
            // The flag is set while scanning, so it stays set even if ReadGroup drops the literal
            // later.
            if (*p == u'\n')
                m_severalLines = true;
            ++p;
        }
        if (p < m_end)
            ++p;
    }
    else if (first == u'{')
    {
        // Only the character right after the brace decides: "{[" asks for several lines, while
        // "{]" raises the flag that stops the group loops until the next call clears it.
        if (p < m_end && *p == u'[')
            m_severalLines = true;
        else if (p < m_end && *p == u']')
            m_boxEnd = true;
        while (p < m_end && *p != u'}')
            ++p;
        if (p < m_end)
            ++p;
    }
    else if (first != u'+')
    {
        while (p < m_end && !EndsWord(*p))
            ++p;
    }
    m_cursor = p;
    m_token = TText(start, size_t(p - start));
}

// Returns false and leaves the text alone when the word has no value or one equal to a value
// already used. With name "Cafe" and alt_name "CAFE", the second group of "name + ' / ' alt_name"
// fails this way and loses its slash too.
bool TLabelFormatReader::ReadWord()
{
    TText value;
    m_object.FindLabelAttribute(m_token, TText(), value);
    if (value.IsEmpty())
        return false;
    for (const TText& used : m_usedValues)
        if (Compare(value, used, KStringMatchLoose) == 0)
            return false;
    m_state.labelText.Append(value);
    m_usedValues.push_back(value);
    return true;
}

bool TLabelFormatReader::ReadItem()
{
    // Copied because NextToken overwrites m_token: the literal and markup branches move on first
    // and then work on the copy.
    const TText token = m_token;
    const char16_t first = token[0];
    if (first == u'"' || first == u'\'')
    {
        NextToken();
        if (token.Length() < 2)
            m_error = KErrorCorrupt;
        else
            m_state.labelText.Append(token.Text() + 1, token.Length() - 2);
        // A literal does not count as success, so it shows only beside a value or a box with text.
        return false;
    }
    if (first == u'{')
    {
        NextToken();
        if (token.Length() < 2)
        {
            m_error = KErrorCorrupt;
            return false;
        }
        const char16_t marker = token[1] == u'[' || token[1] == u'-' ? token[1] : 0;
        const size_t contentStart = marker ? 2 : 1;
        const size_t contentEnd = token.Length() - 1;
        // For "{font-size:14}" this is the 12 characters between the braces; for "{-}" start and
        // end are both 2 and the content is empty.
        const TText content =
            contentEnd > contentStart ? TText(token.Text() + contentStart, contentEnd - contentStart) : TText();
        if (marker == u'[')
        {
            if (m_boxDepth >= KMaxBoxDepth)
            {
                m_error = KErrorCorrupt;
                return false;
            }
            return ReadBox(content);
        }
        ReadMarkup(content, marker);
        return false;
    }
    if (first == u'+')
    {
        // A separator is the group's business; here it ends nothing.
        NextToken();
        return false;
    }
    const bool success = ReadWord();
    NextToken();
    return success;
}

// Does two separate jobs: with m_rebuildMarkup it makes the font and the box style, and with or
// without it writes the codes. The codes count up alike both ways, so a label built without
// rebuilding refers to the fonts made earlier for the style.
void TLabelFormatReader::ReadMarkup(const TText& content, char16_t marker)
{
    if (m_rebuildMarkup && !content.IsEmpty() && !m_state.fonts.empty())
    {
        try
        {
            // Starts from the main font each time: markup that names no size after a
            // "{font-size:14}" has the main font's size again.
            TFontSpec fontSpec = m_state.fonts[0].Spec();
            fontSpec.SetFromStyleText(content, MarkupLengthParser(m_map, 5, 512));
            if (DeclaresTextColor(content))
            {
                m_state.glyphColors = true;
                if (m_state.labelStyle)
                    fontSpec.textColor.Blend(m_state.labelStyle->blendColor3);
            }
            if (marker == u'[' && m_state.boxCount < CLabelState::KMaxBoxStyles)
            {
                Svg::TLengthParser parser = MarkupLengthParser(m_map, 0, 32767);
                // In a box style an em is the main font's size and an ex a quarter of it, so a
                // size of 12 gives 12 and 3.
                parser.em = m_state.fonts[0].Spec().size;
                parser.ex = parser.em / 4;
                TBoxStyle box = Svg::ParseBoxStyle(content, parser);
                if (m_state.labelStyle)
                {
                    box.backgroundColor.Blend(m_state.labelStyle->blendColor1);
                    box.borderColor.Blend(m_state.labelStyle->blendColor2);
                }
                m_state.boxStyles[size_t(m_state.boxCount++)] = box;
            }
            m_state.fonts.emplace_back(m_state.fonts[0].Source(), fontSpec);
        }
        catch (const TResult& result)
        {
            // Only malformed declarations count as an error of the format; other failures go on to
            // the caller.
            if (result.Code() != KErrorCorrupt)
                throw;
            m_error = KErrorCorrupt;
        }
    }
    if (marker == u'[')
    {
        m_state.labelText.Append(m_nextBox);
        if (m_nextBox < KLabelLastBox)
            ++m_nextBox;
    }
    else if (marker == u'-')
        m_state.labelText.Append(char16_t(KLabelBaselineMark));
    if (!content.IsEmpty())
    {
        m_state.labelText.Append(m_nextFont);
        // Markup fonts get the 254 codes U+F001 to U+F0FE; the counter then stays at U+F0FF, so
        // later markup falls back to the main font.
        if (m_nextFont < KLabelMainFont)
            ++m_nextFont;
    }
    else if (!marker)
        m_state.labelText.Append(char16_t(KLabelMainFont));
}

bool TLabelFormatReader::ReadBox(const TText& content)
{
    ReadMarkup(content, u'[');
    ++m_boxDepth;
    const bool success = ReadGroups();
    --m_boxDepth;
    // Written even when the format ended without "{]}", so a box start in the text has its end.
    m_state.labelText.Append(char16_t(KLabelBoxEnd));
    // The closing token is consumed here, which also clears the flag; otherwise the enclosing
    // group would stop at it as well.
    if (m_boxEnd)
        NextToken();
    return success && !m_state.labelText.IsEmpty();
}

bool TLabelFormatReader::ReadGroup()
{
    const size_t start = m_state.labelText.Length();
    bool success = false;
    while (!m_token.IsEmpty() && !m_boxEnd)
    {
        if (m_token.Length() == 1 && m_token[0] == u'+')
        {
            NextToken();
            break;
        }
        // The |= calls ReadItem even after a success, so the rest of the group is read too. Each
        // call moves on by at least one token, which ends the loop.
        success |= ReadItem();
    }
    // After "Elm St" from a first group, start is 6, and ' (' and ')' without a ref are cut back
    // to 6. Fonts and box styles made by the group stay in the state and the code counters are not
    // turned back.
    if (!success)
        m_state.labelText.SetLength(start);
    return success;
}

bool TLabelFormatReader::ReadGroups()
{
    bool success = false;
    while (!m_token.IsEmpty() && !m_boxEnd)
        success |= ReadGroup();
    return success;
}

int32_t BuildLabelText(CLabelState& state, const CMap& map, const CMapObject& object, const MString& format,
                       bool rebuildMarkup, bool& severalLines)
{
    state.labelText.Clear();
    TLabelFormatReader reader(state, map, object, format, rebuildMarkup);
    // ReadGroups expects a current token; without this call it would see an empty one and end at
    // once.
    reader.NextToken();
    const bool success = reader.ReadGroups();
    state.labelText.Trim();
    if (!success)
        state.labelText.Clear();
    severalLines = reader.SeveralLines();
    return reader.ErrorCode();
}

} // namespace Galdrimon
