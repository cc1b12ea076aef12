// bench-library: import
// The cost per source object of the same rules written as XML rules and as a script: a
// road, a building, a café node and a node with one uninteresting tag.
#include "RuleBenchObjects.h"

#include "import/ImportRules.h"
#include "import/ImportRulesXml.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{

using namespace Galdrimon;
using namespace Galdrimon::ImportRules;

// The three blocks are tested in order, and <exit/> after a commit does the job of "else if" in
// KScriptRules. The last block needs none because nothing follows it. A node with no highway,
// building or amenity tag fails all three tests and commits nothing. Change both rule texts
// together, or the two timings no longer compare the same work.
const char* const KXmlRules = R"(<GaldrimonImportRules>
<if test="highway">
  <set_layer name="road/minor"/>
  <set_road_type name="residential"/>
  <set_one_way test="oneway=='yes'"/>
  <copy name="name"/>
  <set name="maxspeed" value="maxspeed"/>
  <commit type="line"/>
  <exit/>
</if>
<if test="building">
  <set_layer name="building"/>
  <copy name="addr:*"/>
  <set_int_low value="building:levels"/>
  <commit type="polygon"/>
  <exit/>
</if>
<if test="amenity">
  <set_layer name="poi"/>
  <set_osm_type name="caf"/>
  <copy name="name"/>
  <commit type="point"/>
</if>
</GaldrimonImportRules>)";

// CDATA is needed because a bare && is not well-formed XML. The script must not contain a closing
// parenthesis directly followed by a double quote, which would end the raw string literal.
const char* const KScriptRules = R"(<GaldrimonImportRules><script><![CDATA[
if (exists("highway")) {
  layer = "road/minor";
  set_road_type("residential");
  if (exists("oneway") && in("oneway") == "yes") { set_one_way(); }
  copy("name");
  if (exists("maxspeed")) { attrib["maxspeed"] = in("maxspeed"); }
  commit("", "", LINE);
} else if (exists("building")) {
  layer = "building";
  copy("addr:*");
  if (exists("building:levels")) { set_int_low(to_int(in("building:levels"))); }
  commit("", "", POLYGON);
} else if (exists("amenity")) {
  layer = "poi";
  set_osm_type("caf");
  copy("name");
  commit("", "", POINT);
}
]]></script></GaldrimonImportRules>)";

void Run(benchmark::State& state, const char* document)
{
    CRuleSet set;
    TResult result;
    LoadImportRules(result, set, document, std::strlen(document));
    // A TResult that tests true means failure. SkipWithError does not leave the function, so the
    // return keeps an unloaded set from being run.
    if (result)
    {
        state.SkipWithError("the rules do not load");
        return;
    }
    RunRulesOnBenchObject(state, *set.fileTypeRules.at(0), false);
}

void BM_XmlRules(benchmark::State& state) { Run(state, KXmlRules); }
// Registers four runs, with arguments 0 to 3, one per source object. BM_ScriptRules needs the same
// range so that the results pair up.
BENCHMARK(BM_XmlRules)->DenseRange(0, 3);

void BM_ScriptRules(benchmark::State& state) { Run(state, KScriptRules); }
BENCHMARK(BM_ScriptRules)->DenseRange(0, 3);

} // namespace

BENCHMARK_MAIN();
