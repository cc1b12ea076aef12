/*
 * Runs ChaiScript rules on one import object at a time, keeping a single interpreter between runs.
 * Layer, object type and attributes are copied from the top of the output stack into script
 * globals before the script and written back after it, or earlier by commit() and start_group().
 * The integer and road words have no globals: the set_ functions change them in the top object
 * directly. The host functions are registered once and reach the current object through m_context,
 * which is set only while Run is active.
 */
#include "import/ScriptRuleEngine.h"

#include "base/ExpressionNumber.h"
#include "base/Logger.h"
#include "base/Result.h"
#include "base/StringMatch.h"
#include "import/ImportRules.h"
#include "import/ObjectInput.h"
#include "import/script/ScriptInterpreter.h"
#include "mapdata/IntegerAttribute.h"

#include <cstdio>

namespace Galdrimon
{
namespace ImportRules
{

using Script::TKind;
using Script::TValue;
using Script::THostArguments;

namespace
{

// Raises a script error, which Run reports and turns into a TResult if it leaves the script.
[[noreturn]] void Fail(const std::string& reason) { throw Script::TScriptError(false, reason); }

CString ToText(std::string_view utf8)
{
    CString text;
    text.SetUtf8(utf8.data(), utf8.size());
    return text;
}

TValue TextValue(const MString& text) { return TValue(std::string_view(text.ToUtf8())); }

std::string TextArgument(const TValue& value, const char* function)
{
    if (value.Kind() != TKind::String)
        Fail(std::string(function) + "() wants a string, not a " + Script::KindName(value.Kind()));
    return std::string(value.View());
}

// A number argument as a 32-bit word (modulo 2^32); false for an undefined value.
bool WordArgument(const TValue& value, const char* function, uint32_t& word)
{
    // An undefined argument is no error: word stays untouched and the callers skip their write.
    if (value.IsUndefined())
        return false;
    // Negative numbers wrap, so -1 becomes 0xFFFFFFFF and can serve as a mask of all bits.
    if (value.Kind() == TKind::Int)
        word = uint32_t(uint64_t(value.AsInt()));
    else if (value.Kind() == TKind::Real)
        word = NumberToWord(value.AsReal());
    else
        Fail(std::string(function) + "() wants a number, not a " + Script::KindName(value.Kind()));
    return true;
}

int64_t IntArgument(const TValue& value, const char* function)
{
    if (value.Kind() == TKind::Int)
        return value.AsInt();
    // The conversion cuts towards zero, hence the exclusive bounds one beyond the int32 range at
    // the bottom: -2147483648.9 still gives -2147483648. NaN fails both comparisons and ends in
    // the error below.
    if (value.Kind() == TKind::Real && value.AsReal() > -2147483649.0 && value.AsReal() < 2147483648.0)
        return int64_t(value.AsReal());
    Fail(std::string(function) + "() wants an int, not a " + Script::KindName(value.Kind()));
}

void MaskedWrite(TOutputObject& top, bool roadWord, uint32_t value, uint32_t mask, int32_t shift)
{
    uint32_t& word = roadWord ? top.roadAttribute : top.intAttribute;
    // The value is shifted before it is masked, so the mask names bits of the word, not of the
    // value: value 3, mask 0xF000 and shift 12 put 0x3000 there and keep the other bits. Cutting
    // the shift to 0 to 31 keeps it defined in C++; 32 acts as 0.
    word = (word & ~mask) | ((value << (uint32_t(shift) & 31)) & mask);
    // These flags note which word was the last to receive the type bits and the rule bits. One
    // common bit with the mask is enough, and a full mask changes both flags.
    if (mask & KOsmTypeMask)
        top.highFromRoad = roadWord;
    if (mask & KImportRuleBitsMask)
        top.lowFromRoad = roadWord;
}

} // namespace

CScriptRuleEngine::CScriptRuleEngine() : CScriptRuleEngine(Script::TScriptLimits()) {}

CScriptRuleEngine::CScriptRuleEngine(const Script::TScriptLimits& limits)
    : m_interpreter(std::make_unique<Script::CScriptInterpreter>(limits))
{
    // Opened before the first value is built, so that the whole set-up runs under the
    // interpreter's budget.
    Script::TScriptBudgetScope scope(m_interpreter->Budget());
    m_interpreter->SetGlobal("layer", TValue(""), true);
    m_interpreter->SetGlobal("object_type", TValue(int64_t(-1)), true);
    m_interpreter->SetGlobal("attrib", TValue(Script::TMap()), true);
    m_interpreter->SetGlobal("POINT", TValue(int64_t(KObjectTypePoint)), true, true);
    m_interpreter->SetGlobal("LINE", TValue(int64_t(KObjectTypeLine)), true, true);
    m_interpreter->SetGlobal("POLYGON", TValue(int64_t(KObjectTypePolygon)), true, true);
    // LoadGlobals and StoreGlobals work through these pointers instead of looking the names up for
    // each object, so the globals must stay where they are as long as the engine lives.
    m_layer = m_interpreter->Global("layer");
    m_objectType = m_interpreter->Global("object_type");
    m_attributes = m_interpreter->Global("attrib");
    AddFunctions();
}

CScriptRuleEngine::~CScriptRuleEngine() = default;

void CScriptRuleEngine::Run(TRuleContext& context, const std::string& script)
{
    m_context = &context;
    // Clears m_context on every way out of Run, exceptions included, so that the engine keeps no
    // pointer to a context that may be gone.
    struct TForget
    {
        TRuleContext*& context;
        ~TForget() { context = nullptr; }
    } forget{m_context};
    {
        Script::TScriptBudgetScope scope(m_interpreter->Budget());
        LoadGlobals();
    }
    try
    {
        m_interpreter->Evaluate(script, "__EVAL__");
    }
    catch (const Script::TScriptError& error)
    {
        const std::string message = "ChaiScript " + error.Describe();
        // When fatal errors are not to be thrown, the message goes to Logger.Error first. If that
        // call returns, the warning and the throw below still follow.
        if (!context.throwFatalErrors)
            Logger.Error("%s", message.c_str());
        Logger.Warning(TResult(KErrorErrorMessage), "%s", message.c_str());
        throw TResult(KErrorErrorMessage);
    }
    // Not reached after a script error: changes to the globals since the last store are then lost,
    // while words already written by set_int() or set_road() stay changed in the top object.
    StoreGlobals();
}

void CScriptRuleEngine::LoadGlobals()
{
    const TOutputObject& top = m_context->Top();
    *m_layer = TValue(std::string_view(top.layer->ToUtf8()));
    *m_objectType = TValue(int64_t(top.objectType));
    // Built from empty, so that no attribute of the previous object or of a closed group remains.
    Script::TMap attributes;
    const CString& text = *top.stringAttributes;
    if (text.Length() > 0)
    {
        size_t position = 0;
        TText key, value;
        bool label = true;
        while (text.NextAttribute(position, key, value))
        {
            // The first entry is the label, whatever its key, and the script sees it as
            // attrib["name"]. StoreGlobals turns it back into the entry with the empty key.
            if (label)
            {
                attributes[Script::TString("name")] = TextValue(value);
                label = false;
                continue;
            }
            if (key.IsEmpty())
                continue;
            std::string utf8Key = key.ToUtf8();
            attributes[Script::TString(utf8Key.data(), utf8Key.size())] = TextValue(value);
        }
    }
    *m_attributes = TValue(std::move(attributes));
}

void CScriptRuleEngine::StoreGlobals()
{
    TOutputObject& top = m_context->Top();
    const TValue& layer = *m_layer;
    // Copies made by commit() and start_group() share the layer and attribute strings with this
    // object. Both are therefore replaced by new strings; changing them in place would alter those
    // copies too.
    top.layer = std::make_shared<const CString>(ToText(layer.View()));
    int64_t type = m_objectType->AsInt();
    // A number that is no point, line or polygon leaves the object's type as it was, so a script
    // cannot unset a type by assigning -1.
    if (type >= KObjectTypePoint && type <= KObjectTypePolygon)
        top.objectType = int32_t(type);
    auto attributes = std::make_shared<CString>();
    for (const auto& [key, value] : m_attributes->AsMap())
    {
        std::string_view keyView(key.data(), key.size());
        // An attribute text cannot hold an empty key or one with '=' or NUL in it.
        if (keyView.empty() || keyView.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos)
        {
            Logger.Warning("script attribute key '%s' cannot be stored: it is empty or holds '=' or NUL",
                           std::string(keyView).c_str());
            continue;
        }
        CString text;
        switch (value.Kind())
        {
        // An undefined value counts as no attribute and leaves no entry in the text.
        case TKind::Undefined:
            continue;
        case TKind::String:
            text = ToText(value.View());
            break;
        case TKind::Bool:
        case TKind::Int:
        case TKind::Real:
        {
            // Numbers become text with at most ten significant digits: true gives "1", 2.50 gives
            // "2.5" and 12345678901 gives "1.23456789e+10".
            double number = value.Kind() == TKind::Bool ? (value.AsBool() ? 1.0 : 0.0) : value.AsNumber();
            char buffer[40];
            std::snprintf(buffer, sizeof(buffer), "%.10g", number);
            text.SetUtf8(buffer);
            break;
        }
        // Containers and other kinds have no text form. This throws a TResult, not a script error,
        // so the handler in Run does not catch it. Layer and type are stored by then, but the
        // object keeps its old attributes.
        default:
            Logger.Warning(KErrorInvalidArgument, "script attribute '%s' holds a %s, which is neither text nor a number",
                           std::string(keyView).c_str(), Script::KindName(value.Kind()));
            throw TResult(KErrorInvalidArgument);
        }
        if (keyView == "name")
            attributes->SetAttribute(TText(), text);
        else
            attributes->SetAttribute(ToText(keyView), text);
    }
    // Assigned only when complete, so a throw in the loop leaves no half-filled text behind.
    top.stringAttributes = std::move(attributes);
}

// The lambdas capture this and read m_context when they are called, not now, which lets one
// registration in the constructor serve all later runs.
void CScriptRuleEngine::AddFunctions()
{
    Script::CScriptInterpreter& interpreter = *m_interpreter;

    auto find = [this](const TValue& nameValue, const TValue* indexValue) -> TValue {
        std::string name = TextArgument(nameValue, "in");
        int32_t index = indexValue ? int32_t(IntArgument(*indexValue, "in")) : 0;
        CObjectInput& input = m_context->input;
        // Names with '@' ask about the object itself and never reach Find. They have a single
        // value, so an index other than 0 gives undefined, as does an unknown '@' name.
        if (!name.empty() && name[0] == '@')
        {
            if (index != 0)
                return TValue();
            if (name == "@node" || name == "@way" || name == "@relation")
                return TValue(input.Kind() == (name == "@node" ? 0 : name == "@way" ? 1 : 2));
            if (name == "@filename")
                return input.FileName() ? TextValue(*input.FileName()) : TValue();
            if (name == "@size")
                return TValue(input.Size());
            return TValue();
        }
        TExpressionValue value;
        int32_t indices[1] = {index};
        if (!input.Find(ToText(name), value, std::span<const int32_t>(indices, 1)))
            return TValue();
        // A value that was found but has no text becomes "", not undefined, so that exists() still
        // reports it.
        return value.HasText() ? TextValue(value.text) : TValue("");
    };
    interpreter.AddFunction("in", 1, [find](THostArguments a) { return find(*a[0], nullptr); });
    interpreter.AddFunction("in", 2, [find](THostArguments a) { return find(*a[0], a[1]); });
    // Tests whether in() gives a value, not whether that value is true: exists("@node") holds for
    // a way as well, because in("@node") then gives false.
    interpreter.AddFunction("exists", 1, [find](THostArguments a) { return TValue(!find(*a[0], nullptr).IsUndefined()); });
    interpreter.AddFunction("exists", 2, [find](THostArguments a) { return TValue(!find(*a[0], a[1]).IsUndefined()); });

    auto commit = [this](const TValue* layer, const TValue* osmType, const TValue* objectType) {
        // Must come before the copy below, or the committed object would miss what the script has
        // assigned to the globals.
        StoreGlobals();
        TOutputObject& top = m_context->Top();
        int64_t type = objectType ? IntArgument(*objectType, "commit") : -1;
        // Without a third argument, or with one out of range, the type of the top object applies.
        if (type < KObjectTypePoint || type > KObjectTypePolygon)
            type = top.objectType;
        // An object without a type is not committed, and the script gets no error. The globals
        // have been stored all the same.
        if (type == KObjectTypeUnknown)
            return TValue();
        // The arguments change this copy alone: the top object keeps its own layer and type for
        // the next commit, and later changes by the script do not reach the copy.
        auto output = std::make_unique<TOutputObject>(top);
        output->objectType = int32_t(type);
        if (layer)
        {
            std::string name = TextArgument(*layer, "commit");
            if (!name.empty())
                output->layer = std::make_shared<const CString>(ToText(name));
        }
        uint32_t code;
        if (osmType && PackOsmType(ToText(TextArgument(*osmType, "commit")), code))
        {
            // The code replaces everything but the rule bits. The type now comes from the integer
            // word, so the flag is reset as MaskedWrite would do. A name that PackOsmType refuses
            // leaves the copied word alone.
            output->intAttribute = (output->intAttribute & KImportRuleBitsMask) | code;
            output->highFromRoad = false;
        }
        m_context->committed.push_back(std::move(output));
        return TValue();
    };
    interpreter.AddFunction("commit", 0, [commit](THostArguments) { return commit(nullptr, nullptr, nullptr); });
    interpreter.AddFunction("commit", 1, [commit](THostArguments a) { return commit(a[0], nullptr, nullptr); });
    interpreter.AddFunction("commit", 2, [commit](THostArguments a) { return commit(a[0], a[1], nullptr); });
    interpreter.AddFunction("commit", 3, [commit](THostArguments a) { return commit(a[0], a[1], a[2]); });

    interpreter.AddFunction("set", 2, [this](THostArguments a) {
        std::string key = TextArgument(*a[0], "set");
        Script::TMap& attributes = m_attributes->AsMap();
        Script::TString mapKey(key.data(), key.size());
        // Storing undefined removes the entry, so set("ref", in("ref")) deletes ref when the input
        // has none. The map reaches the object at the next StoreGlobals.
        if (a[1]->IsUndefined())
            attributes.erase(mapKey);
        else
            attributes[mapKey] = std::move(*a[1]);
        return TValue();
    });

    auto copy = [this](const std::string& prefix, const std::string& pattern) {
        Script::TMap& attributes = m_attributes->AsMap();
        CString patternText = ToText(pattern);
        for (const auto& attribute : m_context->input.Attributes())
        {
            if (!WildMatch(attribute.key, patternText))
                continue;
            std::string key = attribute.key.ToUtf8();
            TValue value = TextValue(attribute.value);
            // Without a prefix the input's value replaces an existing one. With a prefix, keys
            // that attrib already holds under their plain name are skipped: if it holds ref but
            // not width, copy("osm_", "*") adds osm_width and no osm_ref.
            if (prefix.empty())
            {
                attributes[Script::TString(key.data(), key.size())] = std::move(value);
                continue;
            }
            // The label's entry is "name", so that is where an existing label is found.
            if (attributes.count(std::string_view(key)))
                continue;
            std::string prefixed = prefix + key;
            attributes[Script::TString(prefixed.data(), prefixed.size())] = std::move(value);
        }
        return TValue();
    };
    interpreter.AddFunction("copy", 1, [copy](THostArguments a) { return copy("", TextArgument(*a[0], "copy")); });
    interpreter.AddFunction("copy", 2, [copy](THostArguments a) {
        return copy(TextArgument(*a[0], "copy"), TextArgument(*a[1], "copy"));
    });

    auto write = [this](bool roadWord, const char* name, THostArguments a, uint32_t defaultMask) {
        uint32_t value, mask = defaultMask;
        int32_t shift = 0;
        // An undefined value or mask makes the call do nothing, before the shift is even looked
        // at.
        if (!WordArgument(*a[0], name, value))
            return TValue();
        if (a.size() > 1 && !WordArgument(*a[1], name, mask))
            return TValue();
        if (a.size() > 2)
            shift = int32_t(IntArgument(*a[2], name));
        MaskedWrite(m_context->Top(), roadWord, value, mask, shift);
        return TValue();
    };
    for (int count = 1; count <= 3; count++)
    {
        // Registered once for each number of arguments; write finds out from a.size() whether a
        // mask and a shift were given.
        interpreter.AddFunction("set_int", count, [write](THostArguments a) { return write(false, "set_int", a, 0xFFFFFFFF); });
        interpreter.AddFunction("set_road", count, [write](THostArguments a) { return write(true, "set_road", a, 0xFFFFFFFF); });
    }
    // Takes no mask from the script, so the bits outside the rule bits cannot be changed here.
    interpreter.AddFunction("set_int_low", 1, [write](THostArguments a) { return write(false, "set_int_low", a, KImportRuleBitsMask); });

    auto constantRoadWrite = [this](uint32_t value, uint32_t mask) {
        return [this, value, mask](THostArguments) {
            MaskedWrite(m_context->Top(), true, value, mask, 0);
            return TValue();
        };
    };
    // Both direction bits are in the mask, so setting one direction clears the other.
    interpreter.AddFunction("set_one_way", 0, constantRoadWrite(0x10, 0x30));
    interpreter.AddFunction("set_one_way_forward", 0, constantRoadWrite(0x10, 0x30));
    interpreter.AddFunction("set_one_way_backward", 0, constantRoadWrite(0x20, 0x30));
    interpreter.AddFunction("set_roundabout", 0, constantRoadWrite(0x4, 0x4));
    interpreter.AddFunction("set_toll", 0, constantRoadWrite(0x2, 0x2));
    interpreter.AddFunction("set_bridge", 0, constantRoadWrite(0x10000, 0x10000));
    interpreter.AddFunction("set_tunnel", 0, constantRoadWrite(0x1, 0x1));
    interpreter.AddFunction("set_level", 1, [this](THostArguments a) {
        uint32_t level;
        // The level occupies bits 12 to 15, and higher bits of it are cut off: 3 gives 0x3000, 17
        // gives 0x1000.
        if (WordArgument(*a[0], "set_level", level))
            MaskedWrite(m_context->Top(), true, level, 0xF000, 12);
        return TValue();
    });
    interpreter.AddFunction("set_road_type", 1, [this](THostArguments a) {
        uint32_t value = RoadTypeFromName(ToText(TextArgument(*a[0], "set_road_type")));
        // A result of 0 leaves the road word unchanged. Other values already have their bits in
        // place for the mask 0xFC0, hence the shift of 0.
        if (value != 0)
            MaskedWrite(m_context->Top(), true, value, 0xFC0, 0);
        return TValue();
    });
    interpreter.AddFunction("set_osm_type", 1, [this](THostArguments a) {
        uint32_t code;
        // An unusable name is reported to the script as false and changes nothing, so a rule can
        // try another one.
        if (!PackOsmType(ToText(TextArgument(*a[0], "set_osm_type")), code))
            return TValue(false);
        TOutputObject& top = m_context->Top();
        top.intAttribute = (top.intAttribute & KImportRuleBitsMask) | code;
        top.highFromRoad = false;
        return TValue(true);
    });

    interpreter.AddFunction("start_group", 0, [this](THostArguments) {
        // Stores first, so that the new top starts with the script's current values. The globals
        // then already agree with it and need no loading.
        StoreGlobals();
        m_context->outputStack.push_back(std::make_unique<TOutputObject>(m_context->Top()));
        m_context->scriptGroups++;
        return TValue();
    });
    interpreter.AddFunction("end_group", 0, [this](THostArguments) {
        // The count covers groups opened by scripts, which keeps end_group() from removing stack
        // entries that start_group() did not push.
        if (m_context->scriptGroups <= 0)
            Fail("end_group() without a matching start_group()");
        m_context->outputStack.pop_back();
        m_context->scriptGroups--;
        // Follows the pop, so that the globals return to the values saved at start_group().
        // Changes made inside the group are dropped, except in objects committed there.
        LoadGlobals();
        return TValue();
    });

    interpreter.AddFunction("dbf_record_count", 1, [this](THostArguments a) {
        return TValue(int64_t(m_context->input.DbfRecordCount(ToText(TextArgument(*a[0], "dbf_record_count")))));
    });
    interpreter.AddFunction("is_osm_node", 0, [this](THostArguments) { return TValue(m_context->input.Kind() == 0); });
    interpreter.AddFunction("is_osm_way", 0, [this](THostArguments) { return TValue(m_context->input.Kind() == 1); });
    interpreter.AddFunction("is_osm_relation", 0, [this](THostArguments) { return TValue(m_context->input.Kind() == 2); });
    // Gives "" when the input has no file name, where in("@filename") gives undefined.
    interpreter.AddFunction("filename", 0, [this](THostArguments) {
        return m_context->input.FileName() ? TextValue(*m_context->input.FileName()) : TValue("");
    });
    interpreter.AddFunction("size", 0, [this](THostArguments) { return TValue(m_context->input.Size()); });
}

} // namespace ImportRules
} // namespace Galdrimon
