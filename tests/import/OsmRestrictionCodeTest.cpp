/*
 * Checks exact results for generated ids and codes, a code's two-unit text, and code list
 * ordering. Call order matters in the first test: MakeGeneratedObjectId builds on the counter's
 * current value without advancing it.
 */
#include "import/CodeListCompare.h"
#include "import/GeneratedObjectId.h"
#include "import/OsmRestrictionCode.h"

#include "base/String.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

TEST(OsmRestrictionCode, Text_TwoUnitsWithBitZeroSet)
{
    // Times 8 this is 0xFFFFFFF8, the largest multiple of 8 in 32 bits, so the next id restarts at
    // 1, skipping 0.
    SetGeneratedObjectIdCounter(0x1FFFFFFF);
    EXPECT_EQ(NextGeneratedObjectId(), 1u);
    EXPECT_EQ(NextGeneratedObjectId(), 2u);
    // Mandatory "to" member of the second restriction: 2 x 8 + 2 + 4.
    const uint32_t code = MakeGeneratedObjectId(2, true);
    EXPECT_EQ(code, 22u);
    EXPECT_EQ(MakeGeneratedObjectId(0, false), 16u);
    const CString text(OsmRestrictionCodeText(code));
    ASSERT_EQ(text.Length(), 2u);
    EXPECT_EQ(text[0], char16_t(1));
    EXPECT_EQ(text[1], char16_t(45));

    // A large code: the second unit keeps only its low 16 bits.
    const CString large(OsmRestrictionCodeText(0x0FFFFFFF));
    ASSERT_EQ(large.Length(), 2u);
    EXPECT_EQ(large[0], char16_t(0x3FFF));
    EXPECT_EQ(large[1], char16_t(0xFFFF));
}

TEST(CodeListCompare, NoneFirstThenBytesThenLength)
{
    // Element 0 counts the codes after it. Numerically 0x0100 is above 0x0001, yet a must sort
    // before b.
    const uint32_t a[] = {2, 0x0100, 7};
    const uint32_t b[] = {2, 0x0001, 7};  // differs first in the low byte: 0x00 < 0x01
    const uint32_t prefix[] = {1, 0x0100};
    EXPECT_EQ(CodeListCompare(nullptr, nullptr), 0);
    EXPECT_LT(CodeListCompare(nullptr, a), 0);
    EXPECT_GT(CodeListCompare(a, nullptr), 0);
    EXPECT_EQ(CodeListCompare(a, a), 0);
    EXPECT_LT(CodeListCompare(a, b), 0);
    EXPECT_GT(CodeListCompare(b, a), 0);
    EXPECT_LT(CodeListCompare(prefix, a), 0);
}
