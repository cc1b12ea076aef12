/*
 * Turns script text into a syntax tree by recursive descent, pulling tokens from a lexer as the
 * parser needs them. ParseScript starts a parser, which interns names in the caller's symbol table
 * and returns a Block node that owns the statements. The parser's current token is the first one
 * not yet consumed: a method checks it, makes its node while the token still gives the place, and
 * then advances. The first error throws TScriptError with line and column and ends the parse, so
 * no partial tree comes out. A nesting count bounds both the recursion and the depth of the tree.
 */
#include "import/script/ScriptSyntax.h"

#include "import/script/ScriptError.h"

#include <charconv>
#include <cstring>

namespace Galdrimon
{
namespace Script
{

// Gives equal names the same number, so that trees can hold ints in place of names. The
// interpreter keeps one table and keys its globals and functions by these numbers, so a number
// must keep its meaning from one parse to the next.
int CSymbolTable::Intern(std::string_view name)
{
    auto found = m_ids.find(std::string(name));
    if (found != m_ids.end())
        return found->second;
    // The id is the index the name is about to get in m_names, so it has to be taken before the
    // name is appended.
    int id = int(m_names.size());
    m_names.emplace_back(name);
    m_ids.emplace(m_names.back(), id);
    return id;
}

namespace
{

enum class TTokenKind : uint8_t
{
    End,
    Identifier,
    Integer,
    Real,
    String,
    Punctuation
};

// A token with the place of its first character, both counted from 1. Numbers leave `text` empty
// and carry their value in `number`; keywords arrive as plain identifiers and the parser tells
// them apart.
struct TToken
{
    TTokenKind kind = TTokenKind::End;
    // Identifiers and punctuation: the text; strings: the unescaped bytes.
    std::string text;
    TValue number;
    int line = 1;
    int column = 1;
    // A line break lies between this token and the one before it.
    bool newLineBefore = false;
};

// Cuts the text into tokens, one per call of Next. Its whole state is a view and a few counters,
// so a copy is a cheap bookmark, which ParseFor uses to rewind. The text must outlive the lexer.
class CLexer
{
public:
    explicit CLexer(std::string_view text) : m_text(text) {}

    // At the end of the text this returns an End token and does not move, so calling it again is
    // harmless.
    TToken Next()
    {
        TToken token;
        // The place is recorded after skipping, so it is that of the token and not of the white
        // space before it.
        token.newLineBefore = SkipSpace();
        token.line = m_line;
        token.column = Column();
        if (m_pos >= m_text.size())
            return token;
        char c = m_text[m_pos];
        if (IsIdentifierStart(c))
        {
            size_t start = m_pos;
            while (m_pos < m_text.size() && (IsIdentifierStart(m_text[m_pos]) || IsDigit(m_text[m_pos])))
                m_pos++;
            token.kind = TTokenKind::Identifier;
            token.text.assign(m_text.substr(start, m_pos - start));
            return token;
        }
        if (IsDigit(c))
        {
            ReadNumber(token);
            return token;
        }
        if (c == '"')
        {
            ReadString(token);
            return token;
        }
        // Pairs are tried before single characters, otherwise "<=" would come out as '<' and '='.
        // At the last character substr yields one character, which matches no pair.
        static const char* const KTwo[] = {"==", "!=", "<=", ">=", "&&", "||", "<<", ">>", "+=", "-=", "*=", "/="};
        for (const char* two : KTwo)
            if (m_text.substr(m_pos, 2) == two)
            {
                token.kind = TTokenKind::Punctuation;
                token.text = two;
                m_pos += 2;
                return token;
            }
        if (std::strchr("{}()[];,:.=<>+-*/%!~&|^", c))
        {
            token.kind = TTokenKind::Punctuation;
            token.text.assign(1, c);
            m_pos++;
            return token;
        }
        // Bytes outside printable ASCII are shown as '?', which keeps control characters and
        // pieces of UTF-8 sequences out of the error text. Such bytes are accepted inside strings
        // and comments.
        throw TScriptError(true, std::string("unexpected character '") + (c >= 32 && c < 127 ? std::string(1, c) : "?") + "'", m_line, Column());
    }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsIdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    int Column() const { return int(m_pos - m_lineStart) + 1; }

    void NewLine()
    {
        m_line++;
        m_lineStart = m_pos + 1;
    }

    // Skips white space and comments; true when a line break was skipped.
    bool SkipSpace()
    {
        bool newLine = false;
        while (m_pos < m_text.size())
        {
            char c = m_text[m_pos];
            if (c == '\n')
            {
                // NewLine takes the next line to start one past m_pos, so here it must run while
                // m_pos is still on the break.
                NewLine();
                newLine = true;
                m_pos++;
            }
            else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
                m_pos++;
            else if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '/')
            {
                // Stops on the line break without consuming it, so the next round of the outer
                // loop counts the line and reports the break.
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                    m_pos++;
            }
            else if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '*')
            {
                // Keeps the place of the opening, because an unterminated comment is noticed only
                // at the end of the text.
                int line = m_line, column = Column();
                m_pos += 2;
                for (;;)
                {
                    if (m_pos + 1 >= m_text.size())
                        throw TScriptError(true, "unterminated comment", line, column);
                    if (m_text[m_pos] == '*' && m_text[m_pos + 1] == '/')
                    {
                        m_pos += 2;
                        break;
                    }
                    if (m_text[m_pos] == '\n')
                    {
                        NewLine();
                        // A break inside a block comment counts like one outside it, so a comment
                        // spanning two lines can end a statement.
                        newLine = true;
                    }
                    m_pos++;
                }
            }
            else
                break;
        }
        return newLine;
    }

    // Reads a number starting at a digit. A sign is never part of it: "a-1" gives three tokens,
    // and "-1" is a negation of 1 made by ParseUnary. Leading zeros do not mean octal, so "010" is
    // 10.
    void ReadNumber(TToken& token)
    {
        size_t start = m_pos;
        int column = Column();
        if (m_text[m_pos] == '0' && m_pos + 1 < m_text.size() && (m_text[m_pos + 1] == 'x' || m_text[m_pos + 1] == 'X'))
        {
            m_pos += 2;
            size_t digits = m_pos;
            uint64_t value = 0;
            while (m_pos < m_text.size() && std::isxdigit(static_cast<unsigned char>(m_text[m_pos])))
            {
                // Sixteen digits fill 64 bits; a seventeenth would push the first one out of
                // `value`. Leading zeros count towards the sixteen.
                if (m_pos - digits >= 16)
                    throw TScriptError(true, "hexadecimal number too long", m_line, column);
                char d = m_text[m_pos++];
                // Setting bit 0x20 turns an upper case letter into lower case. For "1F" the value
                // is 1, then 1 * 16 + ('f' - 'a' + 10) = 31.
                value = value * 16 + uint64_t(IsDigit(d) ? d - '0' : (d | 0x20) - 'a' + 10);
            }
            if (m_pos == digits)
                throw TScriptError(true, "hexadecimal number without digits", m_line, column);
            token.kind = TTokenKind::Integer;
            // The bits are kept as they are, so values from 0x8000000000000000 up become negative:
            // 0xFFFFFFFFFFFFFFFF is -1.
            token.number = TValue(int64_t(value));
            CheckNumberEnd(column);
            return;
        }
        bool real = false;
        while (m_pos < m_text.size() && IsDigit(m_text[m_pos]))
            m_pos++;
        // The point belongs to the number only when a digit follows. In "5.to_string()" the number
        // ends at 5 and the point starts a method call.
        if (m_pos + 1 < m_text.size() && m_text[m_pos] == '.' && IsDigit(m_text[m_pos + 1]))
        {
            real = true;
            m_pos++;
            while (m_pos < m_text.size() && IsDigit(m_text[m_pos]))
                m_pos++;
        }
        // Looks past the 'e' and an optional sign before moving m_pos. Without a digit there, as
        // in "2e" or "2e+", m_pos stays on the 'e' and CheckNumberEnd rejects the number.
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E'))
        {
            size_t e = m_pos + 1;
            if (e < m_text.size() && (m_text[e] == '+' || m_text[e] == '-'))
                e++;
            if (e < m_text.size() && IsDigit(m_text[e]))
            {
                real = true;
                m_pos = e;
                while (m_pos < m_text.size() && IsDigit(m_text[m_pos]))
                    m_pos++;
            }
        }
        const char* first = m_text.data() + start;
        const char* last = m_text.data() + m_pos;
        if (!real)
        {
            int64_t value = 0;
            auto result = std::from_chars(first, last, value);
            // Too many digits make from_chars report an error, and the text is then read again as
            // a double. 9223372036854775807 is still an integer, 9223372036854775808 becomes a
            // real.
            if (result.ec == std::errc() && result.ptr == last)
            {
                token.kind = TTokenKind::Integer;
                token.number = TValue(value);
                CheckNumberEnd(column);
                return;
            }
        }
        // Reals, and decimal integers too large for 64 bits.
        double value = 0;
        auto result = std::from_chars(first, last, value);
        if (result.ptr != last)
            throw TScriptError(true, "number out of range", m_line, column);
        token.kind = TTokenKind::Real;
        token.number = TValue(value);
        CheckNumberEnd(column);
    }

    // Rejects a number that runs straight into a name or digit, such as "12abc" or "0x1G", which
    // would otherwise split silently into two tokens. `column` is the start of the number.
    void CheckNumberEnd(int column)
    {
        if (m_pos < m_text.size() && (IsIdentifierStart(m_text[m_pos]) || IsDigit(m_text[m_pos])))
            throw TScriptError(true, "malformed number", m_line, column);
    }

    // Expects m_pos on the opening quote and leaves it after the closing one. The bytes between
    // are copied as they are, apart from the escapes handled below.
    void ReadString(TToken& token)
    {
        // An unterminated string is reported at its opening quote, not at the end of the text
        // where it is noticed.
        int line = m_line, column = Column();
        m_pos++;
        token.kind = TTokenKind::String;
        for (;;)
        {
            if (m_pos >= m_text.size())
                throw TScriptError(true, "unterminated string", line, column);
            char c = m_text[m_pos++];
            if (c == '"')
                return;
            if (c == '\n')
                NewLine();
            if (c != '\\')
            {
                token.text.push_back(c);
                continue;
            }
            if (m_pos >= m_text.size())
                throw TScriptError(true, "unterminated string", line, column);
            char e = m_text[m_pos++];
            switch (e)
            {
            case '"': token.text.push_back('"'); break;
            case '\\': token.text.push_back('\\'); break;
            case 'n': token.text.push_back('\n'); break;
            case 't': token.text.push_back('\t'); break;
            // Both characters of the escape are consumed by now, so going back two columns points
            // at the backslash.
            default: throw TScriptError(true, "unknown escape sequence in string", m_line, Column() - 2);
            }
        }
    }

    std::string_view m_text;
    size_t m_pos = 0;
    size_t m_lineStart = 0;
    int m_line = 1;
};

// Builds the tree. Expressions descend from ParseExpression (assignment) through ParseBinary,
// ParseUnary and ParsePostfix to ParsePrimary, from the loosest binding to the tightest, so -a[0]
// * b is (-(a[0])) * b. A parser serves one text, and after an exception its counters are not
// restored.
class CParser
{
public:
    CParser(std::string_view text, CSymbolTable& symbols) : m_lexer(text), m_symbols(symbols) { Advance(); }

    std::unique_ptr<TNode> ParseProgram()
    {
        auto block = MakeNode(TNodeKind::Block);
        while (m_token.kind != TTokenKind::End)
            block->children.push_back(ParseStatement());
        return block;
    }

private:
    // Counts one level of recursion for as long as it lives. A pair of parentheses costs three
    // levels, since it passes through ParseExpression, ParseBinary and ParseUnary again. When the
    // constructor throws, the destructor does not run and the count stays raised, which does not
    // matter because the parse is over.
    struct TNestingGuard
    {
        explicit TNestingGuard(CParser& parser) : parser(parser)
        {
            if (++parser.m_nesting > KMaxNesting)
                parser.Fail("script nested too deeply");
        }
        ~TNestingGuard() { parser.m_nesting--; }
        CParser& parser;
    };

    void Advance() { m_token = m_lexer.Next(); }
    bool IsPunctuation(const char* text) const { return m_token.kind == TTokenKind::Punctuation && m_token.text == text; }
    bool IsKeyword(const char* word) const { return m_token.kind == TTokenKind::Identifier && m_token.text == word; }

    [[noreturn]] void Fail(const std::string& reason) const { throw TScriptError(true, reason, m_token.line, m_token.column); }

    std::string Describe() const
    {
        switch (m_token.kind)
        {
        case TTokenKind::End: return "the end of the script";
        case TTokenKind::String: return "a string";
        case TTokenKind::Integer:
        case TTokenKind::Real: return "a number";
        default: return "'" + m_token.text + "'";
        }
    }

    void Expect(const char* text)
    {
        if (!IsPunctuation(text))
            Fail(std::string("expected '") + text + "' but found " + Describe());
        Advance();
    }

    // Reserved words are refused here, so they cannot name variables, parameters, functions or
    // methods.
    int ExpectIdentifier()
    {
        if (m_token.kind != TTokenKind::Identifier || IsReserved(m_token.text))
            Fail("expected a name but found " + Describe());
        int symbol = m_symbols.Intern(m_token.text);
        Advance();
        return symbol;
    }

    // Must list the words that IsKeyword is asked about; one left out could be used as a name in
    // one place and act as a keyword in another.
    static bool IsReserved(const std::string& word)
    {
        static const char* const KWords[] = {"var", "auto", "global", "if", "else", "while", "for", "break",
                                             "continue", "def", "return", "true", "false"};
        for (const char* w : KWords)
            if (word == w)
                return true;
        return false;
    }

    // Takes the place from the current token, so it has to be called before Advance, or the node
    // would point at what follows.
    std::unique_ptr<TNode> MakeNode(TNodeKind kind) const
    {
        auto node = std::make_unique<TNode>();
        node->kind = kind;
        node->line = m_token.line;
        node->column = m_token.column;
        return node;
    }

    // A statement ends with ';', a line break, or before '}' or the end.
    void EndStatement()
    {
        if (IsPunctuation(";"))
        {
            Advance();
            return;
        }
        // The break matters only once the expression parser has stopped by itself, and that parser
        // ignores breaks. A next line starting with '-', '(' or '[' therefore continues the
        // statement: "a = b" followed by "-c" assigns b - c. The '}' is left for ParseBlock.
        if (m_token.newLineBefore || IsPunctuation("}") || m_token.kind == TTokenKind::End)
            return;
        Fail("expected the end of the statement but found " + Describe());
    }

    std::unique_ptr<TNode> ParseBlock()
    {
        TNestingGuard guard(*this);
        auto block = MakeNode(TNodeKind::Block);
        Expect("{");
        while (!IsPunctuation("}"))
        {
            if (m_token.kind == TTokenKind::End)
                Fail("expected '}' but found the end of the script");
            block->children.push_back(ParseStatement());
        }
        Advance();
        return block;
    }

    // Statements that end in a block return without EndStatement, so more code may follow on the
    // same line. A ';' after such a block becomes an Empty node of its own.
    std::unique_ptr<TNode> ParseStatement()
    {
        TNestingGuard guard(*this);
        if (IsPunctuation(";"))
        {
            auto node = MakeNode(TNodeKind::Empty);
            Advance();
            return node;
        }
        if (IsPunctuation("{"))
            return ParseBlock();
        if (IsKeyword("if"))
            return ParseIf();
        if (IsKeyword("while"))
        {
            auto node = MakeNode(TNodeKind::While);
            Advance();
            Expect("(");
            node->children.push_back(ParseExpression());
            Expect(")");
            // Raised just around the body, so break and continue are accepted there and the count
            // is back to its old value afterwards.
            m_loops++;
            node->children.push_back(ParseBlock());
            m_loops--;
            return node;
        }
        if (IsKeyword("for"))
            return ParseFor();
        if (IsKeyword("def"))
        {
            if (m_inFunction)
                Fail("functions cannot be defined inside functions");
            auto node = MakeNode(TNodeKind::Def);
            Advance();
            node->symbol = ExpectIdentifier();
            Expect("(");
            if (!IsPunctuation(")"))
                for (;;)
                {
                    node->parameters.push_back(ExpectIdentifier());
                    if (!IsPunctuation(","))
                        break;
                    Advance();
                }
            Expect(")");
            // A function body starts with no enclosing loop, even when the def itself stands in
            // one. Otherwise a break in the body would be accepted with no loop in the function to
            // leave. The old count returns after the body.
            int loops = m_loops;
            m_loops = 0;
            m_inFunction = true;
            node->children.push_back(ParseBlock());
            // Plain false is enough: a def inside a function was refused above, so the flag was
            // false on entry.
            m_inFunction = false;
            m_loops = loops;
            return node;
        }
        if (IsKeyword("break") || IsKeyword("continue"))
        {
            auto node = MakeNode(IsKeyword("break") ? TNodeKind::Break : TNodeKind::Continue);
            if (m_loops == 0)
                Fail("'" + m_token.text + "' outside a loop");
            Advance();
            EndStatement();
            return node;
        }
        if (IsKeyword("return"))
        {
            auto node = MakeNode(TNodeKind::Return);
            Advance();
            // The value must start on the same line. "return" followed by a line with "5" returns
            // nothing, and 5 is a statement of its own. The node then has no children. A return is
            // accepted outside functions too.
            if (!IsPunctuation(";") && !IsPunctuation("}") && !m_token.newLineBefore && m_token.kind != TTokenKind::End)
                node->children.push_back(ParseExpression());
            EndStatement();
            return node;
        }
        auto node = ParseSimpleStatement();
        EndStatement();
        return node;
    }

    // A declaration or an expression statement (also the first part of a for loop).
    std::unique_ptr<TNode> ParseSimpleStatement()
    {
        if (IsKeyword("var") || IsKeyword("auto") || IsKeyword("global"))
        {
            auto node = MakeNode(IsKeyword("global") ? TNodeKind::GlobalDecl : TNodeKind::VarDecl);
            Advance();
            node->symbol = ExpectIdentifier();
            if (IsPunctuation("="))
            {
                Advance();
                node->children.push_back(ParseExpression());
            }
            return node;
        }
        auto node = MakeNode(TNodeKind::ExpressionStatement);
        node->children.push_back(ParseExpression());
        return node;
    }

    // The children are the condition, the block and, if there is an else, a third one: a block or
    // another If. Each "else if" recurses and so counts towards the nesting limit.
    std::unique_ptr<TNode> ParseIf()
    {
        TNestingGuard guard(*this);
        auto node = MakeNode(TNodeKind::If);
        Advance();
        Expect("(");
        node->children.push_back(ParseExpression());
        Expect(")");
        node->children.push_back(ParseBlock());
        if (IsKeyword("else"))
        {
            Advance();
            node->children.push_back(IsKeyword("if") ? ParseIf() : ParseBlock());
        }
        return node;
    }

    // A range loop gets two children, the range and the body, with the variable in `symbol`. The
    // other form has four, in the order start, condition, step, body, with Empty nodes for omitted
    // parts so that the positions stay fixed.
    std::unique_ptr<TNode> ParseFor()
    {
        auto start = MakeNode(TNodeKind::For);
        Advance();
        Expect("(");
        // for (x : range) and for (var x : range)
        if (m_token.kind == TTokenKind::Identifier)
        {
            // "for (i : v)" and "for (i = 0; ...)" differ only after the name, so the lexer and
            // the current token are saved together for going back. Restoring just one of them
            // would lose or repeat tokens.
            CLexer saved = m_lexer;
            TToken savedToken = m_token;
            if (IsKeyword("var") || IsKeyword("auto"))
                Advance();
            if (m_token.kind == TTokenKind::Identifier && !IsReserved(m_token.text))
            {
                // If the loop turns out to be of the other form, the name stays interned; parsing
                // it again yields the same id.
                int symbol = m_symbols.Intern(m_token.text);
                Advance();
                if (IsPunctuation(":"))
                {
                    Advance();
                    start->kind = TNodeKind::ForRange;
                    start->symbol = symbol;
                    start->children.push_back(ParseExpression());
                    Expect(")");
                    m_loops++;
                    start->children.push_back(ParseBlock());
                    m_loops--;
                    return start;
                }
            }
            m_lexer = saved;
            m_token = savedToken;
        }
        start->children.push_back(IsPunctuation(";") ? MakeNode(TNodeKind::Empty) : ParseSimpleStatement());
        Expect(";");
        start->children.push_back(IsPunctuation(";") ? MakeNode(TNodeKind::Empty) : ParseExpression());
        Expect(";");
        start->children.push_back(IsPunctuation(")") ? MakeNode(TNodeKind::Empty) : ParseExpression());
        Expect(")");
        m_loops++;
        start->children.push_back(ParseBlock());
        m_loops--;
        return start;
    }

    // An assignment is itself an expression and groups to the right: a = b = 3 parses as a = (b =
    // 3), because the right side comes from a recursive call.
    std::unique_ptr<TNode> ParseExpression()
    {
        TNestingGuard guard(*this);
        auto target = ParseBinary(0);
        TOperator op = KOpNone;
        if (IsPunctuation("="))
            op = KOpNone;
        else if (IsPunctuation("+="))
            op = KOpAdd;
        else if (IsPunctuation("-="))
            op = KOpSubtract;
        else if (IsPunctuation("*="))
            op = KOpMultiply;
        else if (IsPunctuation("/="))
            op = KOpDivide;
        else
            return target;
        // Variables and elements are the accepted targets; f(x) = 1 and a + b = 1 fail here, at
        // the operator. Parentheses leave no node behind, so (a) = 1 is accepted.
        if (target->kind != TNodeKind::Identifier && target->kind != TNodeKind::Index)
            Fail("cannot assign to this expression");
        auto node = MakeNode(TNodeKind::Assign);
        node->line = target->line;
        node->column = target->column;
        node->op = op;
        Advance();
        node->children.push_back(std::move(target));
        node->children.push_back(ParseExpression());
        return node;
    }

    struct TBinaryOperator
    {
        const char* text;
        int level;
        TNodeKind kind;
        TOperator op;
    };

    // A higher level binds tighter. As in C, comparisons bind tighter than the bit operators, so a
    // & b == c means a & (b == c). Assignment operators are not in the table, which ends the loop
    // in ParseBinary and leaves them to ParseExpression.
    const TBinaryOperator* FindBinary() const
    {
        static const TBinaryOperator KOperators[] = {
            {"||", 0, TNodeKind::Or, KOpNone},
            {"&&", 1, TNodeKind::And, KOpNone},
            {"|", 2, TNodeKind::Binary, KOpBitOr},
            {"^", 3, TNodeKind::Binary, KOpBitXor},
            {"&", 4, TNodeKind::Binary, KOpBitAnd},
            {"==", 5, TNodeKind::Binary, KOpEqual},
            {"!=", 5, TNodeKind::Binary, KOpNotEqual},
            {"<", 6, TNodeKind::Binary, KOpLess},
            {"<=", 6, TNodeKind::Binary, KOpLessEqual},
            {">", 6, TNodeKind::Binary, KOpGreater},
            {">=", 6, TNodeKind::Binary, KOpGreaterEqual},
            {"<<", 7, TNodeKind::Binary, KOpShiftLeft},
            {">>", 7, TNodeKind::Binary, KOpShiftRight},
            {"+", 8, TNodeKind::Binary, KOpAdd},
            {"-", 8, TNodeKind::Binary, KOpSubtract},
            {"*", 9, TNodeKind::Binary, KOpMultiply},
            {"/", 9, TNodeKind::Binary, KOpDivide},
            {"%", 9, TNodeKind::Binary, KOpModulo},
        };
        if (m_token.kind != TTokenKind::Punctuation)
            return nullptr;
        for (const auto& entry : KOperators)
            if (m_token.text == entry.text)
                return &entry;
        return nullptr;
    }

    // Left-associative binary operators of `level` and above.
    std::unique_ptr<TNode> ParseBinary(int level)
    {
        TNestingGuard guard(*this);
        auto left = ParseUnary();
        // Each operator of a chain makes the tree one level deeper.
        int chain = 0;
        for (;;)
        {
            const TBinaryOperator* found = FindBinary();
            if (!found || found->level < level)
            {
                m_nesting -= chain;
                return left;
            }
            chain++;
            // The loop deepens the tree without recursing, so no guard would notice a long chain
            // such as 1+1+1 and so on; it is counted by hand and given back on return.
            if (++m_nesting > KMaxNesting)
                Fail("script nested too deeply");
            // Made while the operator is the current token, so errors in the operation point at
            // the operator.
            auto node = MakeNode(found->kind);
            node->op = found->op;
            Advance();
            // Asking for one level more keeps equal operators out of the right side. In a - b - c
            // the call with 9 returns just b, the loop then takes the second '-', and the result
            // is (a - b) - c. In a + b * c the same call takes b * c.
            auto right = ParseBinary(found->level + 1);
            node->children.push_back(std::move(left));
            node->children.push_back(std::move(right));
            left = std::move(node);
        }
    }

    // Prefix operators stack by recursion, so !!a is two nodes. The operand includes its postfix
    // part: -v[0] negates the element.
    std::unique_ptr<TNode> ParseUnary()
    {
        TNestingGuard guard(*this);
        TOperator op = KOpNone;
        if (IsPunctuation("-"))
            op = KOpNegate;
        else if (IsPunctuation("+"))
            op = KOpPlus;
        else if (IsPunctuation("!"))
            op = KOpNot;
        else if (IsPunctuation("~"))
            op = KOpComplement;
        if (op == KOpNone)
            return ParsePostfix();
        auto node = MakeNode(TNodeKind::Unary);
        node->op = op;
        Advance();
        node->children.push_back(ParseUnary());
        return node;
    }

    void ParseArguments(TNode& call)
    {
        Expect("(");
        if (!IsPunctuation(")"))
            for (;;)
            {
                // After a comma another argument is required, so f(a,) is an error.
                call.children.push_back(ParseExpression());
                if (!IsPunctuation(","))
                    break;
                Advance();
            }
        Expect(")");
    }

    std::unique_ptr<TNode> ParsePostfix()
    {
        auto node = ParsePrimary();
        // Each index or method call of a chain makes the tree one level deeper.
        int chain = 0;
        for (;;)
        {
            if (IsPunctuation("[") || IsPunctuation("."))
            {
                chain++;
                if (++m_nesting > KMaxNesting)
                    Fail("script nested too deeply");
            }
            if (IsPunctuation("["))
            {
                auto index = MakeNode(TNodeKind::Index);
                // The index takes the place of its base, so a[1][2] is reported where `a` stands.
                // It has to be copied before the base is moved into the index node.
                index->line = node->line;
                index->column = node->column;
                Advance();
                index->children.push_back(std::move(node));
                index->children.push_back(ParseExpression());
                Expect("]");
                node = std::move(index);
            }
            else if (IsPunctuation("."))
            {
                Advance();
                auto call = MakeNode(TNodeKind::Call);
                call->symbol = ExpectIdentifier();
                // The receiver goes in before the arguments, so v.push_back(1) yields the same
                // call as push_back(v, 1). As parentheses must follow the name, there is no plain
                // member access.
                call->children.push_back(std::move(node));
                ParseArguments(*call);
                node = std::move(call);
            }
            else
            {
                m_nesting -= chain;
                return node;
            }
        }
    }

    std::unique_ptr<TNode> ParsePrimary()
    {
        switch (m_token.kind)
        {
        case TTokenKind::Integer:
        case TTokenKind::Real:
        {
            auto node = MakeNode(TNodeKind::Literal);
            node->literal = m_token.number;
            Advance();
            return node;
        }
        case TTokenKind::String:
        {
            auto node = MakeNode(TNodeKind::Literal);
            node->literal = TValue(std::string_view(m_token.text));
            Advance();
            return node;
        }
        case TTokenKind::Identifier:
        {
            if (IsKeyword("true") || IsKeyword("false"))
            {
                auto node = MakeNode(TNodeKind::Literal);
                node->literal = TValue(IsKeyword("true"));
                Advance();
                return node;
            }
            auto node = MakeNode(TNodeKind::Identifier);
            node->symbol = ExpectIdentifier();
            if (IsPunctuation("("))
            {
                // The node made for the name is reused as the call; its symbol is then the
                // function, and the children are just the arguments.
                node->kind = TNodeKind::Call;
                ParseArguments(*node);
            }
            return node;
        }
        case TTokenKind::Punctuation:
            if (IsPunctuation("("))
            {
                Advance();
                auto node = ParseExpression();
                Expect(")");
                return node;
            }
            if (IsPunctuation("["))
                return ParseContainer();
            break;
        case TTokenKind::End:
            break;
        }
        Fail("expected an expression but found " + Describe());
    }

    // Reads [a, b] as a vector and [k: v] as a map whose children alternate key and value, so two
    // pairs give four children. Empty brackets are a vector. A comma before the closing bracket is
    // an error.
    std::unique_ptr<TNode> ParseContainer()
    {
        auto node = MakeNode(TNodeKind::VectorLiteral);
        Advance();
        if (IsPunctuation("]"))
        {
            Advance();
            return node;
        }
        for (;;)
        {
            node->children.push_back(ParseExpression());
            if (IsPunctuation(":"))
            {
                // The first entry decides the kind. In [1, 2: 3] the colon comes with two children
                // already present and is refused; in [1: 2, 3] the missing colon after 3 is
                // refused below.
                if (node->kind == TNodeKind::VectorLiteral && node->children.size() != 1)
                    Fail("expected ',' or ']' but found ':'");
                node->kind = TNodeKind::MapLiteral;
                Advance();
                node->children.push_back(ParseExpression());
            }
            else if (node->kind == TNodeKind::MapLiteral)
                Fail("expected ':' but found " + Describe());
            if (!IsPunctuation(","))
                break;
            Advance();
        }
        Expect("]");
        return node;
    }

    CLexer m_lexer;
    TToken m_token;
    CSymbolTable& m_symbols;
    int m_nesting = 0;
    int m_loops = 0;
    bool m_inFunction = false;
};

} // namespace

// The tree's symbols have meaning only together with this table. Names met before a syntax error
// stay in it, which just reserves their ids.
std::unique_ptr<TNode> ParseScript(std::string_view text, CSymbolTable& symbols)
{
    CParser parser(text, symbols);
    return parser.ParseProgram();
}

} // namespace Script
} // namespace Galdrimon
