// The label format language: how a label's text is made from a map object's attributes.
//
// A format is a sequence of groups separated by "+"; each group is a sequence of items:
//   name;alt_name   a word: ';'-separated attribute keys, the first with a value wins (an
//                   empty key is the object's label). A value equal to one already used in
//                   the label (ignoring symbols, white space, accents and case) is left out.
//   ' (' or " / "   a quoted literal, appended as it is (a line feed in it asks for
//                   several lines).
//   {font-size:14}  font markup: declarations applied to the label's main font; writes
//                   U+F001, U+F002, ... to switch to the font made; "{}" switches back
//                   (U+F0FF).
//   {[...} ... {]}  a box: the declarations are a box style (and a font) for the text up to
//                   "{]}"; writes U+F100 + k, then the font code, the box's text and U+F1FF.
//   {-}             marks the line that carries a box's baseline (U+F200).
// A group whose attribute items (or boxes) produced no text is removed whole, so in
// "name + ' (' ref ')'" the parentheses appear only with a ref. A format of literals alone
// makes no label.
//
// Threads: a reader is used for one label on one thread.
#pragma once

#include "base/String.h"

#include <cstdint>
#include <vector>

namespace Galdrimon
{

class CLabelState;
class CMap;
class CMapObject;

// Code points written into label texts.
enum : char16_t
{
    // Font n of the label's font list is U+F000 + n; font markup met in order gets 1, 2, ...
    KLabelFontBase = 0xF000,
    // Back to the label's main font.
    KLabelMainFont = 0xF0FF,
    // Box k starts with U+F100 + k.
    KLabelBoxBase = 0xF100,
    // The highest box-start code; later boxes repeat it.
    KLabelLastBox = 0xF1FE,
    KLabelBoxEnd = 0xF1FF,
    // The line that carries a box's baseline ("{-" markup).
    KLabelBaselineMark = 0xF200
};

// Writes the label state's label text from the format for the object. With rebuildMarkup,
// font markup appends fonts to the state's font list and box markup its box styles (the
// caller has reset them for the style); without, only their codes are written. Returns 0, or
// 10 when the format held a malformed token (a lone quote, a lone "{", a malformed
// declaration list in markup), which is skipped; the rest of the format is still read.
// severalLines receives whether the format asks for line breaks (a line feed in a literal,
// or a box). The object's attribute values must stay unchanged during the call.
int32_t BuildLabelText(CLabelState& state, const CMap& map, const CMapObject& object, const MString& format,
                       bool rebuildMarkup, bool& severalLines);

// The reader's steps; BuildLabelText drives them.
class TLabelFormatReader
{
public:
    TLabelFormatReader(CLabelState& state, const CMap& map, const CMapObject& object, const MString& format,
                       bool rebuildMarkup);

    // Moves to the next token, clearing the box-end flag; at the end of the format the token
    // becomes empty.
    void NextToken();
    // Reads the current item and moves past it; returns whether it made the group successful
    // (an attribute value appended, or a box with text).
    bool ReadItem();
    // Reads the items of one group up to a "+" (consumed), a box end or the end of the
    // format; removes what the group appended unless it was successful, and returns that.
    bool ReadGroup();
    // Reads groups up to a box end or the end of the format; returns whether one succeeded.
    bool ReadGroups();
    // Reads a "{[" box from its opening token to its closing one; returns whether one of its
    // groups succeeded.
    bool ReadBox(const TText& content);

    const TText& Token() const { return m_token; }
    bool BoxEnd() const { return m_boxEnd; }
    bool SeveralLines() const { return m_severalLines; }
    int32_t ErrorCode() const { return m_error; }

private:
    void ReadMarkup(const TText& content, char16_t marker);
    bool ReadWord();

    CLabelState& m_state;
    const CMap& m_map;
    const CMapObject& m_object;
    const char16_t* m_cursor;
    const char16_t* m_end;
    TText m_token;
    bool m_boxEnd = false;
    bool m_rebuildMarkup;
    bool m_severalLines = false;
    char16_t m_nextFont = KLabelFontBase + 1;
    char16_t m_nextBox = KLabelBoxBase;
    // Boxes open around the current token; deeper nesting is refused.
    int32_t m_boxDepth = 0;
    std::vector<TText> m_usedValues;
    int32_t m_error = 0;
};

} // namespace Galdrimon
