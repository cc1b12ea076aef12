// Values of the expression language and the dictionaries through which expressions read
// attributes and variables.
#pragma once

#include "base/String.h"

#include <cstdint>
#include <limits>
#include <span>

namespace Galdrimon
{

// A value of the expression language: a number (NaN means no number) and a text that may
// be absent. A new value has NaN and no text.
//
// The text is a view (see TText): it points into an instruction of a compiled expression,
// into the expression text being parsed, into a dictionary's own text or into storage of
// the running evaluation, and is valid only while that lives. Values made from a text
// (MakeTextValue) carry both the text and its reading as a number; values made by
// arithmetic, comparison and logic carry only a number; concatenation makes a text again.
struct TExpressionValue
{
    TExpressionValue() = default;
    explicit TExpressionValue(double number) : number(number) {}
    TExpressionValue(double number, const TText& text) : number(number), text(text) {}

    // Whether the value has a text (possibly an empty one).
    bool HasText() const { return text.Text() != nullptr; }
    // True when the value has a non-empty text, or a number that is neither 0 nor NaN.
    bool Truth() const { return text.Length() != 0 || (number != 0 && number == number); }
    // The integer reading: NaN gives 0; any other number is truncated toward zero to a
    // signed 32-bit integer, and a number outside that range gives -2147483648.
    int32_t IntegerValue() const;

    double number = std::numeric_limits<double>::quiet_NaN();
    TText text;
};

// The value of a text as the language sees it: the text, and as its number the reading by
// ParseExpressionNumber (lenient). An empty text gives no text and NaN. The value views
// the text, which must outlive it.
TExpressionValue MakeTextValue(const MString& text);

// Delivers a result to the optional outputs of an evaluation: the number (the largest
// finite double, 1.7976931348623157e308, when it is NaN), the text (made empty when the
// result has none; a string that is not writable is left alone) and the truth.
void WriteExpressionResult(const TExpressionValue& result, double* number, MString* text, bool* truth);

// The lookup through which expressions see attributes and variables: implemented over map
// objects, source objects of import rules and style-sheet variables.
//
// Both lookups receive the indices written after the name in the expression (at most 16,
// each the integer reading of its index expression), fill the value and return true, or
// return false and leave the value untouched (NaN, no text) when they find nothing. A text
// given back must stay unchanged and alive while the expression is evaluated. A dictionary
// is used by one evaluation at a time; it need not be thread-safe.
class MVariableDictionary
{
public:
    // The predefined indices in use.
    enum : uint32_t
    {
        // The object's whole integer attribute.
        KIntegerAttribute = 0,
        // Its OpenStreetMap type bits: the integer attribute AND 0xFFFE0000 taken as a
        // signed 32-bit number, so that it compares equal with a three-letter literal.
        KOsmType = 1,
        // Its road type: the integer attribute AND 0xFC0.
        KRoadType = 2
    };

    virtual ~MVariableDictionary() = default;
    // Looks up a predefined attribute by index.
    virtual bool FindPredefined(uint32_t index, TExpressionValue& value, std::span<const int32_t> indices) = 0;
    // Looks up an attribute or variable by name.
    virtual bool Find(const MString& name, TExpressionValue& value, std::span<const int32_t> indices) = 0;
};

// The largest number of indices passed to a dictionary; further ones are ignored.
constexpr size_t KMaxExpressionIndices = 16;

} // namespace Galdrimon
