/*
 * Builds a CRuleSet while the XML reader streams the document, with no tree in between.
 * StartElement turns an element and its attributes into a rule, and AddRule puts it in the list on
 * top of m_listStack, or in the implicit section when the stack is empty. Elements that contain
 * rules push their own list, and EndElement pops it again. m_mayAdd, cleared by a new rule and set
 * by an end tag, keeps rules from being placed inside plain rules. A malformed element throws a
 * TResult, which StartElement records so that Load can return it in place of the reader's code.
 */
#include "import/ImportRulesXml.h"

#include "base/ExpressionNumber.h"
#include "base/ExpressionParser.h"
#include "base/Logger.h"
#include "base/StringMatch.h"
#include "base/XmlReader.h"
#include "import/DbfTable.h"

#include <cfloat>
#include <cmath>
#include <optional>

namespace Galdrimon
{
namespace ImportRules
{

namespace
{

// The layer name a rule gives every output it makes: its own text, which lives as long as
// the rule. Rules run on many threads at once, each output taking and dropping the name; a
// shared count would be changed by all of them, each change a transfer of one cache line
// between processors. The pointer owns nothing, so copies of it count nothing.
TLayerName SharedLayerOf(const CString& layer)
{
    // This is the aliasing constructor with an empty owner. The text must be a field of the rule
    // itself, filled before this call, and the rule must outlive the outputs that carry the name.
    // Moving the unique_ptr that holds the rule does not change the address.
    return TLayerName(TLayerName(), &layer);
}

// The attribute names that rule elements read, in the order of TAttributes::values.
enum TAttributeName : int
{
    KTest,
    KElse,
    KValue,
    KMask,
    KShift,
    KName,
    KLayer,
    KType,
    KOsmType,
    KPrefix,
    KInt,
    KKey,
    KExternalKey,
    KCodePage,
    KAttributeNameCount
};

// Indexed by TAttributeName, so a new attribute needs the same position in both. A string left out
// would leave a null pointer at the end, which TAttributes would then compare names with.
const char* const KAttributeNames[KAttributeNameCount] = {"test",   "else", "value",  "mask", "shift",
                                                          "name",   "layer", "type",  "osm_type", "prefix",
                                                          "int",    "key",  "external_key", "codepage"};

[[noreturn]] void Corrupt()
{
    throw TResult(KErrorCorrupt);
}

// A constant expression (mask, shift) as a number; no value is corrupt.
double ConstantValue(const MString& text)
{
    // DBL_MAX stands for "no result": if it is still there after the evaluation, the text is
    // refused.
    double number = DBL_MAX;
    try
    {
        EvaluateConstantExpression(nullptr, text, &number);
    }
    catch (const TResult&)
    {
        Corrupt();
    }
    // The comparison with itself fails for NaN, which has no integer value for the conversions
    // that follow.
    if (number == DBL_MAX || !(number == number))
        Corrupt();
    return number;
}

// Empty text is not an error here; it gives a default-constructed program without calling the
// compiler. Other text that does not compile makes CompileExpression throw.
TProgram Compile(const MString& text)
{
    TProgram program;
    if (!text.IsEmpty())
        CompileExpression(nullptr, text, program);
    return program;
}

} // namespace

// Callers count on this not returning: after a failed check they go straight on to use what was
// checked, such as the last file rule. When throwing, the message is dropped and just the code
// travels on.
template <class... A>
void CImportRulesHandler::Fatal(TResult code, const char* format, A... args)
{
    if (m_throwFatalErrors)
        throw code;
    Logger.Error(code, format, args...);
}

// The attributes of one element, read before the element is handled.
struct CImportRulesHandler::TAttributes
{
    explicit TAttributes(const Sax::MAttributes& attributes)
    {
        for (int i = 0; i < attributes.Count(); i++)
        {
            TText name = attributes.QualifiedName(i);
            int known = -1;
            for (int k = 0; k < KAttributeNameCount; k++)
            {
                if (name == KAttributeNames[k])
                {
                    known = k;
                    break;
                }
            }
            if (known < 0)
            {
                Logger.Warning("unknown attribute '%s' in import rules", name.ToUtf8().c_str());
                continue;
            }
            values[known].emplace(attributes.Value(i));
        }
        if (values[KCodePage])
            codePage = values[KCodePage]->ToInt32(10);
        if (values[KMask])
            mask = NumberToWord(ConstantValue(*values[KMask]));
        // The clamp comes before the cast because converting an out-of-range double to int32_t is
        // undefined. A shift of 3000000000 becomes INT32_MAX, and -3.7 is cut to -3.
        if (values[KShift])
        {
            double shiftValue = ConstantValue(*values[KShift]);
            shift = shiftValue >= 2147483647.0 ? INT32_MAX : shiftValue <= -2147483648.0 ? INT32_MIN : int32_t(shiftValue);
        }
    }

    bool Has(TAttributeName name) const { return values[name].has_value(); }
    // The value, or the empty text when absent.
    const CString& Get(TAttributeName name) const
    {
        // Static, so the reference returned for an absent attribute stays valid after the call. A
        // reference to a present value lives as long as this object.
        static const CString empty{};
        return values[name] ? *values[name] : empty;
    }

    // An optional keeps "absent" apart from "present but empty": for else="" Has is true, while
    // Get returns empty text in both cases.
    std::optional<CString> values[KAttributeNameCount];
    int32_t codePage = 0;
    uint32_t mask = 0xFFFFFFFF;
    int32_t shift = 0;
};

void CImportRulesHandler::StartElement(const TText&, const TText& localName, const TText& qualifiedName,
                                       const Sax::MAttributes& attributes)
{
    try
    {
        StartElementUnchecked(qualifiedName.IsEmpty() ? localName : qualifiedName, attributes);
    }
    catch (const TResult& result)
    {
        // Recorded before the exception passes through the reader, which may report it under
        // another code.
        m_failure = result.Code();
        throw;
    }
}

void CImportRulesHandler::AddRule(std::unique_ptr<CRule> rule, const TAttributes& attributes)
{
    // The flag is still false when the parent is a rule that has not been closed, as with a set
    // inside a set. The if and group elements turn it back on right after adding themselves.
    if (!m_mayAdd)
        Corrupt();
    m_mayAdd = false;
    if (attributes.Has(KTest) && attributes.Has(KElse))
        Corrupt();
    if (attributes.Has(KElse))
    {
        // The flag is set even for else="", which leaves the rule with an empty program as its
        // test.
        rule->elseFlag = true;
        rule->test = Compile(attributes.Get(KElse));
    }
    else if (attributes.Has(KTest))
        rule->test = Compile(attributes.Get(KTest));

    if (!m_listStack.empty())
    {
        m_listStack.back()->push_back(std::move(rule));
        return;
    }
    // Created at the first rule outside any section and reused for later ones. A loose rule, a
    // file_type section and another loose rule give two sections, with "*.osm" first and holding
    // both loose rules. The raw pointer survives growth of the vector, since that moves the
    // unique_ptrs and not the sections.
    if (!m_implicitRule)
    {
        m_ruleSet.fileTypeRules.push_back(std::make_unique<CFileTypeRule>(CString("*.osm")));
        m_implicitRule = m_ruleSet.fileTypeRules.back().get();
        m_implicitRule->throwFatalErrors = m_throwFatalErrors;
    }
    m_implicitRule->rules.push_back(std::move(rule));
}

// The pointer kept here refers to a list inside a rule owned by the rule set, so the rule must
// stay alive until its end tag. If KMaxRuleNesting were 4, three lists could be open: the fourth
// push sees a size of 3, and 3 + 1 >= 4 refuses it.
void CImportRulesHandler::PushList(TRuleList& list)
{
    // Lists nested deeper than the rules may run are refused where they open. Running adds
    // one level for the implicit section's list, which is not on the stack.
    if (m_listStack.size() + 1 >= size_t(KMaxRuleNesting))
    {
        Logger.Warning(TResult(KErrorCorrupt), "import rules nested more than %d levels deep at line %lld, column %lld",
                       KMaxRuleNesting - 1, (long long)(m_locator ? m_locator->LineNumber() : 0),
                       (long long)(m_locator ? m_locator->ColumnNumber() : 0));
        Corrupt();
    }
    m_listStack.push_back(&list);
}

// The mask and shift are parameters because set_int_low and set_level pass fixed ones and ignore
// those in the attributes. For set_level, 0xF000 covers bits 12 to 15, so the shift of 12 matches
// the lowest bit of the mask.
void CImportRulesHandler::AddMaskedRule(std::unique_ptr<CIntAttribOrRoadAttribRule> rule,
                                        const TAttributes& attributes, uint32_t mask, int32_t shift)
{
    if (!attributes.Has(KValue))
        Corrupt();
    // Tested after the value check, so a missing value is corrupt even with mask 0. The value,
    // test and else texts are not compiled in this case.
    if (mask == 0)
        return;
    rule->mask = mask;
    rule->shift = shift;
    rule->value = Compile(attributes.Get(KValue));
    AddRule(std::move(rule), attributes);
}

void CImportRulesHandler::StartElementUnchecked(const TText& name, const Sax::MAttributes& xmlAttributes)
{
    if (name == "GaldrimonImportRules")
    {
        if (m_rootOpen)
            Corrupt();
        m_listStack.clear();
        m_rootOpen = true;
        return;
    }

    // Built before the name is looked at, so a bad mask or shift fails even on an element that
    // does not use it. The root returned earlier, and its attributes are not examined.
    const TAttributes attributes(xmlAttributes);

    // The masks passed here do not overlap, so each command concerns its own bits. The direction
    // commands share 0x30, two bits with the values 0x10, 0x20 and 0, which lets set_two_way name
    // the field although its value is 0.
    auto addRoadBits = [&](uint32_t mask, uint32_t value) {
        AddRule(std::make_unique<CRoadTypeRule>(mask, value), attributes);
    };

    if (name == "file_type")
    {
        if (!m_listStack.empty())
            Fatal(KErrorErrorMessage, "the 'file_type' import rule command cannot occur inside another command like 'if' or 'group'");
        m_ruleSet.fileTypeRules.push_back(std::make_unique<CFileTypeRule>(attributes.Get(KName)));
        // Copied when the section is made, so SetThrowFatalErrors has to be called before parsing
        // starts.
        m_ruleSet.fileTypeRules.back()->throwFatalErrors = m_throwFatalErrors;
        PushList(m_ruleSet.fileTypeRules.back()->rules);
    }
    else if (name == "file")
    {
        if (!m_listStack.empty())
            Fatal(KErrorErrorMessage, "the 'file' import rule command cannot occur inside another command like 'if' or 'group'");
        m_ruleSet.fileRules.push_back(std::make_unique<CFileRule>(attributes.Get(KName), attributes.codePage));
        m_ruleSet.fileRules.back()->throwFatalErrors = m_throwFatalErrors;
        PushList(m_ruleSet.fileRules.back()->rules);
        m_inFile = true;
    }
    else if (name == "dbf")
    {
        // m_inFile stays true until the file's end tag, so a dbf inside an if is accepted too. Its
        // table then belongs to the whole file, whatever the condition says.
        if (!m_inFile || m_ruleSet.fileRules.empty())
            Fatal(KErrorErrorMessage, "the 'dbf' import rule command is legal only inside a 'file' command");
        if (!attributes.Has(KName))
            Fatal(KErrorErrorMessage, "'dbf' import rule command has no 'name' attribute");
        if (!attributes.Has(KPrefix))
            Fatal(KErrorErrorMessage, "'dbf' import rule command has no 'prefix' attribute");
        if (!attributes.Has(KKey))
            Fatal(KErrorErrorMessage, "'dbf' import rule command has no 'key' attribute");
        std::string fileName = attributes.Get(KName).ToUtf8();
        std::unique_ptr<CDbfTable> table;
        // The table is built during parsing. Catching the failure here lets the message name the
        // DBF file, and a null table is not stored because Fatal does not return.
        uint32_t code = CatchResult([&] {
            table = std::make_unique<CDbfTable>(fileName, attributes.Get(KPrefix), attributes.Get(KKey),
                                                attributes.Get(KExternalKey), attributes.codePage);
        });
        if (code)
            Fatal(TResult(code), "could not import the DBF file '%s'", fileName.c_str());
        m_ruleSet.fileRules.back()->dbfTables.push_back(std::move(table));
    }
    else if (name == "if")
    {
        if (!attributes.Has(KTest) && !attributes.Has(KElse))
            Corrupt();
        auto rule = std::make_unique<CIfRule>();
        // Taken before the move, after which the local pointer is null. The rule itself stays
        // where it is, so the reference remains good for PushList.
        TRuleList& list = rule->rules;
        AddRule(std::move(rule), attributes);
        m_mayAdd = true;
        PushList(list);
    }
    else if (name == "group")
    {
        auto rule = std::make_unique<CGroupRule>();
        TRuleList& list = rule->rules;
        AddRule(std::move(rule), attributes);
        m_mayAdd = true;
        PushList(list);
    }
    else if (name == "commit")
    {
        auto rule = std::make_unique<CCommitRule>();
        rule->layer = attributes.Get(KLayer);
        if (!rule->layer.IsEmpty())
            rule->sharedLayer = SharedLayerOf(rule->layer);
        // A missing or unrecognized type gives KObjectTypeUnknown without a warning, unlike a bad
        // osm_type, which is corrupt.
        const CString& type = attributes.Get(KType);
        rule->objectType = type == "point"     ? KObjectTypePoint
                           : type == "line"    ? KObjectTypeLine
                           : type == "polygon" ? KObjectTypePolygon
                                               : KObjectTypeUnknown;
        if (attributes.Has(KOsmType) && !PackOsmType(attributes.Get(KOsmType), rule->osmType))
            Corrupt();
        if (attributes.Has(KInt))
        {
            rule->hasInteger = true;
            rule->integer = Compile(attributes.Get(KInt));
        }
        AddRule(std::move(rule), attributes);
    }
    else if (name == "break")
        AddRule(std::make_unique<CBreakRule>(), attributes);
    else if (name == "exit")
        AddRule(std::make_unique<CExitRule>(), attributes);
    else if (name == "set")
    {
        if (!attributes.Has(KValue))
            Corrupt();
        auto rule = std::make_unique<CStringAttribRule>();
        // A missing name gives an empty key, while "name" leaves the key as the rule was
        // constructed.
        const CString& key = attributes.Get(KName);
        if (!(key == "name"))
            rule->key = key;
        rule->value = Compile(attributes.Get(KValue));
        AddRule(std::move(rule), attributes);
    }
    else if (name == "copy")
    {
        if (!attributes.Has(KName))
            Corrupt();
        auto rule = std::make_unique<CCopyRule>();
        rule->SetKeyPattern(attributes.Get(KName));
        rule->prefix = attributes.Get(KPrefix);
        AddRule(std::move(rule), attributes);
    }
    else if (name == "set_int")
        AddMaskedRule(std::make_unique<CIntAttribRule>(), attributes, attributes.mask, attributes.shift);
    else if (name == "set_int_low")
        AddMaskedRule(std::make_unique<CIntAttribRule>(), attributes, 0xFFFF, 0);
    else if (name == "set_road")
        AddMaskedRule(std::make_unique<CRoadAttribRule>(), attributes, attributes.mask, attributes.shift);
    else if (name == "set_level")
        AddMaskedRule(std::make_unique<CRoadAttribRule>(), attributes, 0xF000, 12);
    else if (name == "set_layer")
    {
        auto rule = std::make_unique<CLayerRule>();
        rule->layer = attributes.Get(KName);
        if (!rule->layer.IsEmpty())
            rule->sharedLayer = SharedLayerOf(rule->layer);
        AddRule(std::move(rule), attributes);
    }
    else if (name == "set_point")
        AddRule(std::make_unique<CPointRule>(), attributes);
    else if (name == "set_line")
        AddRule(std::make_unique<CLineRule>(), attributes);
    else if (name == "set_polygon")
        AddRule(std::make_unique<CPolygonRule>(), attributes);
    else if (name == "set_osm_type")
    {
        // Has no value until PackOsmType succeeds, so it must not be read before the check.
        uint32_t code;
        if (!PackOsmType(attributes.Get(KName), code))
            Corrupt();
        AddRule(std::make_unique<COsmTypeRule>(code), attributes);
    }
    else if (name == "set_road_type")
    {
        uint32_t value = RoadTypeFromName(attributes.Get(KName));
        if (value == 0)
            Corrupt();
        // Keeps bits 6 to 11 of the value, so 0xFC5 would become 0xFC0. The check for an unknown
        // name comes first, on the unmasked value.
        addRoadBits(0xFC0, value & 0xFC0);
    }
    else if (name == "set_one_way" || name == "set_one_way_forward")
        addRoadBits(0x30, 0x10);
    else if (name == "set_one_way_backward")
        addRoadBits(0x30, 0x20);
    else if (name == "set_two_way")
        addRoadBits(0x30, 0);
    else if (name == "set_roundabout")
        addRoadBits(0x4, 0x4);
    else if (name == "set_toll")
        addRoadBits(0x2, 0x2);
    else if (name == "set_bridge")
        addRoadBits(0x10000, 0x10000);
    else if (name == "set_tunnel")
        addRoadBits(0x1, 0x1);
    else if (name == "script")
    {
        if (m_openScript)
            Fatal(KErrorErrorMessage, "'script' import rules cannot be nested");
        auto rule = std::make_unique<CScriptRule>();
        rule->script.push_back('{');
        CScriptRule* script = rule.get();
        AddRule(std::move(rule), attributes);
        // Set after AddRule has accepted the rule, so text is not collected for a refused one. The
        // brace added above is closed at the end tag.
        m_openScript = script;
    }
    else
        Logger.Warning("unknown element <%s> in import rules", name.ToUtf8().c_str());
}

void CImportRulesHandler::Characters(const TText& text)
{
    // A reader may deliver one text in several pieces, so they are appended: "a" and "b" end up as
    // "{ab}". Text outside a script is dropped.
    if (m_openScript)
        m_openScript->script += text.ToUtf8();
}

void CImportRulesHandler::EndElement(const TText&, const TText& localName, const TText& qualifiedName)
{
    const TText& name = qualifiedName.IsEmpty() ? localName : qualifiedName;
    // Any end tag allows a sibling rule to follow, including that of a rule that holds no list.
    m_mayAdd = true;
    if (name == "GaldrimonImportRules")
        m_rootOpen = false;
    else if (name == "if" || name == "group" || name == "file_type")
    {
        if (!m_listStack.empty())
            m_listStack.pop_back();
    }
    else if (name == "file")
    {
        if (!m_listStack.empty())
            m_listStack.pop_back();
        m_inFile = false;
    }
    else if (name == "script")
    {
        if (m_openScript)
        {
            m_openScript->script += "}";
            m_openScript = nullptr;
        }
    }
}

namespace
{

template <class Parse>
void Load(TResult& result, CRuleSet& ruleSet, Parse&& parse)
{
    ruleSet.Clear();
    CImportRulesHandler handler(ruleSet);
    // The reader lives inside the lambda, so it is destroyed before the handler it points to.
    // Exceptions become a code here, and a plain syntax error keeps its XML code because the
    // handler recorded nothing.
    uint32_t code = CatchResult([&] {
        Sax::CXmlReader reader;
        reader.SetContentHandler(&handler);
        parse(reader);
    });
    // The reader reports a handler's "corrupt" as an XML code at the element; the rules'
    // own failure code is the one callers expect.
    if (code && handler.Failure())
        code = handler.Failure();
    // Assigned on success too, so a code left in result from an earlier call is replaced by 0.
    result = code;
}

} // namespace

void LoadImportRules(TResult& result, CRuleSet& ruleSet, const void* data, size_t size)
{
    Load(result, ruleSet, [&](Sax::CXmlReader& reader) { reader.Parse(data, size); });
}

void LoadImportRules(TResult& result, CRuleSet& ruleSet, MInputStream& stream)
{
    Load(result, ruleSet, [&](Sax::CXmlReader& reader) { reader.Parse(stream); });
}

} // namespace ImportRules
} // namespace Galdrimon
