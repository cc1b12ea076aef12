// Reading import rules from XML. A rules document has the root element
// GaldrimonImportRules holding `file_type` sections (rules for the files whose names match a
// pattern), `file` sections (one input file with its own rules, code page and `dbf` joins)
// and rules; rules outside any section go to an implicit `file_type` section "*.osm".
//
// Rule elements and their attributes (every rule also takes "test" or "else", never both):
//   if (test or else required), group          contain rules
//   commit layer type osm_type int              commit a copy of the output
//   break, exit                                 leave the group / all rules
//   set name value                              string attribute ("name": the label)
//   copy name prefix                            copy input attributes (name is a pattern)
//   set_int value mask shift, set_road ...      masked writes (mask 0: no rule)
//   set_int_low value, set_level value          mask 0xFFFF; mask 0xF000 shift 12
//   set_layer name, set_point, set_line, set_polygon
//   set_osm_type name, set_road_type name
//   set_one_way(_forward), set_one_way_backward, set_two_way, set_roundabout, set_toll,
//   set_bridge, set_tunnel
//   script                                      its text is a script, run as one block
// "mask" and "shift" are constant expressions evaluated for every element that has them.
//
// Malformed rules (a second root, sections nested more than KMaxRuleNesting - 1 deep, which is
// also logged as a warning with the line and column, a rule inside a rule that is not `if`
// or `group`, both test and else, an `if` without either, a missing value or copy name, a
// bad type code or road type, a mask or shift without value, an expression that does not
// compile) fail with TResult 10; XML syntax errors with the reader's packed XML code. Unknown elements and
// attributes only log a warning; the children of an unknown element are read in its place.
// A misplaced `file`, `file_type` or `dbf`, a `dbf` without name, prefix or key, a DBF file
// that cannot be read and nested scripts end the program with an error message.
#pragma once

#include "base/InputStream.h"
#include "base/Result.h"
#include "base/SaxHandler.h"
#include "import/ImportRules.h"

#include <memory>
#include <vector>

namespace Galdrimon
{
namespace ImportRules
{

class CImportRulesHandler : public Sax::TDefaultHandler
{
public:
    explicit CImportRulesHandler(CRuleSet& ruleSet) : m_ruleSet(ruleSet) {}

    void Characters(const TText& text) override;
    void EndElement(const TText& uri, const TText& localName, const TText& qualifiedName) override;
    void SetDocumentLocator(Sax::MLocator& locator) override { m_locator = &locator; }
    void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                      const Sax::MAttributes& attributes) override;

    // The code of the failure the handler itself reported (10 for malformed rules), or 0.
    uint32_t Failure() const { return m_failure; }
    // Makes the errors that end the program (misplaced sections, bad `dbf` elements, nested
    // scripts) throw their code instead, for callers that must survive any document; the
    // rule arrays made afterwards throw on script errors too (CRuleArrayForFile).
    void SetThrowFatalErrors(bool on) { m_throwFatalErrors = on; }

private:
    struct TAttributes;

    void StartElementUnchecked(const TText& name, const Sax::MAttributes& attributes);
    void AddRule(std::unique_ptr<CRule> rule, const TAttributes& attributes);
    void AddMaskedRule(std::unique_ptr<CIntAttribOrRoadAttribRule> rule, const TAttributes& attributes,
                       uint32_t mask, int32_t shift);
    void PushList(TRuleList& list);
    template <class... A>
    void Fatal(TResult code, const char* format, A... args);

    Sax::MLocator* m_locator = nullptr;
    CRuleSet& m_ruleSet;
    CFileTypeRule* m_implicitRule = nullptr;
    std::vector<TRuleList*> m_listStack;
    bool m_rootOpen = false;
    bool m_mayAdd = true;
    bool m_inFile = false;
    CScriptRule* m_openScript = nullptr;
    uint32_t m_failure = 0;
    bool m_throwFatalErrors = false;
};

// Empties the set (rules and text) and fills it from a rules document read from the
// stream. result receives 0, the XML code of a syntax error, 10 for malformed rules, or the
// code of a failed read. Rules built before a failure stay in the set.
void LoadImportRules(TResult& result, CRuleSet& ruleSet, MInputStream& stream);
// The same from a document in memory.
void LoadImportRules(TResult& result, CRuleSet& ruleSet, const void* data, size_t size);

} // namespace ImportRules
} // namespace Galdrimon
