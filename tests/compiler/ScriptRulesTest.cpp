// Script rules through the skelbor program: a rules file whose script builds the objects of
// an OpenStreetMap fixture, compiled into a map that is read back.
#include "SkelborRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

using namespace SkelborRun;

const char* const KFixture = R"(<osm>
<node id="1" lat="52.51" lon="13.41"><tag k="case" v="commit"/></node>
<node id="2" lat="52.52" lon="13.42"><tag k="case" v="type"/></node>
<node id="3" lat="52.53" lon="13.43"><tag k="case" v="attributes"/><tag k="zeta" v="z"/><tag k="ref" v="R1"/><tag k="alpha" v="a"/></node>
<node id="4" lat="52.54" lon="13.44"><tag k="case" v="low"/></node>
<node id="5" lat="52.55" lon="13.45"><tag k="case" v="program"/><tag k="highway" v="primary"/></node>
<node id="6" lat="52.56" lon="13.46"><tag k="case" v="program"/><tag k="highway" v="track"/></node>
</osm>
)";

const char* const KRules = R"(<GaldrimonImportRules>
<script><![CDATA[
var c = in("case");
if (c == "commit") {
  layer = "committed";
  commit();
} else if (c == "type") {
  layer = "typed";
  object_type = 5;
} else if (c == "attributes") {
  copy("*");
  set("ref", in("nope"));
  attrib["real"] = 3.25;
  attrib["big"] = 1e20;
  attrib["undef"] = to_string(is_var_undef(in("@size", 1)));
  layer = "attributes";
  commit();
} else if (c == "low") {
  set_int(0x1FFFF);
  set_int_low(7);
  layer = "low";
  commit();
} else if (c == "program") {
  def lanes(kind) {
    var table = ["motorway": 3, "primary": 2];
    if (table.count(kind) == 0) { return 1; }
    return table[kind];
  }
  var names = [];
  for (var i = 0; i < lanes(in("highway")); i += 1) {
    names.push_back("lane" + to_string(i + 1));
  }
  var text = "";
  for (n : names) { text += n + ";"; }
  attrib["lanes"] = text;
  layer = "program";
  commit();
}
]]></script>
<if test="case=='type'"><commit/></if>
</GaldrimonImportRules>
)";

TEST(ScriptRules, ThroughTheProgram)
{
    const std::string folder = MakeFolder();
    WriteFile(folder + "/rules.skelbor", KRules);
    WriteFile(folder + "/points.osm", KFixture);
    TRun run = RunSkelbor(folder, "-compress=no -textindex=no rules.skelbor points.osm");
    ASSERT_EQ(run.status, 0) << run.log;
    auto layers = ReadMap(folder + "/points.qvf1");
    using V = std::vector<std::string>;
    EXPECT_EQ(layers["committed"], (V{"0/0"}));
    // object_type = 5 leaves the node a point; the XML commit after the script uses the
    // layer the script set.
    EXPECT_EQ(layers["typed"], (V{"0/0"}));
    // "ref" is gone, the attributes are in key order, numbers written with "%.10g".
    EXPECT_EQ(layers["attributes"], (V{"0/0|alpha=a|big=1e+20|case=attributes|real=3.25|undef=true|zeta=z"}));
    // The script's set_int_low clears bit 16.
    EXPECT_EQ(layers["low"], (V{"0/7"}));
    std::vector<std::string> program = layers["program"];
    std::sort(program.begin(), program.end());
    EXPECT_EQ(program, (V{"0/0|lanes=lane1;", "0/0|lanes=lane1;lane2;"}));
    std::filesystem::remove_all(folder);
}

TEST(ScriptRules, SyntaxErrorEndsTheRun)
{
    const std::string folder = MakeFolder();
    WriteFile(folder + "/rules.skelbor", "<GaldrimonImportRules><script>\nlayer = ;</script></GaldrimonImportRules>");
    WriteFile(folder + "/points.osm", KFixture);
    TRun run = RunSkelbor(folder, "rules.skelbor points.osm");
    EXPECT_EQ(run.status, 46) << run.log;
    std::string log = run.log;
    while (!log.empty() && log.back() == '\n')
        log.pop_back();
    const std::string last = log.substr(log.rfind('\n') + 1);
    EXPECT_EQ(last.rfind("error: ChaiScript ", 0), 0u) << last;
    EXPECT_NE(last.find("syntax error in \"__EVAL__\" at line 2, column 9"), std::string::npos) << last;
    EXPECT_FALSE(std::filesystem::exists(folder + "/points.qvf1"));
    std::filesystem::remove_all(folder);
}

} // namespace
