/*
 * Measures and checks the run of leading digits before converting and removing it.
 */
#include "base/DecimalPrefix.h"

namespace Galdrimon
{

bool TakeDecimalNumber(std::string_view& text, int64_t& number)
{
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        digits++;
    // 18 digits always fit int64_t; "0" passes, "07" fails.
    if (digits == 0 || digits > 18 || (digits > 1 && text[0] == '0'))
        return false;
    number = 0;
    for (size_t i = 0; i < digits; i++)
        number = number * 10 + (text[i] - '0');
    text.remove_prefix(digits);
    return true;
}

} // namespace Galdrimon
