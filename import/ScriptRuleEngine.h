// CScriptRuleEngine: the engine that runs the script rules of one rule array. One engine
// serves all script rules of its array; it is created by the first script rule that runs
// and destroyed with the array. It owns one script interpreter (import/script), whose
// global definitions persist from one object to the next.
//
// Script globals:
//   layer        (string) the layer of the output object on top of the rule stack
//   object_type  (int)    its type: -1 unknown, 0 point, 1 line, 2 polygon
//   attrib       (map)    its string attributes; the label is the entry "name"
//   POINT, LINE, POLYGON  the constants 0, 1, 2
// The three variables keep their kinds: assigning another kind is an evaluation error.
//
// Script functions ("top" is the output object on top of the stack):
//   in(name), in(name, index)   a variable of the object input as text; "@node", "@way",
//                               "@relation" give a bool, "@filename" text, "@size" a
//                               number; undefined when absent or when an "@" name has a
//                               non-zero index. The index selects a joined DBF record.
//   exists(name[, index])       whether in() gives a defined value
//   commit([layer[, osm type[, object type]]])
//                               stores the globals into the top, then commits a copy with
//                               the given type (when 0, 1 or 2; else the top's; nothing
//                               when that is -1), layer (when not empty) and type code
//   set(key, value)             attrib[key] = value; an undefined value removes the key
//   copy(pattern), copy(prefix, pattern)
//                               copies the input attributes whose keys match; with a
//                               prefix as prefix + key, and only when attrib has no entry
//                               under the key itself (for "name": no label entry)
//   set_int(v[, mask[, shift]]), set_road(v[, mask[, shift]]), set_int_low(v) (mask 0x1FFFF)
//   set_osm_type(text) -> bool, set_road_type(name), set_level(level), set_one_way(),
//   set_one_way_forward(), set_one_way_backward(), set_roundabout(), set_toll(),
//   set_bridge(), set_tunnel()  the word writes of the XML rules
//   start_group(), end_group()  push a copy of the top / pop it; end_group without a
//                               start_group of the same object's rules is an error
//   dbf_record_count(prefix), is_osm_node(), is_osm_way(), is_osm_relation(), filename(),
//   size()
// Number arguments may be ints or doubles; an undefined value writes nothing.
//
// A run loads the globals from the top, evaluates the script under the name "__EVAL__" and
// stores the globals back: the attributes are rebuilt in key order, texts as they are,
// other values as numbers written with "%.10g" (booleans as 1 and 0), undefined values
// left out; a key that an attribute text cannot hold (empty, or with '=' or NUL) is left out
// with a warning. A syntax or evaluation error ends the program with the error-level message
// "ChaiScript <description>" (code 46); when the context's throwFatalErrors is set, the
// message is a warning and the run throws TResult 46 instead. A value in attrib that is neither text nor a
// number (a vector or map) is logged as a warning and fails the run with TResult 15.
#pragma once

#include <memory>
#include <string>

namespace Galdrimon
{
namespace Script
{
class CScriptInterpreter;
struct TScriptLimits;
struct TValue;
} // namespace Script

namespace ImportRules
{

struct TRuleContext;

class CScriptRuleEngine
{
public:
    CScriptRuleEngine();
    // With other limits than the default ones (for tests).
    explicit CScriptRuleEngine(const Script::TScriptLimits& limits);
    ~CScriptRuleEngine();
    CScriptRuleEngine(const CScriptRuleEngine&) = delete;
    CScriptRuleEngine& operator=(const CScriptRuleEngine&) = delete;

    // Runs one script (UTF-8) on the context's top output object.
    void Run(TRuleContext& context, const std::string& script);

    // Maps the top output object into the globals, and the globals back into it.
    void LoadGlobals();
    void StoreGlobals();

private:
    void AddFunctions();

    std::unique_ptr<Script::CScriptInterpreter> m_interpreter;
    TRuleContext* m_context = nullptr;
    // The interpreter's storage of the three variables (it never moves).
    Script::TValue* m_layer = nullptr;
    Script::TValue* m_objectType = nullptr;
    Script::TValue* m_attributes = nullptr;
};

} // namespace ImportRules
} // namespace Galdrimon
