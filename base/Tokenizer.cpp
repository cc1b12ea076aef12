/*
 * Cuts a UTF-16 text into tokens in one forward pass, returning views instead of copies where it
 * can. The constructors and Next finish by skipping separators, so between calls m_pos rests on
 * the first unit of a token or at m_end. NextRequired, Tokens and Count are loops or checks around
 * Next, and they take an empty token as missing or as the end.
 */
#include "base/Tokenizer.h"

#include <algorithm>

namespace Galdrimon
{

TTextTokenizer::TTextTokenizer(const MString& text, const char16_t* separators, const char16_t* terminators,
                               bool quoting)
    : m_pos(text.Text()),
      m_end(text.Text() + text.Length()),
      m_separators(separators ? separators : u" "),
      m_terminators(terminators ? TText(terminators) : TText()),
      m_hasTerminators(terminators != nullptr),
      m_quoting(quoting)
{
    // With a null text both ends are null, so each p < m_end test fails before anything is read.
    if (!m_pos)
        m_end = m_pos;
    m_pos = SkipSeparators(m_pos);
}

TTextTokenizer::TTextTokenizer(const MString& text, const MString& separators, const MString& terminators,
                               bool quoting)
    : m_pos(text.Text()),
      m_end(text.Text() + text.Length()),
      m_separators(separators),
      m_terminators(terminators),
      m_hasTerminators(true),
      m_quoting(quoting)
{
    if (!m_pos)
        m_end = m_pos;
    m_pos = SkipSeparators(m_pos);
}

bool TTextTokenizer::IsSeparator(char16_t c) const
{
    const char16_t* set = m_separators.Text();
    return set && std::find(set, set + m_separators.Length(), c) != set + m_separators.Length();
}

bool TTextTokenizer::IsTerminator(char16_t c) const
{
    const char16_t* set = m_terminators.Text();
    return m_hasTerminators && set && std::find(set, set + m_terminators.Length(), c) != set + m_terminators.Length();
}

const char16_t* TTextTokenizer::SkipSeparators(const char16_t* p) const
{
    // The terminator test comes first, so a unit in both sets stops the skipping and becomes a
    // token.
    while (p < m_end && !IsTerminator(*p) && IsSeparator(*p))
        p++;
    return p;
}

// From the a of ab(c this stops at the parenthesis; called again there, it steps over that one
// unit. Starting on a non-separator, it moves at least one unit, so an unquoted token is never
// empty.
const char16_t* TTextTokenizer::SkipTokenBody(const char16_t* p) const
{
    const char16_t* start = p;
    while (p < m_end)
    {
        if (IsTerminator(*p))
        {
            // A terminator met first is a token of one unit.
            if (p == start)
                p++;
            break;
        }
        if (IsSeparator(*p))
            break;
        p++;
    }
    return p;
}

TText TTextTokenizer::Next()
{
    m_lastQuoted = false;
    if (m_pos >= m_end)
        return TText();

    const char16_t quote = *m_pos;
    if (!m_quoting || (quote != '\'' && quote != '"'))
    {
        const char16_t* start = m_pos;
        m_pos = SkipTokenBody(m_pos);
        const TText token(start, size_t(m_pos - start));
        m_pos = SkipSeparators(m_pos);
        return token;
    }

    m_lastQuoted = true;
    const char16_t* start = ++m_pos;
    const char16_t* p = start;
    bool escaped = false;
    while (p < m_end && *p != quote)
    {
        if (*p == '\\' && p + 1 < m_end && (p[1] == '\\' || p[1] == quote))
        {
            escaped = true;
            // Both units are passed together, so an escaped quote does not end the token.
            p += 2;
        }
        else
            p++;
    }
    TText token(start, size_t(p - start));
    if (escaped)
    {
        m_buffer.Clear();
        for (const char16_t* q = start; q < p; q++)
        {
            // Same test as the scan above, so a\'b\n in single quotes becomes a'b\n, keeping the
            // second backslash.
            if (*q == '\\' && q + 1 < p && (q[1] == '\\' || q[1] == quote))
                q++;
            m_buffer.Append(*q);
        }
        token = TText(m_buffer);
    }
    // Without a closing quote p is already m_end and must not move further.
    if (p < m_end)
        p++;  // the closing quote
    m_pos = SkipSeparators(p);
    return token;
}

TText TTextTokenizer::NextRequired()
{
    // An empty quoted token throws too, and has been consumed by then.
    const TText token = Next();
    if (token.IsEmpty())
        throw TResult(KErrorCorrupt);
    return token;
}

std::vector<CString> TTextTokenizer::Tokens()
{
    std::vector<CString> tokens;
    for (TText token = Next(); !token.IsEmpty(); token = Next())
        tokens.emplace_back(token);
    return tokens;
}

size_t TTextTokenizer::Count() const
{
    // Next changes the position, the quoted flag and the buffer, so a copy does the scan.
    TTextTokenizer copy(*this);
    size_t count = 0;
    while (!copy.Next().IsEmpty())
        count++;
    return count;
}

} // namespace Galdrimon
