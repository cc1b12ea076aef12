#include "import/ImportRules.h"

#include "base/ExpressionEvaluator.h"
#include "base/Result.h"
#include "base/StringMatch.h"
#include "import/DbfTable.h"
#include "import/ObjectInput.h"
#include "import/ScriptRuleEngine.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <span>
#include <string_view>

namespace Galdrimon
{
namespace ImportRules
{

namespace
{

const std::shared_ptr<const CString>& EmptyText()
{
    // Every output object starts with this text as its layer and attributes, on every
    // thread that runs rules: a shared count would be changed by all of them at once, each
    // change a transfer of one cache line between processors. The text is never destroyed,
    // so the pointer owns nothing and copies of it count nothing.
    static const CString* const text = new CString();
    static const std::shared_ptr<const CString> empty(std::shared_ptr<const CString>(), text);
    return empty;
}

// The evaluator reports "no value" as the largest finite double.
bool HasValue(double number)
{
    return number != DBL_MAX;
}

uint32_t MaskedWrite(uint32_t word, uint32_t value, uint32_t mask, int32_t shift)
{
    return (word & ~mask) | ((value << (uint32_t(shift) & 31)) & mask);
}

// The effect of a road-word write on the flags that say where the final integer attribute
// takes its halves from (an integer-word write clears them by the same tests).
void SetHalfFlags(TOutputObject& output, uint32_t mask, bool fromRoad)
{
    if (mask & KOsmTypeMask)
        output.highFromRoad = fromRoad;
    if (mask & KImportRuleBitsMask)
        output.lowFromRoad = fromRoad;
}

// An empty expression (an empty attribute in the document) has no value.
bool EvaluateNumber(TRuleContext& context, const TProgram& program, double& number)
{
    if (program.empty())
        return false;
    EvaluateExpression(&context.input, program, &number);
    return HasValue(number);
}

} // namespace

uint32_t NumberToWord(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 9223372036854775807.0)
        return uint32_t(INT64_MAX);
    if (value <= -9223372036854775808.0)
        return uint32_t(uint64_t(INT64_MIN));
    return uint32_t(uint64_t(int64_t(value)));
}

bool PackOsmType(const MString& name, uint32_t& code)
{
    uint32_t packed = OsmTypeFromText(name);
    if (packed == 0 && !(name == "aaa"))
        return false;
    code = packed;
    return true;
}

TOutputObject::TOutputObject() : layer(EmptyText()), stringAttributes(EmptyText()) {}

uint32_t TOutputObject::CombinedIntAttribute() const
{
    uint32_t v = intAttribute;
    if (highFromRoad)
        v = (roadAttribute & KOsmTypeMask) | (v & KImportRuleBitsMask);
    if (lowFromRoad)
        v = (v & KOsmTypeMask) | (roadAttribute & KImportRuleBitsMask);
    return v;
}

namespace
{

// A group's copy of the output lives only while the group runs, for every object: the
// copies that went are kept, per thread, for the groups that come.
constexpr size_t KSpareOutputs = 64;
thread_local std::vector<std::unique_ptr<TOutputObject>> SpareOutputs;

std::unique_ptr<TOutputObject> CopyOfOutput(const TOutputObject& output)
{
    if (SpareOutputs.empty())
        return std::make_unique<TOutputObject>(output);
    std::unique_ptr<TOutputObject> copy = std::move(SpareOutputs.back());
    SpareOutputs.pop_back();
    *copy = output;
    return copy;
}

void KeepSpareOutput(std::unique_ptr<TOutputObject> output)
{
    if (SpareOutputs.size() < KSpareOutputs)
        SpareOutputs.push_back(std::move(output));
}

// A fresh output object (empty layer and attributes, both words 0) of the given type.
std::unique_ptr<TOutputObject> FreshOutput(int32_t type)
{
    std::unique_ptr<TOutputObject> output;
    if (SpareOutputs.empty())
        output = std::make_unique<TOutputObject>();
    else
    {
        output = std::move(SpareOutputs.back());
        SpareOutputs.pop_back();
        *output = TOutputObject();
    }
    output->objectType = type;
    return output;
}

// The output stack of the last run of the rules on this thread, empty, kept for its room.
thread_local TOutputList SpareOutputStack;

} // namespace

int TRuleContext::ExecuteList(const TRuleList& list)
{
    if (listDepth >= KMaxRuleNesting)
        throw TResult(KErrorCorrupt);
    struct TDepth
    {
        int& depth;
        explicit TDepth(int& depth) : depth(depth) { depth++; }
        ~TDepth() { depth--; }
    } scope(listDepth);
    if (outputStack.empty())
        outputStack.push_back(FreshOutput(defaultType));

    // 0: no chain open; 1: a chain is open and none of its branches has run; 2: a branch of
    // the open chain has run.
    int chain = 0;
    for (const auto& rule : list)
    {
        if (!rule->test.empty())
        {
            if (chain != 0 && rule->elseFlag)
            {
                if (chain == 2)
                    continue;
            }
            else
                chain = 1;
            if (!rule->test.Holds(input))
                continue;
            chain = 2;
        }
        else
            chain = 0;
        int result = rule->Execute(*this);
        if (result != KRuleGoOn)
            return result;
    }
    return KRuleGoOn;
}

namespace
{

// The lookups of an object without attributes, of one kind (3 for any kind but 0, 1 and 2),
// as CObjectInput answers them: the kind tests, and nothing else found.
class CKindOnlyDictionary final : public MVariableDictionary
{
public:
    explicit CKindOnlyDictionary(int32_t kind) : m_kind(kind) {}
    bool FindPredefined(uint32_t, TExpressionValue& value, std::span<const int32_t>) override
    {
        value = TExpressionValue();
        return false;
    }
    bool Find(const MString& name, TExpressionValue& value, std::span<const int32_t>) override
    {
        value = TExpressionValue();
        const std::u16string_view text = name.View();
        if (text != u"@node" && text != u"@way" && text != u"@relation")
            return false;
        const int32_t kind = text[1] == u'n' ? 0 : text[1] == u'w' ? 1 : 2;
        value.number = m_kind == kind ? 1 : 0;
        return true;
    }

private:
    int32_t m_kind;
};

} // namespace

CRuleTest& CRuleTest::operator=(TProgram program)
{
    m_program = std::move(program);
    m_filtered = false;
    m_keyBits = 0;
    if (m_program.empty())
        return *this;
    for (const TExpressionInstruction& instruction : m_program)
    {
        if (instruction.opcode != KExpressionPushAttribute)
            continue;
        // A predefined attribute, or a name that CObjectInput answers otherwise than from
        // the attributes and the kind ("@size", "@filename"): the condition always runs.
        if (instruction.number >= 0)
            return *this;
        const std::u16string_view name = instruction.text.View();
        if (name.empty())
            continue;
        if (name[0] == u'@')
        {
            if (name == u"@node" || name == u"@way" || name == u"@relation")
                continue;
            return *this;
        }
        m_keyBits |= CObjectInput::KeyBit(name);
    }
    for (int32_t kind = 0; kind < 4; kind++)
    {
        CKindOnlyDictionary dictionary(kind);
        bool truth = false;
        if (CatchResult([&] { truth = EvaluateCondition(&dictionary, m_program); }) != 0)
            return *this;
        m_truthWithout[kind] = truth;
    }
    m_filtered = true;
    return *this;
}

bool CRuleTest::Holds(CObjectInput& input) const
{
    if (m_filtered && input.KeysOnlyInAttributes() && !(input.KeyBits() & m_keyBits))
    {
        const int32_t kind = input.Kind();
        return m_truthWithout[kind >= 0 && kind <= 2 ? kind : 3];
    }
    return EvaluateCondition(&input, m_program);
}

int CIfRule::Execute(TRuleContext& context)
{
    return context.ExecuteList(rules) == KRuleExit ? KRuleExit : KRuleGoOn;
}

int CGroupRule::Execute(TRuleContext& context)
{
    context.outputStack.push_back(CopyOfOutput(context.Top()));
    int result = context.ExecuteList(rules);
    KeepSpareOutput(std::move(context.outputStack.back()));
    context.outputStack.pop_back();
    return result == KRuleExit ? KRuleExit : KRuleGoOn;
}

int CCommitRule::Execute(TRuleContext& context)
{
    const TOutputObject& top = context.Top();
    if (top.objectType == KObjectTypeUnknown && objectType == KObjectTypeUnknown)
        return KRuleGoOn;
    auto output = std::make_unique<TOutputObject>(top);
    if (objectType != KObjectTypeUnknown)
        output->objectType = objectType;
    double number;
    if (hasInteger && EvaluateNumber(context, integer, number))
        output->intAttribute = NumberToWord(number);
    // The type code overrides the high bits of the integer value.
    if (osmType != KNoOsmType)
    {
        output->intAttribute = (output->intAttribute & KImportRuleBitsMask) | osmType;
        output->highFromRoad = false;
    }
    if (!layer.IsEmpty())
        output->layer = sharedLayer ? sharedLayer : std::make_shared<const CString>(layer);
    context.committed.push_back(std::move(output));
    return KRuleGoOn;
}

int CStringAttribRule::Execute(TRuleContext& context)
{
    if (value.empty())
        return KRuleGoOn;
    double number;
    CString text;
    EvaluateExpression(&context.input, value, &number, &text);
    if (text.IsEmpty())
    {
        if (!HasValue(number))
            return KRuleGoOn;
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%.10g", number);
        text.SetUtf8(buffer);
    }
    TOutputObject& top = context.Top();
    auto attributes = std::make_shared<CString>(*top.stringAttributes);
    attributes->SetAttribute(key, text);
    top.stringAttributes = std::move(attributes);
    return KRuleGoOn;
}

void CCopyRule::SetKeyPattern(const MString& pattern)
{
    m_keyPattern.Set(pattern);
    const std::u16string_view text = m_keyPattern.View();
    const size_t wild = text.find_first_of(u"*?");
    m_plainKeyBit = wild == std::u16string_view::npos ? CObjectInput::KeyBit(text) : 0;
    m_prefixOnly = !text.empty() && wild == text.size() - 1 && text.back() == u'*';
}

bool CCopyRule::Matches(const MString& key) const
{
    if (m_prefixOnly)
        return key.View().starts_with(m_keyPattern.View().substr(0, m_keyPattern.Length() - 1));
    return WildMatch(key, m_keyPattern);
}

int CCopyRule::Execute(TRuleContext& context)
{
    // A plain key that the object does not have: nothing to copy.
    if (m_plainKeyBit && !(context.input.KeyBits() & m_plainKeyBit))
        return KRuleGoOn;
    TOutputObject& top = context.Top();
    const CString& before = *top.stringAttributes;
    std::shared_ptr<CString> copy;
    CString prefixedKey;
    for (const auto& attribute : context.input.Attributes())
    {
        if (!Matches(attribute.key))
            continue;
        bool isName = attribute.key.View() == u"name";
        TText target = isName ? TText() : TText(attribute.key);
        if (!prefix.IsEmpty() && !before.Attribute(target).IsEmpty())
            continue;
        if (!copy)
            copy = std::make_shared<CString>(before);
        if (prefix.IsEmpty())
        {
            copy->SetAttribute(target, attribute.value);
            continue;
        }
        prefixedKey.Set(prefix);
        prefixedKey.Append(attribute.key);
        copy->SetAttribute(prefixedKey, attribute.value);
    }
    if (copy)
        top.stringAttributes = std::move(copy);
    return KRuleGoOn;
}

void CIntAttribOrRoadAttribRule::Write(TRuleContext& context, bool roadWord) const
{
    double number;
    if (!EvaluateNumber(context, value, number))
        return;
    TOutputObject& top = context.Top();
    uint32_t& word = roadWord ? top.roadAttribute : top.intAttribute;
    word = MaskedWrite(word, NumberToWord(number), mask, shift);
    SetHalfFlags(top, mask, roadWord);
}

int CIntAttribRule::Execute(TRuleContext& context)
{
    Write(context, false);
    return KRuleGoOn;
}

int CRoadAttribRule::Execute(TRuleContext& context)
{
    Write(context, true);
    return KRuleGoOn;
}

int CRoadTypeRule::Execute(TRuleContext& context)
{
    TOutputObject& top = context.Top();
    top.roadAttribute = (top.roadAttribute & ~mask) | value;
    SetHalfFlags(top, mask, true);
    return KRuleGoOn;
}

int COsmTypeRule::Execute(TRuleContext& context)
{
    TOutputObject& top = context.Top();
    top.intAttribute = (top.intAttribute & KImportRuleBitsMask) | code;
    top.highFromRoad = false;
    return KRuleGoOn;
}

int CLayerRule::Execute(TRuleContext& context)
{
    context.Top().layer = layer.IsEmpty() ? EmptyText() : sharedLayer ? sharedLayer : std::make_shared<const CString>(layer);
    return KRuleGoOn;
}

int CObjectTypeRule::Execute(TRuleContext& context)
{
    context.Top().objectType = m_type;
    return KRuleGoOn;
}

int CScriptRule::Execute(TRuleContext& context)
{
    std::unique_ptr<CScriptRuleEngine> localEngine;
    std::unique_ptr<CScriptRuleEngine>& engine = context.scriptEngine ? *context.scriptEngine : localEngine;
    if (!engine)
        engine = std::make_unique<CScriptRuleEngine>();
    engine->Run(context, script);
    return KRuleGoOn;
}

CRuleArrayForFile::CRuleArrayForFile() = default;
CRuleArrayForFile::~CRuleArrayForFile() = default;

CRuleSet::CRuleSet() = default;
CRuleSet::~CRuleSet() = default;

void CRuleSet::Clear()
{
    fileTypeRules.clear();
    fileRules.clear();
    rulesText.clear();
}

CRuleArrayForFile* CRuleSet::FindRulesForFile(const MString& name) const
{
    auto isSeparator = [](char16_t c) { return c == u'/' || c == u':' || c == u'\\'; };
    const size_t length = name.Length();

    // The extension: scanning back from the last unit to the second one.
    bool hasExtension = false;
    TText extension;
    for (size_t i = length; i > 1; i--)
    {
        char16_t c = name[i - 1];
        if (isSeparator(c))
            break;
        if (c == u'.')
        {
            hasExtension = true;
            extension = TText(name.Text() + i, length - i);
            break;
        }
    }

    size_t leafStart = length;
    while (leafStart > 0 && !isSeparator(name[leafStart - 1]))
        leafStart--;
    TText leaf(name.Text() + leafStart, length - leafStart);

    for (const auto& rule : fileTypeRules)
    {
        const CString& pattern = rule->pattern;
        if (WildMatch(name, pattern) ||
            (hasExtension && Compare(extension, pattern, TStringMatchMethod(TStringMatchMethod::KFoldCase)) == 0) ||
            (!leaf.IsEmpty() && leaf[0] != u'*' && WildMatch(leaf, pattern)))
            return rule.get();
    }
    return nullptr;
}

namespace
{

bool HasScriptRules(const TRuleList& list)
{
    for (const std::unique_ptr<CRule>& rule : list)
    {
        if (dynamic_cast<const CScriptRule*>(rule.get()))
            return true;
        if (const auto* embedding = dynamic_cast<const CRuleWithEmbeddedRules*>(rule.get()))
            if (HasScriptRules(embedding->rules))
                return true;
        if (const auto* array = dynamic_cast<const CRuleArrayForFile*>(rule.get()))
            if (!CanRunConcurrently(*array))
                return true;
    }
    return false;
}

} // namespace

bool CanRunConcurrently(const CRuleArrayForFile& rules)
{
    return rules.dbfTables.empty() && !HasScriptRules(rules.rules);
}

void RunRules(CObjectInput& input, CRuleArrayForFile& rules, TOutputList& committed, int32_t defaultType)
{
    TRuleContext context(input, defaultType, &rules.scriptEngine);
    context.throwFatalErrors = rules.throwFatalErrors;
    struct TDbfScope
    {
        CObjectInput& input;
        ~TDbfScope() { input.SetDbfTables(nullptr); }
    } scope{input};
    if (!rules.dbfTables.empty())
        input.SetDbfTables(&rules.dbfTables);
    // The caller's list and this thread's output stack lend their room to the run, and the
    // objects left on the stack are kept for later runs: most objects run the rules without
    // an allocation of their own.
    committed.clear();
    context.committed.swap(committed);
    context.outputStack.swap(SpareOutputStack);
    struct TStackReturn
    {
        TOutputList& stack;
        ~TStackReturn()
        {
            for (std::unique_ptr<TOutputObject>& output : stack)
                KeepSpareOutput(std::move(output));
            stack.clear();
            SpareOutputStack.swap(stack);
        }
    } stackReturn{context.outputStack};
    context.ExecuteList(rules.rules);
    committed.swap(context.committed);
}

} // namespace ImportRules
} // namespace Galdrimon
