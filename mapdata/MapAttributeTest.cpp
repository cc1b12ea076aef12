/*
 * Turns a textual condition on a map object into either a small comparison on integers or a
 * program for the expression evaluator, then runs it over objects. Both setters start from a reset
 * state, choose the kind and fill in the mask, the constants and the attribute bound; a condition
 * that fits no fast kind keeps its program. Matches and MatchesParts branch on that kind, so a
 * setter has to run before them. The list class walks tests by nesting level to pick one, and
 * combines their bounds and their need for string attributes so a search can plan ahead.
 */
#include "mapdata/MapAttributeTest.h"

#include "base/ExpressionEvaluator.h"
#include "base/ExpressionNumber.h"
#include "base/ExpressionParser.h"
#include "base/NumberParsing.h"
#include "base/Tokenizer.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MapObject.h"
#include "mapdata/MapObjectDictionary.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Galdrimon
{

namespace
{

// The bits of an attribute bound that the mask leaves free: any value there can match.
constexpr uint32_t UnmaskedBits(uint32_t mask)
{
    // The sign bit is cleared even when the mask leaves it free, because setting it would make the
    // bound negative and so lower it. Mask 0xFF gives 0x7FFFFF00.
    return ~mask & 0x7FFFFFFF;
}

// value OR the unmasked bits, as a signed bound.
constexpr int32_t BoundOf(int32_t value, uint32_t mask)
{
    // Value 3 under mask 0xFF gives 0x7FFFFF03, the largest signed attribute whose low byte is 3.
    return int32_t(uint32_t(value) | UnmaskedBits(mask));
}

// The constant of an instruction that a fast test may use in place of the program: a
// literal number, or a quoted item whose number the compiler stored with it. The number
// must be a whole number that fits in 32 bits (values from 2^31 to 2^32 - 1 stand for
// their bit pattern, as the whole attribute reads them). Anything else - an attribute, an
// operator, a missing value (NaN), a fraction - leaves the test to the program.
bool LiteralConstant(const TExpressionInstruction& instruction, int32_t& constant)
{
    if (instruction.opcode != KExpressionPushNumber && instruction.opcode != KExpressionPushText)
        return false;
    const double number = instruction.number;
    // Written as a negated conjunction so that NaN, which fails both comparisons, is refused here
    // and does not reach the casts below.
    if (!(number >= -2147483648.0 && number <= 4294967295.0) || number != std::trunc(number))
        return false;
    // The step through int64_t matters: converting a negative double straight to an unsigned type
    // is undefined. 4294967295 becomes -1, and -1 stays -1.
    constant = int32_t(uint32_t(int64_t(number)));
    return true;
}

// Gives the dictionary index of a predefined name and the mask that picks its bits out of the
// integer attribute. For an unknown name neither output is written.
bool IsPredefinedName(const MString& name, double& index, uint32_t& mask)
{
    const std::u16string_view view = name.View();
    if (view == u"OsmType")
    {
        index = MVariableDictionary::KOsmType;
        mask = KOsmTypeMask;
        return true;
    }
    if (view == u"RoadType")
    {
        index = MVariableDictionary::KRoadType;
        mask = KRoadTypeMask;
        return true;
    }
    if (view == u"Type")
    {
        // The mask is left as the caller set it, so the caller has to start it at all ones for the
        // whole attribute to be compared.
        index = MVariableDictionary::KIntegerAttribute;
        return true;
    }
    return false;
}

// A token of the short syntax and whether it was quoted.
struct TStyleToken
{
    CString text;
    bool quoted = false;

    bool Is(const char16_t* units) const { return !quoted && text.View() == units; }
};

// A whole hexadecimal number of at most 32 bits.
int32_t ParseHex(const TStyleToken& token)
{
    const std::u16string_view units = token.text.View();
    // Eight digits are the most that fit in 32 bits, so longer text is refused before parsing
    // instead of wrapping. 80000000 is accepted and becomes the lowest negative number.
    if (token.quoted || units.empty() || units.size() > 8)
        throw TResult(KErrorCorrupt);
    size_t consumed = 0;
    const uint32_t value = ParseUint32(units.data(), units.size(), &consumed, 16);
    if (consumed != units.size())
        throw TResult(KErrorCorrupt);
    return int32_t(value);
}

// A whole decimal number from -2^31 to 2^32 - 1 (the upper half standing for its bit
// pattern).
int32_t ParseDecimal(const TStyleToken& token)
{
    const std::u16string_view units = token.text.View();
    // At most a sign and ten digits, so that the 64-bit reading cannot wrap.
    if (token.quoted || units.empty() || units.size() > 11)
        throw TResult(KErrorCorrupt);
    size_t consumed = 0;
    const int64_t value = ParseInt64(units.data(), units.size(), &consumed, 10);
    // The whole token has to be consumed, so 12x fails, and a lone minus sign is refused
    // explicitly. 4294967295 passes and is returned as -1.
    if (consumed != units.size() || (units[0] == u'-' && units.size() == 1) || value < INT32_MIN || value > UINT32_MAX)
        throw TResult(KErrorCorrupt);
    return int32_t(uint32_t(value));
}

// Splits the whole test up front and then hands out tokens from left to right. The vector does not
// grow after construction, so references returned by Next stay valid while later tokens are taken.
class TStyleTokens
{
public:
    explicit TStyleTokens(const MString& text)
    {
        TTextTokenizer tokenizer(text, u" ", u"=!<>#,;", true);
        for (;;)
        {
            const TText token = tokenizer.Next();
            // An empty token ends the text unless it was quoted: a quoted empty text is a real
            // value and is kept.
            if (token.IsEmpty() && !tokenizer.LastTokenQuoted())
                break;
            m_tokens.push_back({CString(token), tokenizer.LastTokenQuoted()});
        }
    }

    bool AtEnd() const { return m_next >= m_tokens.size(); }
    // The next token without taking it; null at the end.
    const TStyleToken* Peek() const { return AtEnd() ? nullptr : &m_tokens[m_next]; }
    const TStyleToken& Next()
    {
        // Running out of tokens is a syntax error, so callers can ask for a required part without
        // checking for the end first.
        if (AtEnd())
            throw TResult(KErrorCorrupt);
        return m_tokens[m_next++];
    }
    // Takes the next token when it is the given unquoted one.
    bool Accept(const char16_t* units)
    {
        const TStyleToken* token = Peek();
        if (!token || !token->Is(units))
            return false;
        m_next++;
        return true;
    }

private:
    std::vector<TStyleToken> m_tokens;
    size_t m_next = 0;
};

// A value of "Type": a type code of three lower-case letters, # and a hexadecimal number,
// or a decimal number.
int32_t ParseTypeValue(TStyleTokens& tokens)
{
    const TStyleToken& token = tokens.Next();
    if (token.Is(u"#"))
        return ParseHex(tokens.Next());
    const std::u16string_view units = token.text.View();
    if (units.size() == 3 && units[0] >= u'a' && units[0] <= u'z')
    {
        // Code 0 is a valid result for "aaa" alone; for other letters it means that the text is no
        // type code.
        const uint32_t code = OsmTypeFromText(token.text);
        if (code == 0 && units != u"aaa")
            throw TResult(KErrorCorrupt);
        return int32_t(code);
    }
    return ParseDecimal(token);
}

// One item of a "Type" list. A single value has low equal to high, so it can stand among ranges as
// a range of one: 1;5,9 becomes the pairs (1,1) and (5,9).
struct TStyleItem
{
    int32_t low = 0;
    int32_t high = 0;
    bool range = false;
};

} // namespace

// Returns to an unrestricted bound and an empty program. The user value and the level belong to
// the owner and survive a new condition.
void CMapAttributeTest::Reset()
{
    m_attributeBound = INT32_MAX;
    m_needsStringAttributes = false;
    m_kind = KExpression;
    m_mask = 0xFFFFFFFF;
    m_value = 0;
    m_values.clear();
    m_expression.clear();
}

// Compiles first, then tries to recognise the program, which is in postfix order: operands come
// before their operator. Each early return below leaves the compiled program in place with the
// bound at INT32_MAX, so a condition that is not recognised is still evaluated in full.
void CMapAttributeTest::SetCondition(const MString& expression)
{
    Reset();
    CompileExpression(nullptr, expression, m_expression);
    std::vector<TExpressionInstruction>& program = m_expression;

    // Predefined names are read by index, without a name lookup.
    bool startsWithPredefined = false;
    for (size_t i = 0; i < program.size(); i++)
    {
        TExpressionInstruction& instruction = program[i];
        if (instruction.opcode != KExpressionPushAttribute)
            continue;
        double index = 0;
        // This may overwrite m_mask for each predefined name found. The fast kinds below accept
        // nothing but literals after the first instruction, so for them the mask comes from that
        // first name.
        if (IsPredefinedName(instruction.text, index, m_mask))
        {
            instruction.number = index;
            if (i == 0)
                startsWithPredefined = true;
        }
        else if (instruction.text.IsEmpty() || instruction.text[0] != u'@')
            m_needsStringAttributes = true;
    }

    const size_t size = program.size();
    int32_t constant = 0;

    // The object type compared with a constant: @=n, @==n, @ eq n.
    if (size == 3 && program[0].opcode == KExpressionPushAttribute && program[0].text.View() == u"@" &&
        program[1].opcode == KExpressionPushNumber && program[2].opcode == KExpressionEqual &&
        LiteralConstant(program[1], constant))
    {
        m_kind = KObjectType;
        m_value = constant;
        m_expression.clear();
        return;
    }

    if (!startsWithPredefined || size < 3)
        return;

    // An optional mask: name bitand constant.
    size_t c = 1;
    // The constant narrows the name's own mask instead of replacing it. "Type bitand 255 == 3"
    // compiles to name, 255, and, 3, equal: five instructions, so c moves to 3, the mask is 0xFF
    // and the comparison starts at the 3.
    uint32_t mask = m_mask;
    if (size >= 5 && program[1].opcode == KExpressionPushNumber && program[2].opcode == KExpressionBitwiseAnd &&
        LiteralConstant(program[1], constant))
    {
        mask &= uint32_t(constant);
        c = 3;
    }

    // Masked equality: name [bitand mask] == constant.
    if (size == c + 2 && program[c + 1].opcode == KExpressionEqual)
    {
        if (!LiteralConstant(program[c], constant))
            return;
        m_kind = KMaskedEquality;
        m_mask = mask;
        m_value = constant;
        m_attributeBound = BoundOf(constant, mask);
        m_expression.clear();
        return;
    }

    // Sets and ranges of literal constants.
    const int32_t last = program[size - 1].opcode;
    size_t end = 0; // the end of the constants
    if (last == KExpressionInSet || last == KExpressionInRanges)
    {
        // A set ends with its constants, their count and the operator. With three members and no
        // mask the size is 6, so end is 4 and the constants are instructions 1 to 3. For ranges
        // the count is of pairs, so it has to be half the number of constants.
        end = size - 2;
        int32_t count = 0;
        const size_t constants = end >= c ? end - c : 0;
        const size_t expected = last == KExpressionInSet ? constants : constants / 2;
        if (end < c || program[end].opcode != KExpressionPushNumber || !LiteralConstant(program[end], count) || count < 0 || size_t(count) != expected ||
            (last == KExpressionInRanges && constants % 2))
            return;
    }
    else if (last == KExpressionInRange)
    {
        // A single range carries no count: exactly two constants stand between the name (or its
        // mask) and the operator.
        end = size - 1;
        if (end != c + 2)
            return;
    }
    else
        return;
    // Collected in locals first, because one operand that is not a literal sends the whole
    // condition back to the program, and the members must still be untouched then.
    std::vector<int32_t> values;
    values.reserve(end - c);
    int32_t bound = 0;
    for (size_t i = c; i < end; i++)
    {
        if (!LiteralConstant(program[i], constant))
            return;
        values.push_back(constant);
        // Starting from 0 and including the low ends can only raise the bound, which costs a
        // search some skipping but loses no match.
        bound = std::max(bound, BoundOf(constant, mask));
    }
    m_kind = last == KExpressionInSet ? KSet : KRanges;
    m_mask = mask;
    m_values = std::move(values);
    m_attributeBound = bound;
    m_expression.clear();
}

// Parses name, mask, operator and values in that order, then derives the bound, then picks the
// kind. The bound comes before the kind because the masked equality, set and range branches return
// early.
void CMapAttributeTest::SetFromStyle(const MString& test)
{
    Reset();
    TStyleTokens tokens(test);

    // Name and optional mask.
    const TStyleToken name = tokens.Next();
    const bool isType = name.Is(u"Type");
    bool hasMask = false;
    uint32_t mask = 0xFFFFFFFF;
    // A # directly after the name introduces the mask, while one after the operator introduces a
    // hexadecimal value. In Type#FF=#3 the mask is 0xFF and the value 3.
    if (isType && tokens.Accept(u"#"))
    {
        mask = uint32_t(ParseHex(tokens.Next()));
        hasMask = true;
    }

    // Operator.
    int32_t op = 0;
    const TStyleToken& opToken = tokens.Next();
    // Each operator character is a token of its own, so two-character operators are put together
    // here by accepting a following "=".
    if (opToken.Is(u"="))
        op = KExpressionEqual;
    else if (opToken.Is(u"<"))
        op = tokens.Accept(u"=") ? KExpressionLessOrEqual : KExpressionLess;
    else if (opToken.Is(u">"))
        op = tokens.Accept(u"=") ? KExpressionGreaterOrEqual : KExpressionGreater;
    else if (opToken.Is(u"!") && tokens.Accept(u"="))
        op = KExpressionNotEqual;
    else
        throw TResult(KErrorCorrupt);

    if (!isType)
    {
        // A string attribute compared with one text.
        const TStyleToken& value = tokens.Next();
        m_needsStringAttributes = true;
        m_expression.emplace_back(KExpressionPushAttribute, -1.0, name.text);
        // An empty value is pushed as NaN, the number that stands for a missing value, instead of
        // as a text.
        if (value.text.IsEmpty())
            m_expression.emplace_back(KExpressionPushNumber, std::numeric_limits<double>::quiet_NaN());
        else
            m_expression.emplace_back(KExpressionPushText, ParseExpressionNumber(value.text, true), value.text);
        m_expression.emplace_back(op, 0.0);
        return;
    }

    // Items of "Type": value, or low,high; separated by ';'.
    std::vector<TStyleItem> items;
    bool anyRange = false;
    do
    {
        TStyleItem item;
        item.low = item.high = ParseTypeValue(tokens);
        if (tokens.Accept(u","))
        {
            item.high = ParseTypeValue(tokens);
            item.range = anyRange = true;
        }
        items.push_back(item);
    } while (tokens.Accept(u";"));
    if (!tokens.AtEnd())
        throw TResult(KErrorCorrupt);

    // Lists and ranges have a meaning for equality and inequality alone. 3;5 becomes a set, 3,5 a
    // single range, and 3;5,9 a list of ranges in which the 3 is the pair (3,3).
    if (items.size() > 1 || anyRange)
    {
        if (op != KExpressionEqual && op != KExpressionNotEqual)
            throw TResult(KErrorCorrupt);
        const bool equal = op == KExpressionEqual;
        if (items.size() > 1 && !anyRange)
            op = equal ? KExpressionInSet : KExpressionNotInSet;
        else if (items.size() > 1)
            op = equal ? KExpressionInRanges : KExpressionNotInRanges;
        else
            op = equal ? KExpressionInRange : KExpressionNotInRange;
    }

    // The attribute bound: the largest attribute that can satisfy the test.
    const TStyleItem& first = items.front();
    // Inequalities and lower limits have no upper end, so they leave the bound at its maximum and
    // a search cannot skip by it.
    switch (op)
    {
    case KExpressionNotEqual:
    case KExpressionGreaterOrEqual:
    case KExpressionGreater:
    case KExpressionNotInSet:
    case KExpressionNotInRange:
    case KExpressionNotInRanges:
        m_attributeBound = INT32_MAX;
        break;
    case KExpressionLess:
        // The subtraction is done unsigned, so the lowest int32_t wraps to INT32_MAX, which
        // restricts nothing, instead of overflowing. Type<16 without a mask gives 15.
        m_attributeBound = BoundOf(int32_t(uint32_t(first.low) - 1), mask);
        break;
    case KExpressionInSet:
    case KExpressionInRanges:
    {
        int32_t highest = INT32_MIN;
        for (const TStyleItem& item : items)
            highest = std::max(highest, item.high);
        m_attributeBound = BoundOf(highest, mask);
        break;
    }
    case KExpressionInRange:
        // Values up to the high end match.
        m_attributeBound = BoundOf(first.high, mask);
        break;
    default: // = and <=
        m_attributeBound = BoundOf(first.low, mask);
        break;
    }

    if (op == KExpressionEqual)
    {
        m_kind = KMaskedEquality;
        m_mask = mask;
        m_value = first.low;
        return;
    }
    if (op == KExpressionInRange || op == KExpressionInRanges)
    {
        m_kind = KRanges;
        m_mask = mask;
        for (const TStyleItem& item : items)
        {
            m_values.push_back(item.low);
            m_values.push_back(item.high);
        }
        return;
    }
    if (op == KExpressionInSet)
    {
        m_kind = KSet;
        m_mask = mask;
        for (const TStyleItem& item : items)
            m_values.push_back(item.low);
        return;
    }

    // Everything else runs as a program over the whole attribute.
    m_expression.emplace_back(KExpressionPushAttribute, double(MVariableDictionary::KIntegerAttribute), TText(u"Type"));
    if (hasMask)
    {
        m_expression.emplace_back(KExpressionPushNumber, double(int32_t(mask)));
        m_expression.emplace_back(KExpressionBitwiseAnd, 0.0);
    }
    const bool ranges = op == KExpressionNotInRange || op == KExpressionNotInRanges;
    const bool several = op == KExpressionNotInSet || op == KExpressionNotInRanges;
    for (const TStyleItem& item : items)
    {
        m_expression.emplace_back(KExpressionPushNumber, double(item.low));
        if (ranges)
            m_expression.emplace_back(KExpressionPushNumber, double(item.high));
    }
    // The count is of items, so a list of ranges pushes the number of pairs and not of constants.
    if (several)
        m_expression.emplace_back(KExpressionPushNumber, double(items.size()));
    m_expression.emplace_back(op, 0.0);
}

// Answers the four fast kinds from two integers, without building a dictionary. The result for
// KExpression is a plain false, so callers have to branch on the kind before calling.
bool CMapAttributeTest::MatchesAttribute(uint32_t attribute, int32_t type) const
{
    // Signed, to agree with how the constants were stored: an attribute of 0xFFFFFFFF under a full
    // mask equals a stored -1.
    const int32_t masked = int32_t(attribute & m_mask);
    switch (m_kind)
    {
    case KMaskedEquality:
        return masked == m_value;
    case KObjectType:
        return type == m_value;
    case KRanges:
        for (size_t i = 0; i + 1 < m_values.size(); i += 2)
            if (m_values[i] <= masked && masked <= m_values[i + 1])
                return true;
        return false;
    case KSet:
        return std::find(m_values.begin(), m_values.end(), masked) != m_values.end();
    default:
        return false;
    }
}

bool CMapAttributeTest::Matches(const CMapObject& object) const
{
    if (m_kind != KExpression)
        return MatchesAttribute(object.IntegerAttribute(), object.Type());
    // The dictionary supplies the object's values to the program by name or index and lives for
    // this one evaluation.
    CMapObjectDictionary dictionary(object);
    return EvaluateCondition(&dictionary, m_expression);
}

bool CMapAttributeTest::MatchesParts(uint64_t id, int32_t type, const MString& layer, uint32_t integerAttribute,
                                     const CString* stringAttributes) const
{
    if (m_kind != KExpression)
        return MatchesAttribute(integerAttribute, type);
    CMapObjectPartsDictionary dictionary(id, type, layer, integerAttribute, stringAttributes);
    return EvaluateCondition(&dictionary, m_expression);
}

// Keeps a pointer to the vector, but works out the need for string attributes once. After the
// tests change, call this again so that the flag agrees with them.
bool CMapAttributeTestList::Reference(const std::vector<CMapAttributeTest>& tests)
{
    m_single = nullptr;
    if (tests.empty())
    {
        m_tests = nullptr;
        m_hasTests = false;
        m_needsStringAttributes = false;
        return false;
    }
    m_tests = &tests;
    m_hasTests = true;
    m_needsStringAttributes =
        std::any_of(tests.begin(), tests.end(), [](const CMapAttributeTest& t) { return t.NeedsStringAttributes(); });
    return true;
}

// One pass down the list, shared by both FindMatch overloads through the predicate. `level` is the
// depth wanted next: a match records the test and descends to its children, while tests deeper
// than that belong to a parent that did not match and are passed over.
template <class TMatch>
const CMapAttributeTest* CMapAttributeTestList::Find(TMatch matches) const
{
    if (m_single)
        return m_single->Level() == 0 && matches(*m_single) ? m_single : nullptr;
    if (!m_tests)
        return nullptr;
    const CMapAttributeTest* result = nullptr;
    int32_t level = 0;
    for (const CMapAttributeTest& test : *m_tests)
    {
        // A shallower test means the children of the last match are used up, so that match stands.
        // With A(0) matching, B(1) matching and then C(1), the wanted level is 2 at C and the walk
        // ends with B.
        if (test.Level() < level)
            break;
        if (test.Level() == level && matches(test))
        {
            result = &test;
            level++;
        }
    }
    return result;
}

const CMapAttributeTest* CMapAttributeTestList::FindMatch(const CMapObject& object) const
{
    return Find([&object](const CMapAttributeTest& test) { return test.Matches(object); });
}

const CMapAttributeTest* CMapAttributeTestList::FindMatch(uint64_t id, int32_t type, const MString& layer,
                                                          uint32_t integerAttribute,
                                                          const CString* stringAttributes) const
{
    return Find([&](const CMapAttributeTest& test)
                { return test.MatchesParts(id, type, layer, integerAttribute, stringAttributes); });
}

// Lets a search skip objects that no test of the query can match. No tests at all gives no limit.
int32_t CMapAttributeTestList::HighestAttributeBound() const
{
    if (m_single)
        return m_single->AttributeBound();
    if (!m_tests)
        return INT32_MAX;
    int32_t highest = 0;
    for (const CMapAttributeTest& test : *m_tests)
    {
        highest = std::max(highest, test.AttributeBound());
        // No later test can raise the bound further.
        if (highest == INT32_MAX)
            break;
    }
    return highest;
}

} // namespace Galdrimon
