// Splitting a UTF-16 text into tokens.
#pragma once

#include "base/String.h"

#include <vector>

namespace Galdrimon
{

// Splits a text into tokens separated by runs of separator units. Terminator units, when
// given, are tokens of one unit of their own and are never skipped as separators (with
// separators ", " and terminators "()", f(x, y) gives f ( x y )). With quoting on, a token
// that starts with ' or " runs to the next unescaped unit equal to its opening quote (or to
// the end of the text); inside it a backslash followed by a backslash or by that quote
// stands for the second unit, and any other backslash is an ordinary unit.
//
// The text and the separator and terminator sets are not copied: they must outlive the
// tokenizer. A token view points into the text or, for a quoted token with escapes, into
// the tokenizer's own buffer; it is valid until the next call on the tokenizer.
class TTextTokenizer
{
public:
    // separators: zero-terminated units, null for the default (a single space);
    // terminators: zero-terminated units, or null for none. Leading separators are skipped.
    TTextTokenizer(const MString& text, const char16_t* separators = nullptr, const char16_t* terminators = nullptr,
                   bool quoting = false);
    TTextTokenizer(const MString& text, const MString& separators, const MString& terminators, bool quoting = false);

    // The next token; an empty view when the text is used up.
    TText Next();
    // The next token; throws TResult KErrorCorrupt (10) when it would be empty. For fields
    // that must be present.
    TText NextRequired();
    // Copies of all remaining tokens, in order, up to the first empty one (an empty quoted
    // token ends them early).
    std::vector<CString> Tokens();
    // The number of tokens Tokens() would give; the tokenizer does not move.
    size_t Count() const;
    // Whether the last token returned was quoted.
    bool LastTokenQuoted() const { return m_lastQuoted; }

private:
    const char16_t* SkipSeparators(const char16_t* p) const;
    const char16_t* SkipTokenBody(const char16_t* p) const;
    bool IsSeparator(char16_t c) const;
    bool IsTerminator(char16_t c) const;

    const char16_t* m_pos;
    const char16_t* m_end;
    TText m_separators;
    TText m_terminators;
    bool m_hasTerminators;
    bool m_quoting;
    bool m_lastQuoted = false;
    CString m_buffer;
};

} // namespace Galdrimon
