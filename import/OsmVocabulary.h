// The vocabulary of OpenStreetMap XML as the OpenStreetMap reader understands it: relation
// kinds (from the tag "type"), restriction kinds (from the tag "restriction"), member roles,
// the filter that drops FIXME notes from the tags, and the message for invalid identifiers.
//
// Names compare exactly, case included; only the FIXME test ignores case.
#pragma once

#include "base/String.h"

#include <cstdint>

namespace Galdrimon
{

// Relation kinds.
enum : int32_t
{
    KOsmRelationNone = 0,
    KOsmRelationMultipolygon = 1,
    KOsmRelationBoundary = 2,
    KOsmRelationRestriction = 3,
    KOsmRelationRoute = 4,
    KOsmRelationStreet = 5
};

// Restriction kinds: "no_..." forbids a turn, "only_..." makes it the only one allowed.
enum : int32_t
{
    KOsmRestrictionNone = 0,
    KOsmRestrictionProhibitive = 1,
    KOsmRestrictionMandatory = 2
};

// Member roles.
enum : int32_t
{
    KOsmRoleNone = 0,
    KOsmRoleInner = 1,
    KOsmRoleOuter = 2,
    KOsmRoleFrom = 3,
    KOsmRoleVia = 4,
    KOsmRoleTo = 5,
    KOsmRoleRoute = 6,
    KOsmRoleForward = 7,
    KOsmRoleBackward = 8,
    KOsmRoleStreet = 9,
    KOsmRoleHouse = 10,
    KOsmRoleAddress = 11
};

// The relation kind named by a value of the tag "type" ("multipolygon", "boundary",
// "restriction", "route", "street" or "associatedStreet"); any other value gives current.
int32_t OsmRelationKind(const MString& value, int32_t current);
// The restriction kind named by a value of the tag "restriction" ("no_left_turn",
// "no_right_turn", "no_straight_on", "no_u_turn", "no_entry", "no_exit"; "only_left_turn",
// "only_right_turn", "only_straight_on", "only_u_turn"); any other value gives current.
int32_t OsmRestrictionKind(const MString& value, int32_t current);
// The role number of a member's "role" attribute; KOsmRoleNone for any other text.
int32_t OsmMemberRole(const MString& role);

/*
True when a tag value is a FIXME note, which the reader drops. The value must be at least 5
units long and read F, I, X, then optionally one separator (space, '-' or '_'), then M, E,
in either case, at its start or at its end: "fixme", "Fix me please" and "needs FIX_ME" are
notes, "FIXM" is not. A separator counts at the start only in values longer than 5 units,
and at the end only when the unit 5 from the end is I.
*/
bool IsOsmFixmeNote(const MString& value);

// The text of the fatal error for an identifier of 0 (read from text): "illegal OSM ID '%s'".
// Identifiers are signed decimal integers; 0 is not valid, negative ones are kept with a
// warning.
std::string OsmIllegalIdMessage(const MString& text);

// An identifier read strictly: an optional '-' and decimal digits, nothing else, within the
// signed 64-bit range. False for anything else (empty text, trailing characters, overflow),
// which the reader treats as an illegal identifier instead of cutting or wrapping it.
bool ParseOsmIdText(const MString& text, int64_t& id);

// A coordinate in degrees read strictly: one decimal number, optionally surrounded by white
// space, and finite. False for an empty text, "NaN", "inf", trailing characters or a number
// too large for a double, which would otherwise put the node at 0 or at infinity.
bool ParseOsmCoordinate(const MString& text, double& value);

} // namespace Galdrimon
