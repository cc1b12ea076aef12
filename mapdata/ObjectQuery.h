// TObjectQuery: what a map-level find asks for (layers, attribute keys, text, condition,
// clip and location areas, count and time limits). The map-level find operations and the
// serialized writer describe their searches with it.
#pragma once

#include "base/String.h"
#include "base/StringMatch.h"
#include "mapdata/Geometry.h"

#include <cstdint>

namespace Galdrimon
{

struct TPlaceTypeQuery;

struct TObjectQuery
{
    TObjectQuery() = default;
    // The query for a kind of place (PlaceTypeQuery.cpp): at most 64 objects, the place's
    // text matched exactly and its location, road pieces merged, half a second; the place
    // type chooses the layers and the condition. No clip area.
    TObjectQuery(const TPlaceTypeQuery& place);

    // The largest number of objects to find; -1 for no limit.
    int64_t maxCount = -1;
    // The area to search and the location to which results relate; empty for none.
    TGeometry clip;
    TGeometry location;
    // Layer names or patterns separated by spaces or commas; a pattern ending in "/" also
    // matches the layers below it. Empty: every layer.
    CString layers;
    // Attribute keys to search, separated by spaces or commas ("$" the label, "name:*"
    // every key starting with "name:"). Empty: every attribute.
    CString attributes;
    // The text searched for; empty puts no restriction on names.
    CString text;
    TStringMatchMethod matchMethod;
    // A condition expression on the objects; empty for none.
    CString condition;
    // Whether road pieces are merged.
    bool merge = true;
    // Seconds.
    double timeLimit = 0.5;

    // Sets the match method from the last unit of the text, the wildcard of the step-wise
    // address search: "*" searches for names starting with the rest (fold case and accents,
    // prefix), "~" approximately (KStringMatchLooseFuzzy); the wildcard is then removed.
    // Any other text is compared whole, folding case and accents.
    void ApplyWildcardSuffix();
};

// The high-resolution performance counter as nanoseconds: the clock of search deadlines.
int64_t PerformanceCounterNanoseconds();

// Whether an attribute value matches a searched text: with the prefix flag when the value
// begins with the text (Compare gives 0), otherwise when the text occurs anywhere in it.
bool AttributeValueMatches(const MString& value, const MString& text, TStringMatchMethod method);

} // namespace Galdrimon
