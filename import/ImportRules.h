// The import-rule engine: the in-memory rules that turn one source object (an OpenStreetMap
// element, a shapefile record, a postcode line...) into zero or more output objects.
//
// An importer presents each source object as a CObjectInput (ObjectInput.h), picks the rule
// array that belongs to its file (CRuleSet::FindRulesForFile) and calls RunRules. The rules
// build an output object step by step on a stack (layer, object type, integer and road
// words, string attributes) and commit copies of it; the importer turns every committed
// output into a map object.
//
// Execution of a rule list:
//   - A rule with a test opens an if/else chain, unless it has the else flag and a chain is
//     open: then it continues that chain and is considered only while no branch of the chain
//     has run. A rule without a test always runs and closes any chain. So "if A", "else B",
//     "else 1" run exactly one of the three, and an else rule at the start of a list, or
//     after a rule without a test, is a plain conditional rule.
//   - Execute returns KRuleGoOn, KRuleBreak (leave the enclosing list) or KRuleExit (stop all
//     rules for this object); the first non-zero result ends the list.
//   - `if` runs its list on the same output; `group` runs it on a copy of the top output that
//     is discarded afterwards, so only its commits survive it. Both turn a break into go-on.
//
// The two words written by the rules (CombinedIntAttribute joins them):
//   integer word: bits 17-31 the packed three-letter OpenStreetMap type code
//                 ((c0 - 'a') << 27 | (c1 - 'a') << 22 | (c2 - 'a') << 17), bits 0-16 free
//                 (ranks in the built-in rules);
//   road word:    bit 0 tunnel, 1 toll, 2 roundabout, 4-5 direction (0x10 one-way forward,
//                 0x20 backward), 6-11 road type (RoadTypeFromName), 12-15 level, 16
//                 bridge, 17-31 access prohibitions (one bit per user class).
//
// A rule set is built once by the XML loader (ImportRulesXml.h) and then only read, except
// for the caches of a rule array (DBF selections, the script engine): a rule array serves
// one importer thread at a time.
#pragma once

#include "base/ExpressionInstruction.h"
#include "base/String.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MapObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CDbfTable;

namespace ImportRules
{

class CObjectInput;
class CRule;
class CScriptRuleEngine;

// A compiled expression of the rule language; empty when a rule has no such expression.
using TProgram = std::vector<TExpressionInstruction>;
// A list of rules in document order, owned by the list.
using TRuleList = std::vector<std::unique_ptr<CRule>>;
// The DBF join tables of a rule array, in document order.
using TDbfTableList = std::vector<std::unique_ptr<CDbfTable>>;

// How deeply rule lists may nest: the lists of `file_type`, `file`, `if` and `group`
// sections inside each other. The XML loader refuses deeper rules, and running rules that
// were built deeper by code throws 10, so that the recursion of the rule lists stays
// within the stack.
constexpr int KMaxRuleNesting = 256;

// The results of CRule::Execute and TRuleContext::ExecuteList.
enum : int
{
    KRuleGoOn = 0,
    KRuleBreak = 1,
    KRuleExit = 2
};

// Object types of an output object.
enum : int32_t
{
    KObjectTypeUnknown = -1,
    KObjectTypePoint = 0,
    KObjectTypeLine = 1,
    KObjectTypePolygon = 2
};

// "No OpenStreetMap type code" in a commit rule.
constexpr uint32_t KNoOsmType = 0xFFFFFFFF;

// A number truncated toward zero to a 64-bit integer (saturating beyond its range; NaN
// gives 0) and taken modulo 2^32: how rules turn values, masks and integers into words.
uint32_t NumberToWord(double value);

// The packed type code of exactly three letters 'a' to 'z' (OsmTypeFromText, where "aaa"
// is the code 0); false for any other text.
bool PackOsmType(const MString& name, uint32_t& code);

// The object the rules build. Copies share the layer and attribute texts: a rule that
// changes a text makes a new one and replaces the pointer in the one output it works on,
// so copies on the stack and committed copies never see later changes. The texts are never
// null and never changed in place.
struct TOutputObject
{
    TOutputObject();

    // The integer attribute that the importer stores in the map object (before its own
    // normalisation of two-way direction bits when low-from-road is set): the integer word,
    // with bits 17-31 taken from the road word when high-from-road is set and bits 0-16
    // when low-from-road is set.
    uint32_t CombinedIntAttribute() const;

    // The layer the output goes to. A rule's own layer name is handed out without a share
    // in it, valid while the rules that made the output are: keep the text, not the pointer.
    TLayerName layer;
    int32_t objectType = KObjectTypeUnknown;
    uint32_t intAttribute = 0;
    uint32_t roadAttribute = 0;
    // The label, then for each attribute a NUL, the key, '=' and the value.
    std::shared_ptr<const CString> stringAttributes;
    // Bits 17-31 of the final integer attribute come from the road word.
    bool highFromRoad = false;
    // Bits 0-16 of the final integer attribute come from the road word.
    bool lowFromRoad = false;
};

using TOutputList = std::vector<std::unique_ptr<TOutputObject>>;

// One run of the rules on one object.
struct TRuleContext
{
    // scriptEngine is the rule array's engine slot (may be null when the caller has none).
    TRuleContext(CObjectInput& input, int32_t defaultType, std::unique_ptr<CScriptRuleEngine>* scriptEngine)
        : input(input), defaultType(defaultType), scriptEngine(scriptEngine)
    {
    }

    // Runs one rule list: pushes a fresh output object (empty layer and attributes, the
    // default type, both words 0) when the stack is empty, then the rules as described at
    // the top of this file. Returns KRuleGoOn or the first non-zero result of a rule.
    // Errors of the expression evaluator propagate as TResult; a list nested more than
    // KMaxRuleNesting deep throws 10.
    int ExecuteList(const TRuleList& list);

    // The output object on top of the stack; the stack is never empty while a rule runs.
    TOutputObject& Top() { return *outputStack.back(); }

    // The source object; also the variable dictionary of every expression.
    CObjectInput& input;
    // The type the source object has by its geometry, or -1.
    int32_t defaultType;
    std::unique_ptr<CScriptRuleEngine>* scriptEngine;
    TOutputList outputStack;
    TOutputList committed;
    // Copies pushed by the script function start_group and not yet popped by end_group:
    // end_group may pop only those, never an output of the rule lists.
    int scriptGroups = 0;
    // The rule lists running inside each other.
    int listDepth = 0;
    // Script errors throw TResult 46 instead of ending the program (from the rule array).
    bool throwFatalErrors = false;
};

// A rule's condition: the compiled expression, and, worked out once when it is set, what it
// gives for an object that has none of the attributes it reads. Most conditions of a rule set
// test tags that most objects lack; for such an object the condition's value depends on the
// object's kind at most, and is known without running it.
class CRuleTest
{
public:
    CRuleTest() = default;
    CRuleTest& operator=(TProgram program);
    bool empty() const { return m_program.empty(); }
    const TProgram& Program() const { return m_program; }
    // Whether the condition holds for the object. Throws as EvaluateCondition does.
    bool Holds(CObjectInput& input) const;

private:
    TProgram m_program;
    // The condition reads only attributes by name (of the object's own, not of joined
    // tables, when it has none) and the kind ("@node", "@way", "@relation"), and runs
    // without failure on an object without attributes: m_keyBits has the key bits
    // (CObjectInput::KeyBit) of the names it reads, and m_truthWithout its truth without them
    // for the kinds 0, 1, 2 and any other.
    bool m_filtered = false;
    uint64_t m_keyBits = 0;
    bool m_truthWithout[4] = {};
};

// The abstract rule.
class CRule
{
public:
    virtual ~CRule() = default;
    // Applies the rule to the context's top output; returns KRuleGoOn, KRuleBreak or
    // KRuleExit.
    virtual int Execute(TRuleContext& context) = 0;

    // The condition; empty when the rule has none.
    CRuleTest test;
    // The rule continues the if/else chain of the rules before it.
    bool elseFlag = false;
};

class CRuleWithEmbeddedRules : public CRule
{
public:
    TRuleList rules;
};

// Runs its list on the same output stack; a break ends only the list.
class CIfRule final : public CRuleWithEmbeddedRules
{
public:
    int Execute(TRuleContext& context) override;
};

// Runs its list on a copy of the top output, which is discarded afterwards.
class CGroupRule final : public CRuleWithEmbeddedRules
{
public:
    int Execute(TRuleContext& context) override;
};

// Commits a copy of the top output, with the rule's type, integer value, type code and
// layer applied in that order. Nothing is committed while neither the output's type nor
// the rule's is known.
class CCommitRule final : public CRule
{
public:
    CCommitRule() = default;
    // sharedLayer refers to the rule's own `layer`: a copy would refer to the original's.
    CCommitRule(const CCommitRule&) = delete;
    CCommitRule& operator=(const CCommitRule&) = delete;
    int Execute(TRuleContext& context) override;

    // Empty: keep the output's layer.
    CString layer;
    // The layer as every output of the rule shares it (made from layer when the rules are
    // read; made anew for each output when null). It refers to `layer` without owning it.
    TLayerName sharedLayer;
    // -1: keep the output's type.
    int32_t objectType = KObjectTypeUnknown;
    bool hasInteger = false;
    TProgram integer;
    uint32_t osmType = KNoOsmType;
};

class CBreakRule final : public CRule
{
public:
    int Execute(TRuleContext&) override { return KRuleBreak; }
};

class CExitRule final : public CRule
{
public:
    int Execute(TRuleContext&) override { return KRuleExit; }
};

// Sets one string attribute (the label for the empty key) to the value's text, or to its
// number written with "%.10g"; a value without text or number changes nothing.
class CStringAttribRule final : public CRule
{
public:
    int Execute(TRuleContext& context) override;

    CString key;
    TProgram value;
};

// Copies the input attributes whose keys match a pattern ('*' any run, '?' any one unit).
// The input key "name" goes to the label. With a prefix, each copy is named prefix + input
// key and is made only when the output does not already have a non-empty value under the
// unprefixed key (for "name": a non-empty label).
class CCopyRule final : public CRule
{
public:
    int Execute(TRuleContext& context) override;

    // The keys of the attributes copied: a pattern of WildMatch.
    void SetKeyPattern(const MString& pattern);
    const CString& KeyPattern() const { return m_keyPattern; }
    CString prefix;

private:
    bool Matches(const MString& key) const;

    CString m_keyPattern;
    // Worked out from the pattern: a plain key (no '*' or '?') has its key bit
    // (CObjectInput::KeyBit), so that an object without it is passed over at once; a plain
    // prefix followed by one '*' at the end is matched as a prefix.
    uint64_t m_plainKeyBit = 0;
    bool m_prefixOnly = false;
};

// A masked write of an evaluated value into one of the two words:
// word = (word & ~mask) | ((value << (shift mod 32)) & mask), the value truncated toward
// zero and taken modulo 2^32, the shift done in 32 bits. A value that yields nothing
// changes nothing.
class CIntAttribOrRoadAttribRule : public CRule
{
public:
    uint32_t mask = 0xFFFFFFFF;
    int32_t shift = 0;
    TProgram value;

protected:
    // The masked write into the road word or the integer word, with its effect on the flags.
    void Write(TRuleContext& context, bool roadWord) const;
};

// Writes the integer word; clears high-from-road when the mask touches bits 17-31 and
// low-from-road when it touches bits 0-16.
class CIntAttribRule final : public CIntAttribOrRoadAttribRule
{
public:
    int Execute(TRuleContext& context) override;
};

// Writes the road word; sets the flags by the same tests.
class CRoadAttribRule final : public CIntAttribOrRoadAttribRule
{
public:
    int Execute(TRuleContext& context) override;
};

// road = (road & ~mask) | value, setting the flags as CRoadAttribRule does.
class CRoadTypeRule final : public CRule
{
public:
    CRoadTypeRule(uint32_t mask, uint32_t value) : mask(mask), value(value) {}
    int Execute(TRuleContext& context) override;

    uint32_t mask;
    uint32_t value;
};

// Puts a packed type code into bits 17-31 of the integer word; clears high-from-road.
class COsmTypeRule final : public CRule
{
public:
    explicit COsmTypeRule(uint32_t code) : code(code) {}
    int Execute(TRuleContext& context) override;

    uint32_t code;
};

class CLayerRule final : public CRule
{
public:
    CLayerRule() = default;
    // sharedLayer refers to the rule's own `layer` (see CCommitRule).
    CLayerRule(const CLayerRule&) = delete;
    CLayerRule& operator=(const CLayerRule&) = delete;
    int Execute(TRuleContext& context) override;

    CString layer;
    // The layer as every output of the rule shares it (see CCommitRule).
    TLayerName sharedLayer;
};

// Sets the object type: CPointRule 0, CLineRule 1, CPolygonRule 2.
class CObjectTypeRule : public CRule
{
public:
    explicit CObjectTypeRule(int32_t type) : m_type(type) {}
    int Execute(TRuleContext& context) override;

private:
    int32_t m_type;
};

class CPointRule final : public CObjectTypeRule
{
public:
    CPointRule() : CObjectTypeRule(KObjectTypePoint) {}
};

class CLineRule final : public CObjectTypeRule
{
public:
    CLineRule() : CObjectTypeRule(KObjectTypeLine) {}
};

class CPolygonRule final : public CObjectTypeRule
{
public:
    CPolygonRule() : CObjectTypeRule(KObjectTypePolygon) {}
};

// Runs a script (UTF-8, kept as one braced block) through the rule array's script engine,
// which is created on first use.
class CScriptRule final : public CRule
{
public:
    int Execute(TRuleContext& context) override;

    std::string script;
};

// The rules for one file or one kind of file.
class CRuleArrayForFile
{
public:
    CRuleArrayForFile();
    virtual ~CRuleArrayForFile();
    CRuleArrayForFile(const CRuleArrayForFile&) = delete;
    CRuleArrayForFile& operator=(const CRuleArrayForFile&) = delete;

    // The top-level rules in document order.
    TRuleList rules;
    // The joined DBF tables (only `file` rules have them).
    TDbfTableList dbfTables;
    // Created by the first script rule of the array that runs.
    std::unique_ptr<CScriptRuleEngine> scriptEngine;
    // Script errors, which end the program, throw TResult 46 instead (for callers that must
    // survive any rules; the XML loader sets it when its handler throws fatal errors).
    bool throwFatalErrors = false;
};

// The rules for the files whose names match a pattern (see CRuleSet::FindRulesForFile).
class CFileTypeRule final : public CRule, public CRuleArrayForFile
{
public:
    explicit CFileTypeRule(const MString& pattern) : pattern(pattern) {}
    int Execute(TRuleContext&) override { return KRuleGoOn; }

    CString pattern;
};

// The rules, code page and DBF joins of one named input file.
class CFileRule final : public CRule, public CRuleArrayForFile
{
public:
    CFileRule(const MString& fileName, int32_t codePage) : fileName(fileName), codePage(codePage) {}
    int Execute(TRuleContext&) override { return KRuleGoOn; }

    CString fileName;
    int32_t codePage;
};

// One loaded rules document.
class CRuleSet
{
public:
    CRuleSet();
    ~CRuleSet();
    CRuleSet(const CRuleSet&) = delete;
    CRuleSet& operator=(const CRuleSet&) = delete;

    // Empties the set: its rules and its text.
    void Clear();

    // The rule array of the first file-type rule (in document order) that matches the name,
    // or null. A rule matches when the whole name matches its pattern ('*' and '?'), when
    // the name's extension (the text after the last '.' that comes after the last '/', ':'
    // or '\' and is not the name's first unit) equals the pattern ignoring case, or when the
    // leaf name (after the last separator) is not empty, does not begin with '*' and matches
    // the pattern. So "shp" matches ROADS.SHP and "Zlevels.shp" matches dir/Zlevels.shp.
    CRuleArrayForFile* FindRulesForFile(const MString& name) const;

    std::vector<std::unique_ptr<CFileTypeRule>> fileTypeRules;
    std::vector<std::unique_ptr<CFileRule>> fileRules;
    // The UTF-8 text the set was built from; kept for the built-in set.
    std::string rulesText;
};

// Runs the array's rule list on one object. committed is emptied first and receives the
// committed outputs in commit order. While the rules run, the input sees the array's DBF
// tables. Errors of the expression evaluator and of script rules propagate as TResult.
void RunRules(CObjectInput& input, CRuleArrayForFile& rules, TOutputList& committed, int32_t defaultType);

// Whether RunRules may run the array on several inputs at once, from several threads: true
// when the array has neither DBF tables nor script rules, the only state that running
// changes.
bool CanRunConcurrently(const CRuleArrayForFile& rules);

} // namespace ImportRules
} // namespace Galdrimon
