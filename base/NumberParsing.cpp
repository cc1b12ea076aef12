#include "base/NumberParsing.h"

#include "base/String.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace Galdrimon
{

namespace
{

inline int DigitValue(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    return 99;
}

// Reads an optional '-' (when Signed) and digits of the radix, in wrapping arithmetic of
// the width of Value.
template <class Value, bool Signed, class Char>
Value ParseInteger(const Char* text, size_t n, size_t* consumed, int radix)
{
    n = TextLength(text, n);
    size_t pos = 0;
    bool negative = false;
    if (Signed && n > 0 && text[0] == '-')
    {
        negative = true;
        pos = 1;
    }
    using Unsigned = std::make_unsigned_t<Value>;
    Unsigned value = 0;
    for (; pos < n; pos++)
    {
        const int digit = DigitValue(static_cast<std::make_unsigned_t<Char>>(text[pos]));
        if (digit >= radix)
            break;
        value = Unsigned(value * Unsigned(radix) + Unsigned(digit));
    }
    if (negative)
        value = Unsigned(Unsigned(0) - value);
    if (consumed)
        *consumed = pos;
    return Value(value);
}

// The largest decimal exponent applied (in size); a larger one is capped, with ERANGE.
constexpr int KMaxExponent = 511;

// The powers of ten that are doubles exactly, and the largest mantissa every integer up to
// which is one.
constexpr int KExactPowers = 22;
constexpr double KPowersOfTen[KExactPowers + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t KExactMantissa = uint64_t(1) << 53;

template <class Char>
double ParseDecimal(const Char* text, size_t n, const Char** end)
{
    n = TextLength(text, n);
    auto at = [&](size_t i) -> uint32_t {
        return i < n ? uint32_t(static_cast<std::make_unsigned_t<Char>>(text[i])) : 0;
    };
    auto isDigit = [](uint32_t c) { return c >= '0' && c <= '9'; };

    size_t pos = 0;
    while (pos < n && ((at(pos) >= 9 && at(pos) <= 13) || at(pos) == ' '))
        pos++;
    bool negative = false;
    if (at(pos) == '-' || at(pos) == '+')
    {
        negative = at(pos) == '-';
        pos++;
    }

    // The mantissa: digits with at most one point. The first 18 significant digits are
    // kept; the decimal exponent accounts for the point and for the digits dropped. Leading
    // zeros carry no value and do not use up the 18 digits, so 0.0000000000000000001234
    // keeps its digits.
    constexpr int KMaxDigits = 18;
    uint64_t mantissa = 0;
    int significant = 0;
    int64_t exponent = 0;
    bool anyDigit = false;
    bool sawPoint = false;
    for (; pos < n; pos++)
    {
        const uint32_t c = at(pos);
        if (isDigit(c))
        {
            anyDigit = true;
            if (c == '0' && significant == 0)
            {
                if (sawPoint)
                    exponent--;
            }
            else if (significant < KMaxDigits)
            {
                mantissa = mantissa * 10 + (c - '0');
                significant++;
                if (sawPoint)
                    exponent--;
            }
            else if (!sawPoint)
                exponent++;
        }
        else if (c == '.' && !sawPoint)
            sawPoint = true;
        else
            break;
    }
    if (!anyDigit)
    {
        if (end)
            *end = text;
        return negative ? -0.0 : 0.0;
    }

    // An exponent counts only when at least one digit follows the 'E' and its sign.
    if ((at(pos) == 'E' || at(pos) == 'e') && pos + 1 < n)
    {
        size_t q = pos + 1;
        bool negativeExponent = false;
        if (at(q) == '-' || at(q) == '+')
        {
            negativeExponent = at(q) == '-';
            q++;
        }
        if (q < n && isDigit(at(q)))
        {
            int64_t value = 0;
            for (; q < n && isDigit(at(q)); q++)
                if (value < 100000)
                    value = value * 10 + (at(q) - '0');
            exponent += negativeExponent ? -value : value;
            pos = q;
        }
    }
    if (end)
        *end = text + pos;

    if (exponent > KMaxExponent || exponent < -KMaxExponent)
    {
        exponent = exponent > 0 ? KMaxExponent : -KMaxExponent;
        errno = ERANGE;
    }
    // A zero mantissa stays zero whatever the exponent (0e999 must not become 0 x inf).
    double value = 0;
    if (mantissa != 0 && mantissa <= KExactMantissa && exponent >= -KExactPowers && exponent <= KExactPowers)
    {
        // Both the mantissa and the power of ten are doubles exactly, so that one product or
        // quotient is the nearest double: most coordinates and numbers of a map come here.
        value = exponent < 0 ? double(mantissa) / KPowersOfTen[-exponent] : double(mantissa) * KPowersOfTen[exponent];
    }
    else if (mantissa != 0)
    {
        // The kept digits and the exponent are converted with correct rounding, so that
        // numbers near the limits of the double range (subnormals, 2.2250738585072014e-308)
        // and 18-digit mantissas come out as the nearest double.
        char digits[48];
        char* p = std::to_chars(digits, digits + 24, mantissa).ptr;
        *p++ = 'e';
        p = std::to_chars(p, digits + sizeof digits, exponent).ptr;
        const std::from_chars_result result = std::from_chars(digits, p, value);
        if (result.ec == std::errc::result_out_of_range)
            value = exponent > 0 ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

} // namespace

int32_t ParseInt32(const char16_t* units, size_t n, size_t* consumed, int radix)
{
    return ParseInteger<int32_t, true>(units, n, consumed, radix);
}

int64_t ParseInt64(const char16_t* units, size_t n, size_t* consumed, int radix)
{
    return ParseInteger<int64_t, true>(units, n, consumed, radix);
}

uint32_t ParseUint32(const char16_t* units, size_t n, size_t* consumed, int radix)
{
    return ParseInteger<uint32_t, false>(units, n, consumed, radix);
}

int32_t ToInt32(const char* bytes, size_t n, size_t* consumed, int radix)
{
    return ParseInteger<int32_t, true>(bytes, n, consumed, radix);
}

double ParseDouble(const char16_t* units, size_t n, const char16_t** end)
{
    return ParseDecimal(units, n, end);
}

double ParseDouble(const char* bytes, size_t n, const char** end)
{
    return ParseDecimal(bytes, n, end);
}

// ---- Numbers at the start of a string ----

int32_t MString::ToInt32(int radix, size_t* consumed) const
{
    return ParseInt32(Text(), m_length, consumed, radix);
}

int64_t MString::ToInt64(int radix, size_t* consumed) const
{
    return ParseInt64(Text(), m_length, consumed, radix);
}

uint32_t MString::ToUint32(int radix, size_t* consumed) const
{
    return ParseUint32(Text(), m_length, consumed, radix);
}

double MString::ToDouble(size_t* consumed) const
{
    const char16_t* end = nullptr;
    const double value = ParseDouble(Text(), m_length, &end);
    if (consumed)
        *consumed = m_length ? size_t(end - Text()) : 0;
    return value;
}

namespace
{

struct TLengthUnit
{
    const char16_t* name;
    double metres;
};

const TLengthUnit KLengthUnits[] = {
    {u"m", 1.0},         {u"km", 1000.0},   {u"mi", 1609.344}, {u"nmi", 1852.0},
    {u"\"", 0.0254},     {u"in", 0.0254},   {u"'", 0.3048},    {u"ft", 0.3048},
};

} // namespace

double MString::ToMetres(size_t* consumed) const
{
    const char16_t* text = Text();
    const size_t length = m_length;
    double total = 0;
    size_t pos = 0;
    size_t used = 0;
    while (pos < length)
    {
        const char16_t* end = nullptr;
        const double value = ParseDouble(text + pos, length - pos, &end);
        size_t p = size_t(end - text);
        if (p == pos)
            break;
        while (p < length && (text[p] == ' ' || text[p] == '_'))
            p++;
        const size_t unitStart = p;
        while (p < length && text[p] != ' ' && text[p] != '.' && !(text[p] >= '0' && text[p] <= '9'))
            p++;
        const TText unit(text + unitStart, p - unitStart);
        double factor = 0;
        if (unit.IsEmpty())
            factor = 1.0;
        else
            for (const TLengthUnit& known : KLengthUnits)
                if (unit == TText(known.name))
                {
                    factor = known.metres;
                    break;
                }
        if (factor == 0)
            break;
        total += value * factor;
        used = pos = p;
    }
    if (consumed)
        *consumed = used;
    return total;
}

} // namespace Galdrimon
