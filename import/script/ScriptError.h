// TScriptError: a syntax or evaluation error of the script interpreter, with the place in
// the script where it happened.
#pragma once

#include <stdexcept>
#include <string>

namespace Galdrimon
{
namespace Script
{

class TScriptError : public std::runtime_error
{
public:
    // line and column count from 1; 0 when the place is not known yet (the interpreter
    // fills it in with the place of the expression being evaluated).
    TScriptError(bool syntax, std::string reason, int line = 0, int column = 0)
        : std::runtime_error(reason), syntax(syntax), reason(std::move(reason)), line(line), column(column)
    {
    }

    // The full description: 'syntax error in "NAME" at line L, column C: REASON' (or
    // "evaluation error ...").
    std::string Describe() const
    {
        return std::string(syntax ? "syntax" : "evaluation") + " error in \"" + name + "\" at line " +
               std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
    }

    bool syntax;
    std::string reason;
    int line;
    int column;
    // The evaluation name of the script.
    std::string name;
};

} // namespace Script
} // namespace Galdrimon
