/*
 * Turns grid points into lettered references and references back into squares, centres and
 * degrees. Degrees are projected to grid metres first and then take the same path as grid points.
 * In the other direction the text becomes a square, the square its centre and the centre degrees.
 * Failure travels as a value: an empty string one way, a square of -1 the other way.
 */
#include "geometry/BritishGridReference.h"

#include "geometry/ProjectionNames.h"

#include <cmath>
#include <string>

namespace Galdrimon
{

namespace
{

constexpr char KSquareLetters[] = "ABCDEFGHJKLMNOPQRSTUVWXYZ";
constexpr double KGridWidth = 700000;
constexpr double KGridHeight = 1300000;

// Squares of the grid that lie off the land it serves: no reference is made for them.
bool IsOffLand(char first, char second)
{
    const std::string square{first, second};
    return square == "SA" || square == "SB" || square == "SF" || square == "SG" || square == "SL" ||
           square == "NQ" || square == "NV" || square == "TW";
}

void AppendOffset(std::string& text, int32_t offset, int32_t digits)
{
    // 100,000 more gives exactly six digits, the first a 1; the digits wanted follow it.
    const std::string number = std::to_string(offset + 100000);
    text += ' ';
    // Leading zeros survive: offset 1234 becomes 101234, and three digits of it are 012.
    text.append(number, 1, size_t(digits));
}

// Usable as a mark because no valid reference gives a negative coordinate. Its centre is again
// (-1, -1).
constexpr TRectFP KInvalidRect(-1, -1, -1, -1);

} // namespace

CString BritishGridReferenceFromDegrees(const TPointFP& degrees, int32_t digits)
{
    // Written so that a coordinate that is not a number fails the test as well.
    if (!(degrees.x >= -10 && degrees.x <= 4 && degrees.y >= 49 && degrees.y <= 62))
        return CString();
    return BritishGridReferenceFromGridPoint(CreateBritishGridProjection()->DegreesToMapPoint(degrees), digits);
}

CString BritishGridReferenceFromGridPoint(const TPointFP& point, int32_t digits)
{
    // Besides rejecting what is not a number, this keeps the conversions to int32_t below in
    // range.
    if (!(point.x >= 0 && point.x < KGridWidth && point.y >= 0 && point.y < KGridHeight))
        return CString();
    const int32_t e = int32_t(std::floor(point.x));
    const int32_t n = int32_t(std::floor(point.y));
    digits = digits < 0 ? 0 : digits > 5 ? 5 : digits;
    char first;
    if (e >= 500000)
        first = n >= 1000000 ? 'J' : n >= 500000 ? 'O' : 'T';
    else
        first = n >= 1000000 ? 'H' : n >= 500000 ? 'N' : 'S';
    const int32_t column = (e % 500000) / 100000;
    const int32_t row = (n % 500000) / 100000;
    // Rows count from the south but letters from the north, hence 4 - row. Easting 651400 and
    // northing 313100 give first letter T, column 1 and row 3, so index 6, which is G.
    const char second = KSquareLetters[column + 5 * (4 - row)];
    if (IsOffLand(first, second))
        return CString();
    std::string text{first, second};
    if (digits > 0)
    {
        AppendOffset(text, e % 500000 - column * 100000, digits);
        AppendOffset(text, n % 500000 - row * 100000, digits);
    }
    return CString(text);
}

TRectFP BritishGridReferenceToRect(const MString& text)
{
    std::u16string compact;
    for (size_t i = 0; i < text.Length(); ++i)
        if (text[i] != u' ')
            compact += text[i] >= u'a' && text[i] <= u'z' ? char16_t(text[i] - u'a' + u'A') : text[i];
    // Two letters plus equally many digits for each axis make an even length. Where the spaces
    // stood no longer matters.
    if (compact.size() < 2 || compact.size() % 2 != 0)
        return KInvalidRect;
    const char16_t first = compact[0], second = compact[1];
    if (first != u'H' && first != u'J' && first != u'N' && first != u'O' && first != u'S' && first != u'T')
        return KInvalidRect;
    // The squares that IsOffLand refuses are accepted here when read.
    if (second < u'A' || second > u'Z' || second == u'I')
        return KInvalidRect;
    double easting = first == u'J' || first == u'O' || first == u'T' ? 500000 : 0;
    double northing = first == u'N' || first == u'O' ? 500000 : first == u'H' || first == u'J' ? 1000000 : 0;
    const int g = second < u'J' ? second - u'A' : second - u'B';
    easting += (g % 5) * 100000;
    northing += (4 - g / 5) * 100000;
    const size_t n = (compact.size() - 2) / 2;
    double step = 100000;
    // The first half of the digits is the easting, the second the northing, and each pair narrows
    // the square tenfold. TG 514 131 gives 651400, 313100 with side 100. More than five digits
    // each are accepted and give sides below a metre.
    for (size_t i = 0; i < n; ++i)
    {
        const char16_t e = compact[2 + i], d = compact[2 + n + i];
        if (e < u'0' || e > u'9' || d < u'0' || d > u'9')
            return KInvalidRect;
        step /= 10;
        easting += (e - u'0') * step;
        northing += (d - u'0') * step;
    }
    return TRectFP(easting, northing, easting + step, northing + step);
}

TPointFP BritishGridReferenceToGridPoint(const MString& text)
{
    const TRectFP rect = BritishGridReferenceToRect(text);
    return TPointFP((rect.minX + rect.maxX) / 2, (rect.minY + rect.maxY) / 2);
}

TPointFP BritishGridReferenceToDegrees(const MString& text)
{
    const TPointFP centre = BritishGridReferenceToGridPoint(text);
    // Catches the centre of KInvalidRect.
    if (centre.x < 0)
        return TPointFP(0, 0);
    return CreateBritishGridProjection()->MapPointToDegrees(centre);
}

} // namespace Galdrimon
