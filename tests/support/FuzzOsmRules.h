// The import rules the OpenStreetMap fuzz targets (XML and PBF) read their input with: points
// with amenity in "poi", highways as lines in "road", buildings and large areas as polygons,
// landuse relations as polygons, routes; names go to the label.
#pragma once

#include "base/Result.h"
#include "base/String.h"
#include "import/ImportRulesXml.h"

#include <cstring>

namespace Galdrimon::Test
{

inline ImportRules::CRuleArrayForFile& FuzzOsmRules()
{
    static const char* const rulesText = R"(<GaldrimonImportRules><file_type name="*.osm">
<copy name="name"/>
<if test="@node"><commit test="amenity" layer="poi" type="point"/></if>
<if test="@way">
<set_one_way test="oneway eq 'yes'"/>
<commit test="highway" layer="road" type="line"/>
<commit test="building or @size gt 1000" layer="area" type="polygon"/>
</if>
<if test="@relation"><commit test="landuse" layer="land" type="polygon"/><commit test="route" layer="route"/></if>
</file_type></GaldrimonImportRules>)";
    static ImportRules::CRuleSet set;
    static ImportRules::CRuleArrayForFile* rules = [] {
        TResult result;
        ImportRules::LoadImportRules(result, set, rulesText, strlen(rulesText));
        if (result)
            __builtin_trap();
        return set.FindRulesForFile(CString("fuzz.osm"));
    }();
    return *rules;
}

} // namespace Galdrimon::Test
