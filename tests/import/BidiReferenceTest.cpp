// The display order and Arabic letter forms of real labels against FriBidi's: the Arabic
// country names of the Natural Earth countries table.
#include "base/Bidirectional.h"
#include "import/DbfTable.h"

#include <fribidi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

// FriBidi's display form of a line: levels by its algorithm, Arabic joining and lam-alef
// ligatures, mirroring, then the line reordered. Explicit codes, boundary neutrals and the
// units left behind by ligatures are dropped, as ReorderBidirectional drops them.
std::u16string FriBidiDisplay(const std::u16string& logical)
{
    std::vector<FriBidiChar> text(logical.begin(), logical.end());
    const FriBidiStrIndex n = FriBidiStrIndex(text.size());
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n);
    std::vector<FriBidiArabicProp> joining(n);
    fribidi_get_bidi_types(text.data(), n, types.data());
    fribidi_get_bracket_types(text.data(), n, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()))
        return u"<failed>";
    fribidi_get_joining_types(text.data(), n, joining.data());
    fribidi_join_arabic(types.data(), n, levels.data(), joining.data());
    fribidi_shape(FRIBIDI_FLAG_SHAPE_MIRRORING | FRIBIDI_FLAG_SHAPE_ARAB_PRES | FRIBIDI_FLAG_SHAPE_ARAB_LIGA,
                  levels.data(), n, joining.data(), text.data());
    if (!fribidi_reorder_line(0, types.data(), n, 0, direction, levels.data(), text.data(), nullptr))
        return u"<failed>";
    // FriBidi writes a letter that joins neither way as its isolated presentation form;
    // ReorderBidirectional leaves it as the letter itself.
    static const std::map<FriBidiChar, FriBidiChar> isolated = [] {
        std::map<FriBidiChar, FriBidiChar> forms;
        for (FriBidiChar letter = 0x0621; letter <= 0x06FF; letter++)
        {
            FriBidiChar form = letter;
            FriBidiLevel level = 1;
            FriBidiCharType type = fribidi_get_bidi_type(letter);
            FriBidiArabicProp joining = fribidi_get_joining_type(letter);
            fribidi_join_arabic(&type, 1, &level, &joining);
            fribidi_shape_arabic(FRIBIDI_FLAG_SHAPE_ARAB_PRES, &level, 1, &joining, &form);
            if (form != letter)
                forms.emplace(form, letter);
        }
        return forms;
    }();
    std::u16string display;
    for (FriBidiChar c : text)
    {
        if (FRIBIDI_IS_EXPLICIT_OR_BN(fribidi_get_bidi_type(c)))
            continue;
        if (const auto found = isolated.find(c); found != isolated.end())
            c = found->second;
        display += char16_t(c);
    }
    return display;
}

std::string Hex(const std::u16string& text)
{
    std::string out;
    char unit[8];
    for (const char16_t u : text)
    {
        std::snprintf(unit, sizeof unit, "%04X ", unsigned(u));
        out += unit;
    }
    return out;
}

} // namespace

TEST(BidiReference, ArabicCountryNamesMatchFriBidi)
{
    const std::filesystem::path path =
        std::filesystem::path(GALDRIMON_SHARED_DATA) / "shp/natural-earth/ne_110m_admin_0_countries.dbf";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no " << path;
    CDbfTable table(path.string(), CString(), CString("NAME_AR"), CString(), 0);
    const CString all("*"), field("NAME_AR");
    const uint64_t count = table.CountRecords(all);
    ASSERT_GT(count, 100u);
    size_t compared = 0, shaped = 0;
    for (uint64_t i = 0; i < count; i++)
    {
        const TText* value = table.FieldValue(all, field, i);
        if (!value)
            continue;
        const std::u16string logical = value->ToUtf16String();
        CString ours(*value);
        ReorderBidirectional(ours, KBidiDirectionAutoLeftToRight);
        const std::u16string expected = FriBidiDisplay(logical);
        EXPECT_EQ(Hex(ours.ToUtf16String()), Hex(expected)) << value->ToUtf8();
        compared++;
        if (ours.ToUtf16String() != logical)
            shaped++;
    }
    EXPECT_GT(compared, 100u);
    EXPECT_EQ(shaped, compared);
}
