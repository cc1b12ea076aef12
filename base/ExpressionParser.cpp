/*
 * Reads an expression text in a single pass by recursive descent, computing its value and, when a
 * program is wanted, appending instructions in postfix order. The tokenizer keeps one current
 * token, and each parsing method starts on the first token of its construct and leaves the first
 * token after it. Binary operators climb through numbered levels down to prefix operators and
 * primaries, and brackets of every kind lead back to the loosest level. Values may view texts
 * owned by the parser or the expression text itself, so both must outlive the result. Syntax
 * errors are thrown from wherever they are met and end the whole parse.
 */
#include "base/ExpressionParser.h"

#include "base/ExpressionNumber.h"
#include "base/ExpressionOperators.h"

#include <cfloat>
#include <deque>
#include <span>
#include <string_view>

namespace Galdrimon
{

namespace
{

// Keyword operators such as and, in or bitor have no kind of their own: they arrive as Word and
// are told apart by their text, so the same word can still be a name where an operand is expected.
enum class TToken
{
    End,
    Word,
    Number, // a number or a colour literal
    Quoted,
    LeftParen,
    RightParen,
    Star,
    Plus,
    Comma,
    Minus,
    Slash,
    Percent,
    LeftBracket,
    RightBracket,
    LeftBrace,
    RightBrace,
    Not,
    Assign,
    Less,
    Greater,
    Ampersand,
    Bar,
    Dot,
    EqualEqual,
    NotEqual,
    LessOrEqual,
    GreaterOrEqual,
    ShiftLeft,
    ShiftRight,
    AndAnd,
    OrOr,
    DotDot
};

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsHexDigit(char16_t c)
{
    return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The characters that end a word.
bool IsSeparator(char16_t c)
{
    // Quotes, #, ^, ~ and the tab are not listed, so inside a word they are ordinary units: a^b is
    // one name, and only a ^ b is an exclusive or.
    switch (c)
    {
    case u' ':
    case u'(':
    case u')':
    case u'<':
    case u'=':
    case u'>':
    case u'!':
    case u'-':
    case u'+':
    case u'*':
    case u'/':
    case u'%':
    case u'&':
    case u'|':
    case u'[':
    case u']':
    case u'{':
    case u'}':
    case u',':
    case u'.':
        return true;
    default:
        return false;
    }
}

// The parser computes the value of every construct as it reads it. With a program it also
// emits the construct's instructions; the values then serve only the dictionary lookups
// of names with indices.
class TExpressionParser
{
public:
    // The presence of a program selects the mode, so emission and the treatment of division by
    // zero cannot disagree. The positions point into the given text, which must stay unchanged
    // while the parser is in use.
    TExpressionParser(MVariableDictionary* dictionary, const MString& text,
                      std::vector<TExpressionInstruction>* program)
        : m_dictionary(dictionary), m_program(program), m_position(text.Text()),
          m_end(text.Text() + text.Length()),
          m_mode(program ? TExpressionMode::Compiling : TExpressionMode::Direct)
    {
    }

    // Parses one expression; text after it is ignored. The value's text, if any, lives
    // as long as the parser and the expression text.
    TExpressionValue Parse()
    {
        // The parsing methods look at m_token before they advance, so the first token has to be
        // read up front.
        NextToken();
        return ParseLevel(KLogicalLevel);
    }

private:
    // Ordered from loosest to tightest: ParseLevel gets its operands from level + 1 and switches
    // to ParseUnary at KMultiplicativeLevel, which must therefore stay the last.
    enum
    {
        KLogicalLevel = 1,
        KBitwiseLevel,
        KComparisonLevel,
        KShiftLevel,
        KAdditiveLevel,
        KMultiplicativeLevel
    };

    // Counts one level of nesting for as long as it lives.
    class TNesting
    {
    public:
        explicit TNesting(TExpressionParser& parser) : m_parser(parser)
        {
            // The hundredth level still passes and the next one throws. The destructor does not
            // run for a constructor that throws, so the count stays raised, but the exception ends
            // the parse anyway.
            if (++m_parser.m_depth > KMaxExpressionNesting)
                throw TResult(KErrorCorrupt);
        }
        ~TNesting() { m_parser.m_depth--; }
        // A copy would lower the depth twice for one increase.
        TNesting(const TNesting&) = delete;
        TNesting& operator=(const TNesting&) = delete;

    private:
        TExpressionParser& m_parser;
    };

    // Quoted strings have another token kind, so 'and' in quotes is not taken for the operator.
    bool TokenIs(std::u16string_view word) const { return m_token == TToken::Word && m_tokenText == word; }

    void Expect(TToken token)
    {
        if (m_token != token)
            throw TResult(KErrorCorrupt);
        NextToken();
    }

    // Does nothing in direct evaluation. Callers emit an operator after parsing its operands,
    // which is what gives the program its postfix order.
    void Emit(int32_t opcode, double number = 0)
    {
        if (m_program)
            m_program->emplace_back(opcode, number);
    }

    void Emit(int32_t opcode, double number, std::u16string_view text)
    {
        if (m_program)
            m_program->emplace_back(opcode, number, TText(text.data(), text.size()));
    }

    void NextToken();
    void ReadNumberToken();
    void ReadQuotedToken(char16_t quote);

    int32_t BinaryOpcode(int level) const;
    TExpressionValue ParseLevel(int level);
    TExpressionValue ParseUnary();
    TExpressionValue ParsePrimary();
    TExpressionValue ParseName();
    TExpressionValue ParseMembership(const TExpressionValue& value, bool negated);
    void Concatenate(TExpressionValue& left, const TExpressionValue& right, CString*& accumulator);

    MVariableDictionary* m_dictionary;
    std::vector<TExpressionInstruction>* m_program;
    // The first unit after the current token, not the start of that token.
    const char16_t* m_position;
    const char16_t* m_end;
    TExpressionMode m_mode;
    int m_depth = 0;

    TToken m_token = TToken::End;
    // The token's units; for a quoted string its text without quotes and escapes.
    std::u16string_view m_tokenText;
    // Texts made while parsing (quoted strings with escapes, concatenations), kept for the
    // values that view them. A deque never moves its elements.
    std::deque<CString> m_texts;
};

void TExpressionParser::NextToken()
{
    while (m_position < m_end && *m_position == u' ')
        m_position++;
    const char16_t* start = m_position;
    if (start == m_end)
    {
        // The position stays at the end, so further calls keep giving End.
        m_token = TToken::End;
        m_tokenText = {};
        return;
    }

    char16_t c = *start;
    // Zero stands in at the end of the text, so the tests for two-unit operators fail there
    // without reading beyond it.
    char16_t next = start + 1 < m_end ? start[1] : 0;
    size_t length = 1;
    switch (c)
    {
    case u'(':
        m_token = TToken::LeftParen;
        break;
    case u')':
        m_token = TToken::RightParen;
        break;
    case u'*':
        m_token = TToken::Star;
        break;
    case u'+':
        m_token = TToken::Plus;
        break;
    case u',':
        m_token = TToken::Comma;
        break;
    case u'-':
        m_token = TToken::Minus;
        break;
    case u'/':
        m_token = TToken::Slash;
        break;
    case u'%':
        m_token = TToken::Percent;
        break;
    case u'[':
        m_token = TToken::LeftBracket;
        break;
    case u']':
        m_token = TToken::RightBracket;
        break;
    case u'{':
        m_token = TToken::LeftBrace;
        break;
    case u'}':
        m_token = TToken::RightBrace;
        break;
    case u'=':
        // The comma expression raises the length to 2 as it picks the token; the position is moved
        // by that length at the end.
        m_token = next == u'=' ? (length = 2, TToken::EqualEqual) : TToken::Assign;
        break;
    case u'!':
        m_token = next == u'=' ? (length = 2, TToken::NotEqual) : TToken::Not;
        break;
    case u'<':
        m_token = next == u'=' ? (length = 2, TToken::LessOrEqual)
                  : next == u'<' ? (length = 2, TToken::ShiftLeft)
                                 : TToken::Less;
        break;
    case u'>':
        m_token = next == u'=' ? (length = 2, TToken::GreaterOrEqual)
                  : next == u'>' ? (length = 2, TToken::ShiftRight)
                                 : TToken::Greater;
        break;
    case u'&':
        m_token = next == u'&' ? (length = 2, TToken::AndAnd) : TToken::Ampersand;
        break;
    case u'|':
        m_token = next == u'|' ? (length = 2, TToken::OrOr) : TToken::Bar;
        break;
    case u'.':
        // The digit test comes first, so .5 is a number. In 1..2 the number stops at 1, because
        // its point is not followed by a digit, and the two points then become the concatenation
        // operator.
        if (IsDigit(next))
            return ReadNumberToken();
        m_token = next == u'.' ? (length = 2, TToken::DotDot) : TToken::Dot;
        break;
    case u'\'':
    case u'"':
        return ReadQuotedToken(c);
    case u'#':
    {
        // A colour: # and any number of hexadecimal digits.
        const char16_t* p = start + 1;
        while (p < m_end && IsHexDigit(*p))
            p++;
        m_token = TToken::Number;
        length = p - start;
        break;
    }
    default:
        if (IsDigit(c))
            return ReadNumberToken();
        {
            // The first unit is taken without a test: separators were handled by the cases above,
            // and so a word has at least one unit and the scan always advances.
            const char16_t* p = start + 1;
            while (p < m_end && !IsSeparator(*p))
                p++;
            m_token = TToken::Word;
            length = p - start;
        }
        break;
    }
    m_tokenText = std::u16string_view(start, length);
    m_position = start + length;
}

// 0x or 0X and hexadecimal digits; or digits with at most one decimal point, which must be
// followed by a digit, and at most one exponent letter, which must be followed by a digit
// (an exponent has no sign) and after which no point may come.
void TExpressionParser::ReadNumberToken()
{
    // The caller has made sure that a digit, or a point followed by a digit, stands here, so the
    // token is not empty.
    const char16_t* start = m_position;
    const char16_t* p = start;
    if (*p == u'0' && p + 1 < m_end && (p[1] == u'x' || p[1] == u'X'))
    {
        p += 2;
        while (p < m_end && IsHexDigit(*p))
            p++;
    }
    else
    {
        bool point = false;
        bool exponent = false;
        while (p < m_end)
        {
            char16_t c = *p;
            // Looking one unit ahead lets the number end before a point or letter that does not
            // belong to it: 1.2.3 splits into 1.2 and .3, and 2e-3 gives the number 2 followed by
            // the word e.
            bool digitFollows = p + 1 < m_end && IsDigit(p[1]);
            if (IsDigit(c))
                p++;
            else if (c == u'.' && !point && !exponent && digitFollows)
            {
                point = true;
                p += 2;
            }
            else if ((c == u'e' || c == u'E') && !exponent && digitFollows)
            {
                exponent = true;
                p += 2;
            }
            else
                break;
        }
    }
    m_token = TToken::Number;
    m_tokenText = std::u16string_view(start, p - start);
    m_position = p;
}

// From the quote to the next unescaped quote of the same kind. A backslash followed by a
// backslash or by that quote stands for the second character; any other backslash stays.
void TExpressionParser::ReadQuotedToken(char16_t quote)
{
    const char16_t* start = m_position + 1;
    const char16_t* p = start;
    bool escaped = false;
    while (p < m_end && *p != quote)
    {
        // Stepping over the backslash here and the escaped unit below keeps an escaped quote from
        // ending the loop. The second unit must exist, so p never passes m_end.
        if (*p == u'\\' && p + 1 < m_end && (p[1] == u'\\' || p[1] == quote))
        {
            escaped = true;
            p++;
        }
        p++;
    }
    // The text ran out before a closing quote.
    if (p == m_end)
        throw TResult(KErrorCorrupt);

    m_token = TToken::Quoted;
    m_position = p + 1;
    // Without escapes the token can view the expression text directly; only a text that has to
    // change is built in m_texts.
    if (!escaped)
    {
        m_tokenText = std::u16string_view(start, p - start);
        return;
    }
    CString& text = m_texts.emplace_back();
    for (const char16_t* q = start; q < p; q++)
    {
        // The same rule as in the scan above, so both agree on which backslashes are dropped: a\\b
        // gives a\b, while a\nb keeps its backslash.
        if (*q == u'\\' && q + 1 < p && (q[1] == u'\\' || q[1] == quote))
            q++;
        text.Append(*q);
    }
    // The view is taken after the last Append, when the address and length no longer change.
    m_tokenText = std::u16string_view(text.Text(), text.Length());
}

// Gives the opcode of the current token if it is a binary operator of this level, otherwise -1. It
// does not advance, so a token refused here can still be tried by the looser levels on the way
// back up.
int32_t TExpressionParser::BinaryOpcode(int level) const
{
    switch (level)
    {
    case KLogicalLevel:
        if (m_token == TToken::AndAnd || TokenIs(u"and"))
            return KExpressionLogicalAnd;
        if (m_token == TToken::OrOr || TokenIs(u"or"))
            return KExpressionLogicalOr;
        break;
    case KBitwiseLevel:
        if (m_token == TToken::Ampersand || TokenIs(u"bitand"))
            return KExpressionBitwiseAnd;
        if (m_token == TToken::Bar || TokenIs(u"bitor"))
            return KExpressionBitwiseOr;
        if (TokenIs(u"xor") || TokenIs(u"^"))
            return KExpressionExclusiveOr;
        break;
    case KComparisonLevel:
        switch (m_token)
        {
        case TToken::Less:
            return KExpressionLess;
        case TToken::LessOrEqual:
            return KExpressionLessOrEqual;
        // A single = compares just like ==; the language has no assignment here.
        case TToken::Assign:
        case TToken::EqualEqual:
            return KExpressionEqual;
        case TToken::NotEqual:
            return KExpressionNotEqual;
        case TToken::GreaterOrEqual:
            return KExpressionGreaterOrEqual;
        case TToken::Greater:
            return KExpressionGreater;
        case TToken::Word:
        {
            static constexpr struct
            {
                std::u16string_view word;
                int32_t opcode;
            } KComparisons[] = {
                {u"lt", KExpressionLess},
                {u"le", KExpressionLessOrEqual},
                {u"eq", KExpressionEqual},
                {u"neq", KExpressionNotEqual},
                {u"ge", KExpressionGreaterOrEqual},
                {u"gt", KExpressionGreater},
                {u"eqc", KExpressionEqualFoldCase},
                {u"eqa", KExpressionEqualFoldAccents},
                {u"eqf", KExpressionEqualFuzzy},
                {u"eqw", KExpressionWildMatch},
            };
            for (const auto& comparison : KComparisons)
                if (m_tokenText == comparison.word)
                    return comparison.opcode;
            break;
        }
        default:
            break;
        }
        break;
    case KShiftLevel:
        if (m_token == TToken::ShiftLeft)
            return KExpressionShiftLeft;
        if (m_token == TToken::ShiftRight)
            return KExpressionShiftRight;
        break;
    case KAdditiveLevel:
        if (m_token == TToken::Plus)
            return KExpressionAdd;
        if (m_token == TToken::Minus)
            return KExpressionSubtract;
        if (m_token == TToken::DotDot)
            return KExpressionConcatenate;
        break;
    case KMultiplicativeLevel:
        if (m_token == TToken::Star)
            return KExpressionMultiply;
        if (m_token == TToken::Slash)
            return KExpressionDivide;
        if (m_token == TToken::Percent)
            return KExpressionRemainder;
        break;
    }
    return -1;
}

// Parses a run of operators of one level, folding from the left: 10 - 4 - 3 gives 6, then 3. For 2
// + 3 * 4 the additive level gets 2, then its right operand from the multiplicative level as 12,
// and gives 14; the program receives 2, 3, 4, multiply, add.
TExpressionValue TExpressionParser::ParseLevel(int level)
{
    auto operand = [this, level]() {
        return level == KMultiplicativeLevel ? ParseUnary() : ParseLevel(level + 1);
    };
    TExpressionValue left = operand();
    // The text that a run of concatenations builds in place, and whether the number of
    // the left value is still to be read from it: reading it once at the end keeps a long
    // run linear.
    CString* accumulator = nullptr;
    bool numberPending = false;
    for (;;)
    {
        // Membership stands in the same loop as the comparisons, so its result can be compared
        // further, as in x in {1, 2} == 1. It emits its own instructions and has no opcode in
        // BinaryOpcode.
        if (level == KComparisonLevel && (TokenIs(u"in") || TokenIs(u"notin")))
        {
            left = ParseMembership(left, m_tokenText == u"notin");
            continue;
        }
        int32_t opcode = BinaryOpcode(level);
        if (opcode < 0)
            break;
        NextToken();
        TExpressionValue right = operand();
        Emit(opcode);
        if (opcode == KExpressionConcatenate)
        {
            Concatenate(left, right, accumulator);
            // An empty result is already a missing value with its number settled, so only a real
            // text leaves a number to read.
            numberPending = left.HasText();
            continue;
        }
        // Arithmetic needs the number now: in '1' .. '2' + 3 the text 12 is read as 12 and the sum
        // is 15.
        if (numberPending)
        {
            left.number = ParseExpressionNumber(left.text, true);
            numberPending = false;
        }
        left = ApplyBinaryOperator(opcode, left, right, m_mode);
    }
    // The run may end on a concatenation, and callers expect a value whose number matches its
    // text.
    if (numberPending)
        left.number = ParseExpressionNumber(left.text, true);
    return left;
}

// Joins the texts of both values. When the left value is the text built by the previous
// concatenation of this run, the right one is appended to it in place. The number of the
// result is left for the caller to read.
void TExpressionParser::Concatenate(TExpressionValue& left, const TExpressionValue& right, CString*& accumulator)
{
    // The accumulator may be left over from before another operator: in 'a' .. 'b' + 1 .. 'c' the
    // sum has no text, so the second concatenation starts a new one. Address and length must both
    // match before appending in place.
    bool inPlace = accumulator && left.HasText() && left.text.Text() == accumulator->Text() &&
                   left.text.Length() == accumulator->Length();
    if (!inPlace)
    {
        accumulator = &m_texts.emplace_back();
        AppendExpressionText(*accumulator, left);
    }
    AppendExpressionText(*accumulator, right);
    // Joining nothing with nothing gives a missing value, the same as an empty quoted string, so a
    // value never carries an empty text from here.
    if (accumulator->Length() == 0)
        left = TExpressionValue();
    else
        left = TExpressionValue(0, TText(*accumulator));
}

// Entered on the word in or notin, with the instructions of the tested value already emitted.
// Those of the bounds or items follow, and the membership opcode comes last.
TExpressionValue TExpressionParser::ParseMembership(const TExpressionValue& value, bool negated)
{
    NextToken();
    TNesting nesting(*this);
    bool member = false;
    if (m_token == TToken::LeftBracket)
    {
        NextToken();
        if (m_token == TToken::RightBracket)
            throw TResult(KErrorCorrupt);
        TExpressionValue low = ParseLevel(KLogicalLevel);
        Expect(TToken::Comma);
        TExpressionValue high = ParseLevel(KLogicalLevel);
        Expect(TToken::RightBracket);
        Emit(negated ? KExpressionNotInRange : KExpressionInRange);
        member = ExpressionValueInRange(value, low, high);
    }
    else if (m_token == TToken::LeftBrace)
    {
        NextToken();
        size_t count = 0;
        // The test at the top admits an empty set and a trailing comma: {} has no members, so
        // notin {} gives 1, and {1, 2,} counts two items.
        while (m_token != TToken::RightBrace)
        {
            TExpressionValue item = ParseLevel(KLogicalLevel);
            count++;
            // There is no early exit after a match, as the remaining items must still be parsed
            // and emitted.
            if (ExpressionValuesEqual(value, item))
                member = true;
            if (m_token == TToken::Comma)
                NextToken();
            else if (m_token != TToken::RightBrace)
                throw TResult(KErrorCorrupt);
        }
        NextToken();
        // The count follows the items it describes: x in {1, 2} emits x, 1, 2, the count 2 and
        // then the set opcode.
        Emit(KExpressionPushNumber, double(count));
        Emit(negated ? KExpressionNotInSet : KExpressionInSet);
    }
    else
        throw TResult(KErrorCorrupt);
    // Works as an exclusive or: a member gives 1 for in and 0 for notin.
    return TExpressionValue(member != negated ? 1 : 0);
}

// A sign reaches this method only where an operand is due, so 1 - -2 is a subtraction of a negated
// 2. Prefix operators bind tighter than any binary one and nest to the right.
TExpressionValue TExpressionParser::ParseUnary()
{
    int32_t opcode;
    if (m_token == TToken::Minus)
        opcode = KExpressionNegate;
    else if (TokenIs(u"~"))
        opcode = KExpressionBitwiseNot;
    else if (m_token == TToken::Not)
        opcode = KExpressionLogicalNot;
    else if (m_token == TToken::Plus)
        opcode = -1;
    else
        return ParsePrimary();

    // Taken only when there is a prefix operator, so plain operands do not use up depth.
    TNesting nesting(*this);
    NextToken();
    TExpressionValue operand = ParseUnary();
    // A prefix plus emits nothing and keeps the operand whole, text included, whereas the other
    // prefix operators give a number without a text.
    if (opcode < 0)
        return operand;
    Emit(opcode);
    return ApplyUnaryOperator(opcode, operand);
}

TExpressionValue TExpressionParser::ParsePrimary()
{
    switch (m_token)
    {
    case TToken::End:
        // Reached for an empty text and also when an operator lacks its right operand, as in 1 +.
        throw TResult(KErrorCorrupt);
    case TToken::LeftParen:
    {
        TNesting nesting(*this);
        NextToken();
        TExpressionValue value = ParseLevel(KLogicalLevel);
        Expect(TToken::RightParen);
        // Parentheses emit nothing, since the order of the instructions already expresses the
        // grouping, and a text inside them is kept.
        return value;
    }
    case TToken::Number:
    {
        // Literals are read strictly, so one that is not a whole number throws; quoted strings
        // below are read leniently instead. The reading must precede NextToken, which replaces
        // m_tokenText.
        double number = ParseExpressionNumber(m_tokenText.data(), m_tokenText.size(), false);
        Emit(KExpressionPushNumber, number);
        NextToken();
        return TExpressionValue(number);
    }
    case TToken::Quoted:
    {
        TExpressionValue value;
        // An empty string is treated as a missing value, both in the value returned and in the
        // instruction emitted.
        if (m_tokenText.empty())
            Emit(KExpressionPushNumber, value.number);
        else
        {
            // The number is read along with the text, so '12' + 1 gives 13 while '12' .. 1 still
            // joins texts.
            value = TExpressionValue(ParseExpressionNumber(m_tokenText.data(), m_tokenText.size(), true),
                                     TText(m_tokenText.data(), m_tokenText.size()));
            Emit(KExpressionPushText, value.number, m_tokenText);
        }
        NextToken();
        return value;
    }
    default:
        return ParseName();
    }
}

// A name with optional indices [expression]; every index is emitted as opcode 35, but only
// the first 16 reach the dictionary.
TExpressionValue TExpressionParser::ParseName()
{
    // Kept before advancing, because the tokens of the indices overwrite m_tokenText. A word views
    // the expression text, so the name stays valid.
    std::u16string_view name = m_tokenText;
    NextToken();
    int32_t indices[KMaxExpressionIndices];
    size_t indexCount = 0;
    while (m_token == TToken::LeftBracket)
    {
        // Released at the end of each round, so name[1][2][3] is one level deep, while
        // name[other[1]] is two.
        TNesting nesting(*this);
        NextToken();
        TExpressionValue index = ParseLevel(KLogicalLevel);
        Expect(TToken::RightBracket);
        Emit(KExpressionIndex);
        if (indexCount < KMaxExpressionIndices)
            indices[indexCount++] = index.IntegerValue();
    }
    // The name comes after its indices: name[3] emits the number 3, the index opcode and then the
    // attribute.
    Emit(KExpressionPushAttribute, -1, name);
    // Stays a missing value without a dictionary, so the surrounding expression can still be
    // computed.
    TExpressionValue value;
    if (m_dictionary)
        m_dictionary->Find(TText(name.data(), name.size()), value, std::span<const int32_t>(indices, indexCount));
    return value;
}

} // namespace

void CompileExpression(MVariableDictionary* dictionary, const MString& text,
                       std::vector<TExpressionInstruction>& program)
{
    // The computed value is dropped; the result of compiling is what was appended to the program.
    TExpressionParser(dictionary, text, &program).Parse();
}

void EvaluateConstantExpression(MVariableDictionary* dictionary, const MString& text, double* number,
                                MString* resultText, bool* truth)
{
    // The result may be written over the expression text itself: parse a copy then.
    if (resultText && resultText == &text)
    {
        // Clearing the output below would otherwise erase the text before it is parsed. The copy
        // has another address, so the inner call does not come back here.
        CString copy(text);
        return EvaluateConstantExpression(dictionary, copy, number, resultText, truth);
    }
    // Set before parsing, so number and text hold these defaults if the parse throws; truth is
    // written only after a successful parse.
    if (number)
        *number = DBL_MAX;
    if (resultText)
        resultText->Clear();
    // The result may view a text owned by the parser, so the parser has to live until the result
    // is written.
    TExpressionParser parser(dictionary, text, nullptr);
    WriteExpressionResult(parser.Parse(), number, resultText, truth);
}

bool EvaluateConditionText(MVariableDictionary* dictionary, const MString& text)
{
    TExpressionParser parser(dictionary, text, nullptr);
    return parser.Parse().Truth();
}

} // namespace Galdrimon
