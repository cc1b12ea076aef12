/*
 * Turns the raw arguments into the positional list, the option map and the help flag in one pass
 * of the CCommandLine constructor, which checks every option against the subcommand's table as it
 * goes. Option values stay plain text there; the Parse functions read them later, when a
 * subcommand asks. Those readers build on each other: ParseLonLat uses ParseNumbers, which uses
 * ParseNumber, and ParseImageSize uses ParseInteger. Faults leave through ThrowBadArgument, so a
 * reader that returns has accepted its whole text.
 */
#include "galdrimon/CommandLine.h"

#include <charconv>
#include <cmath>

namespace Galdrimon::Program
{

void ThrowBadArgument(const std::string& message)
{
    throw CCommandError(KErrorInvalidArgument, message);
}

void ThrowIfFailed(TResult code, const std::string& what)
{
    if (code)
        throw CCommandError(code.Code(), what + ": " + ErrorText(code));
}

namespace
{

// The pointer returned points into options, so it lasts only as long as that vector does.
const TOptionSpec* FindOption(const std::vector<TOptionSpec>& options, const std::string& name)
{
    for (const auto& option : options)
        if (option.name == name)
            return &option;
    return nullptr;
}

// An argument that begins with '-' and then a digit or a point is a number, not an option.
bool IsNegativeNumber(const std::string& arg)
{
    return arg.size() > 1 && arg[0] == '-' && ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.');
}

} // namespace

CCommandLine::CCommandLine(const std::vector<std::string>& args, const std::vector<TOptionSpec>& options)
{
    bool onlyPositional = false;
    for (size_t i = 0; i < args.size(); i++)
    {
        const std::string& arg = args[i];
        // The empty test must come before arg[0] is looked at. A lone "-" counts as positional,
        // and so does "-.5,43", whose second character is a point.
        if (onlyPositional || arg.empty() || arg[0] != '-' || arg == "-" || IsNegativeNumber(arg))
        {
            m_positional.push_back(arg);
            continue;
        }
        if (arg == "--")
        {
            onlyPositional = true;
            continue;
        }
        // Parsing goes on after the help flag, so a bad option elsewhere on the line still throws
        // before the caller can test Help().
        if (arg == "--help" || arg == "-h")
        {
            m_help = true;
            continue;
        }
        std::string name;
        std::optional<std::string> value;
        // Without "o" in the table this branch is skipped, and "-oFILE" ends as an unknown option
        // below.
        if (arg.compare(0, 2, "-o") == 0 && FindOption(options, "o"))
        {
            name = "o";
            // "-oa.png" gives "a.png". A bare "-o" takes the next argument whatever it begins
            // with, so "-o -" gives "-"; the ++i keeps the loop from reading that argument again.
            if (arg.size() > 2)
                value = arg.substr(2);
            else if (i + 1 < args.size())
                value = args[++i];
            else
                ThrowBadArgument("-o needs a file name");
        }
        else if (arg.compare(0, 2, "--") == 0)
        {
            // Only the first '=' splits: in "--center=7,43" it is at index 8, so the name is the 6
            // characters from index 2 and the value is "7,43".
            const size_t equals = arg.find('=');
            name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            if (equals != std::string::npos)
                value = arg.substr(equals + 1);
        }
        else
            ThrowBadArgument("unknown option '" + arg + "'");
        const TOptionSpec* option = FindOption(options, name);
        // The table's "o" would also match "--o=FILE"; the second test refuses that spelling.
        if (!option || (name == "o" && arg.compare(0, 2, "--") == 0))
            ThrowBadArgument("unknown option '" + arg + "'");
        if (option->takesValue && !value)
            ThrowBadArgument("--" + name + " needs a value (--" + name + "=...)");
        if (!option->takesValue && value)
            ThrowBadArgument("--" + name + " takes no value");
        // A flag is stored with an empty value so that Has() finds it. emplace leaves an existing
        // entry alone and reports false, which is how a repeated option shows.
        if (!m_values.emplace(name, value.value_or(std::string())).second)
            ThrowBadArgument("option '" + name + "' given twice");
    }
}

std::optional<std::string> CCommandLine::Value(const std::string& name) const
{
    const auto found = m_values.find(name);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

double ParseNumber(const std::string& text, const std::string& what)
{
    double value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes no leading '+'; a number written with one is still a number.
    if (begin != end && *begin == '+')
        begin++;
    // from_chars skips no spaces and ignores the locale. It stops at the first character it cannot
    // use, so "5km" fails on stop != end, and it does read "inf" and "nan", hence the isfinite
    // test.
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (begin == end || error != std::errc() || stop != end || !std::isfinite(value))
        ThrowBadArgument("bad number for " + what + ": '" + text + "'");
    return value;
}

int64_t ParseInteger(const std::string& text, int64_t low, int64_t high, const std::string& what)
{
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // A number too large for int64_t comes back as an error, not as a wrapped value.
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high)
        ThrowBadArgument(what + " must be a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ": '" + text + "'");
    return value;
}

std::vector<double> ParseNumbers(const std::string& text, size_t count, const std::string& what)
{
    std::vector<double> numbers;
    size_t start = 0;
    for (;;)
    {
        const size_t comma = text.find(',', start);
        // Tested before the next piece is read: with count 2, "1,2,3" throws here on its third
        // round, while "1" leaves the loop and fails the test after it.
        if (numbers.size() == count)
            ThrowBadArgument(what + " needs " + std::to_string(count) + " numbers: '" + text + "'");
        numbers.push_back(ParseNumber(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), what));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (numbers.size() != count)
        ThrowBadArgument(what + " needs " + std::to_string(count) + " numbers: '" + text + "'");
    return numbers;
}

TLonLat ParseLonLat(const std::string& text, const std::string& what)
{
    const std::vector<double> numbers = ParseNumbers(text, 2, what);
    // ParseNumber has already refused NaN, which would pass all four comparisons.
    if (numbers[0] < -180 || numbers[0] > 180 || numbers[1] < -90 || numbers[1] > 90)
        ThrowBadArgument(what + " must be longitude,latitude in degrees: '" + text + "'");
    return TLonLat{numbers[0], numbers[1]};
}

std::pair<int32_t, int32_t> ParseImageSize(const std::string& text, const std::string& what)
{
    const size_t x = text.find('x');
    if (x == std::string::npos)
        ThrowBadArgument(what + " must be WIDTHxHEIGHT in pixels: '" + text + "'");
    const std::string side = what + " (WIDTHxHEIGHT)";
    // The range limit makes the casts to int32_t lossless. "640x480" splits at index 3; in "1x2x3"
    // the second side is "2x3", which ParseInteger refuses.
    return {int32_t(ParseInteger(text.substr(0, x), 1, KMaxImageSide, side)),
            int32_t(ParseInteger(text.substr(x + 1), 1, KMaxImageSide, side))};
}

} // namespace Galdrimon::Program
