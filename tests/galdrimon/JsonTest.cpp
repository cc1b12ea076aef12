// The JSON writers of the galdrimon program's GeoJSON and error answers.
#include "galdrimon/Json.h"

#include <gtest/gtest.h>

using namespace Galdrimon::Program;

TEST(ProgramJson, StringsAndNumbers)
{
    EXPECT_EQ(JsonString("a\"b\\c\n\x01 Straße"), "\"a\\\"b\\\\c\\n\\u0001 Straße\"");
    // JSON is UTF-8: bytes of no character (stray, cut off, overlong, a surrogate) become U+FFFD.
    EXPECT_EQ(JsonString("\xff\xfe x \xc3"), "\"\\ufffd\\ufffd x \\ufffd\"");
    EXPECT_EQ(JsonString("\xc0\x80\xed\xa0\x80 \xf0\x9f\x97\xba"), "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd \xf0\x9f\x97\xba\"");
    EXPECT_EQ(JsonNumber(7.4246001, 7), "7.4246001");
    EXPECT_EQ(JsonNumber(1200.0, 1), "1200");
    EXPECT_EQ(JsonNumber(-0.00000001, 7), "0");
    EXPECT_EQ(JsonNumber(0.5 / 0.0, 1), "null");
}
