/*
 * Finds a code by binary search in the sorted rows and joins its shared parameter strings into one
 * text. The strings lie end to end, so their start offsets are worked out on the first successful
 * search and reused by later calls.
 */
#include "geometry/EpsgTable.h"

#include "geometry/EpsgTableData.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Galdrimon
{

namespace
{

// Where each distinct parameter starts in KParameters, built once.
const std::vector<uint32_t>& ParameterStarts()
{
    static const std::vector<uint32_t> starts = [] {
        std::vector<uint32_t> v;
        v.reserve(EpsgTable::KParameterCount);
        const char* p = EpsgTable::KParameters;
        for (size_t i = 0; i < EpsgTable::KParameterCount; i++)
        {
            v.push_back(uint32_t(p - EpsgTable::KParameters));
            // Steps over the terminating zero as well: after "ab" at offset 0 the next string
            // starts at 3.
            p += std::strlen(p) + 1;
        }
        return v;
    }();
    return starts;
}

uint32_t Digit(char c)
{
    return uint32_t(std::strchr(EpsgTable::KAlphabet, c) - EpsgTable::KAlphabet);
}

} // namespace

std::optional<std::string> FindEpsgDefinition(uint32_t code)
{
    const EpsgTable::TRow* begin = EpsgTable::KRows;
    const EpsgTable::TRow* end = EpsgTable::KRows + EpsgTable::KRowCount;
    const EpsgTable::TRow* row =
        std::lower_bound(begin, end, code, [](const EpsgTable::TRow& r, uint32_t c) { return r.code < c; });
    // The search stops at the first code not below the wanted one, so a gap in the table lands on
    // a different row.
    if (row == end || row->code != code)
        return std::nullopt;

    const std::vector<uint32_t>& starts = ParameterStarts();
    std::string text;
    for (uint32_t i = row->firstParameter; i < row[1].firstParameter; i++)
    {
        // Two characters a number: number 5 of the table sits at characters 10 and 11.
        const char* digits = EpsgTable::KRowParameters + 2 * size_t(i);
        uint32_t number = Digit(digits[0]) * EpsgTable::KAlphabetBase + Digit(digits[1]);
        if (!text.empty())
            text += ' ';
        text += EpsgTable::KParameters + starts[number];
    }
    return text;
}

} // namespace Galdrimon
