/*
 * Turns a trailing wildcard in the query text into a match method and strips it; a second call
 * would judge the shortened text anew.
 */
#include "mapdata/ObjectQuery.h"

namespace Galdrimon
{

void TObjectQuery::ApplyWildcardSuffix()
{
    const char16_t last = text.IsEmpty() ? 0 : text[text.Length() - 1];
    if (last == u'*')
        matchMethod = TStringMatchMethod(TStringMatchMethod::KFoldCase, TStringMatchMethod::KFoldAccents,
                                         TStringMatchMethod::KPrefix);
    else if (last == u'~')
        matchMethod = KStringMatchLooseFuzzy;
    else
    {
        matchMethod = KStringMatchFoldCaseAndAccents;
        return;
    }
    // Reached only after a wildcard, so the length is at least 1.
    text.SetLength(text.Length() - 1);
}

} // namespace Galdrimon
