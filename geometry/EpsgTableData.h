// The generated table behind FindEpsgDefinition (geometry/EpsgTableData.cpp, made by
// scripts/generate_epsg_table.py). Each distinct PROJ parameter is stored once in
// KParameters; a row's text is its run of parameter numbers in KRowParameters, two
// characters of KAlphabet per number (high digit first, base KAlphabetBase), joined by
// blanks. Row i's run ends where row i + 1's begins; a final row with code 0 closes the
// last run. Rows are in ascending order of code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Galdrimon::EpsgTable
{

struct TRow
{
    uint32_t code;
    uint32_t firstParameter;
};

extern const uint32_t KAlphabetBase;
extern const char KAlphabet[];
extern const size_t KParameterCount;
extern const char KParameters[];
extern const size_t KRowCount;
extern const TRow KRows[];
extern const char KRowParameters[];

} // namespace Galdrimon::EpsgTable
