/*
 * Checks the grammar of a declaration list while cutting it into words. One turn of the loop takes
 * a name, a colon and a value, and the helpers throw KErrorCorrupt at the first token out of
 * place, so the caller gets either whole pairs or an exception.
 */
#include "graphics/SvgDeclarations.h"

#include "base/Result.h"
#include "base/Tokenizer.h"

namespace Galdrimon
{
namespace Svg
{

namespace
{

bool IsSeparatorToken(const TText& token)
{
    return token.Length() == 1 && (token[0] == u':' || token[0] == u';');
}

// The next token, which must be a name or value: KErrorCorrupt when none is left or it is
// ":" or ";".
TText NextWord(TTextTokenizer& tokenizer)
{
    const TText token = tokenizer.Next();
    if (token.IsEmpty() || IsSeparatorToken(token))
        throw TResult(KErrorCorrupt);
    return token;
}

void Expect(TTextTokenizer& tokenizer, char16_t unit)
{
    const TText token = tokenizer.Next();
    if (token.Length() != 1 || token[0] != unit)
        throw TResult(KErrorCorrupt);
}

} // namespace

std::vector<TText> SplitStyleDeclarations(const MString& text)
{
    std::vector<TText> result;
    TTextTokenizer tokenizer(text, u" \t\r\n", u":;");
    for (TText token = tokenizer.Next(); !token.IsEmpty(); token = tokenizer.Next())
    {
        if (!result.empty())
        {
            if (token.Length() != 1 || token[0] != u';')
                throw TResult(KErrorCorrupt);
            token = tokenizer.Next();
            // An empty token is the end of the text: "a:b;" stops here with {a, b}, while "a:b;;"
            // goes on to the check below and throws.
            if (token.IsEmpty())
                break;
        }
        if (IsSeparatorToken(token))
            throw TResult(KErrorCorrupt);
        result.push_back(token);
        Expect(tokenizer, u':');
        result.push_back(NextWord(tokenizer));
    }
    return result;
}

} // namespace Svg
} // namespace Galdrimon
