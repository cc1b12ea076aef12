// The command line of a galdrimon subcommand: options written "--name=value" or "--name"
// (and "-o FILE" for the output), everything else a positional argument, and the strict
// readers of the numbers, points and sizes those arguments hold. Every fault of a command
// line throws CCommandError with code 15 and a message that names the argument.
#pragma once

#include "base/Result.h"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Galdrimon::Program
{

// A failure of a subcommand: the code the program exits with and the one line it prints on
// standard error. Bad command lines give KErrorInvalidArgument (15); failures of the library
// give the library's code.
class CCommandError : public std::exception
{
public:
    CCommandError(uint32_t code, std::string message) : m_code(code), m_message(std::move(message)) {}
    uint32_t Code() const { return m_code; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    uint32_t m_code;
    std::string m_message;
};

// Throws CCommandError with code 15 and the message.
[[noreturn]] void ThrowBadArgument(const std::string& message);
// Throws CCommandError with the code when it is not 0, the message followed by the code's text:
// "<what>: <error text>".
void ThrowIfFailed(TResult code, const std::string& what);

// One option a subcommand accepts: its name without the dashes and whether it takes a value
// ("--name=value"; "-o" takes the next argument as its value).
struct TOptionSpec
{
    std::string name;
    bool takesValue = true;
};

/*
A parsed command line. Arguments that begin with "--" are options, "-o" is the option "o"
whose value is the next argument (or the rest of the same argument, "-oFILE"), "--help" or
"-h" asks for the usage text, and "--" makes every argument after it positional. Anything
else is positional, so negative numbers ("-7.5,43.7") are read as arguments. An option not
in the table, an option given twice, a value given to a flag or missing for an option that
takes one throw CCommandError with code 15.
*/
class CCommandLine
{
public:
    CCommandLine(const std::vector<std::string>& args, const std::vector<TOptionSpec>& options);

    bool Help() const { return m_help; }
    const std::vector<std::string>& Positional() const { return m_positional; }
    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    // The option's value, none when it was not given (empty for a flag that was).
    std::optional<std::string> Value(const std::string& name) const;

private:
    bool m_help = false;
    std::vector<std::string> m_positional;
    std::map<std::string, std::string> m_values;
};

// A point in degrees, x the longitude and y the latitude.
struct TLonLat
{
    double lon = 0;
    double lat = 0;
};

// A decimal number with nothing after it; inf and nan are refused. what names the argument
// in the message.
double ParseNumber(const std::string& text, const std::string& what);
// A whole decimal number in [low, high].
int64_t ParseInteger(const std::string& text, int64_t low, int64_t high, const std::string& what);
// Exactly count numbers separated by commas.
std::vector<double> ParseNumbers(const std::string& text, size_t count, const std::string& what);
// "LON,LAT" in degrees, the longitude in [-180, 180] and the latitude in [-90, 90].
TLonLat ParseLonLat(const std::string& text, const std::string& what);
// "WIDTHxHEIGHT" in pixels, each from 1 to KMaxImageSide.
std::pair<int32_t, int32_t> ParseImageSize(const std::string& text, const std::string& what);

// The largest width or height of a picture: 8192 pixels make 256 MiB of 32-bit pixels.
constexpr int32_t KMaxImageSide = 8192;

} // namespace Galdrimon::Program
