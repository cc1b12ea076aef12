#include "import/OsmVocabulary.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

TEST(OsmVocabulary, FixmeNote_StartOrEndInAnyCase)
{
    struct TCase
    {
        const char* value;
        bool note;
    } cases[] = {
        {"fixme", true},
        {"FIXME", true},
        {"Fix me please", true},
        {"fix-me: wrong name", true},
        {"needs FIX_ME", true},
        {"needs fixme", true},
        {"xFIXME", true},
        {"FIXM", false},
        {"FIX M", false},         // 5 units: no separator at the start
        {"a fixme b", false},     // neither at the start nor at the end
        {"needs FIXM E", false},  // the separator sits elsewhere
        {"Fixmeyer", true},       // a start match is enough
        {"prefix", false},
        {"", false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(IsOsmFixmeNote(CString(c.value)), c.note);
    }
}

TEST(OsmVocabulary, KindsAndRoles_ExactNamesOnly)
{
    EXPECT_EQ(OsmRelationKind(CString("multipolygon"), 0), KOsmRelationMultipolygon);
    EXPECT_EQ(OsmRelationKind(CString("associatedStreet"), 0), KOsmRelationStreet);
    EXPECT_EQ(OsmRelationKind(CString("Multipolygon"), 3), 3);
    EXPECT_EQ(OsmRelationKind(CString("site"), KOsmRelationRoute), KOsmRelationRoute);
    EXPECT_EQ(OsmRestrictionKind(CString("no_exit"), 0), KOsmRestrictionProhibitive);
    EXPECT_EQ(OsmRestrictionKind(CString("only_straight_on"), 0), KOsmRestrictionMandatory);
    EXPECT_EQ(OsmRestrictionKind(CString("no_u_turn"), 0), KOsmRestrictionProhibitive);
    EXPECT_EQ(OsmRestrictionKind(CString("only_u_turn"), 0), KOsmRestrictionMandatory);
    EXPECT_EQ(OsmRestrictionKind(CString("permisive"), 1), 1);
    EXPECT_EQ(OsmMemberRole(CString("outer")), KOsmRoleOuter);
    EXPECT_EQ(OsmMemberRole(CString("address")), KOsmRoleAddress);
    EXPECT_EQ(OsmMemberRole(CString("")), KOsmRoleNone);
    EXPECT_EQ(OsmMemberRole(CString("Outer")), KOsmRoleNone);
}

TEST(OsmVocabulary, IllegalIdMessage)
{
    EXPECT_EQ(OsmIllegalIdMessage(CString("0")), "illegal OSM ID '0'");
}
