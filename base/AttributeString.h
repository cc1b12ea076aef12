// Attribute strings: the one UTF-16 text in which a map object keeps its label and all its
// string attributes. This layout is stored in map files and passed between subsystems.
//
// Layout: the label (the units before the first NUL; it may be empty), then for each
// attribute one NUL unit, the key, '=' and the value. A key ends at the first '=' or NUL
// of its entry, so it never holds either, while a value may hold '=' but never NUL. An
// entry without '=' is a key with an empty value; empty entries (two NULs in a row, or a
// NUL at the very end) hold nothing and are passed over. Keys compare unit for unit,
// case-sensitively; when a key occurs twice the first entry is found. Entries keep their
// order: a changed value stays in place, a new entry goes at the end. The empty key stands
// for the label in every operation.
//
// The operations are members of MString (String.h):
//   FindAttribute(key)   key start, value start and entry end of the first entry with the
//                        key; for the empty key 0, 0 and the end of the label; an absent
//                        key gives three equal positions (the length of the text).
//   Attribute(key)       view of the value (empty when absent); for the empty key the label.
//                        The view is valid while the attribute string is unchanged.
//   NextAttribute(position, key, value)
//                        walks the entries: start with position 0; the first call gives the
//                        empty key and the label, each further call the next entry (an empty
//                        entry gives an empty key and value); false at the end. The position
//                        is opaque to callers.
//   SetAttribute(key, value)
//                        sets or replaces an attribute, or removes it when the value is
//                        empty (with the NUL that follows it); with the empty key sets or
//                        clears the label. Does nothing on a string that is not writable.
#pragma once

#include "base/String.h"

namespace Galdrimon
{

// The position of the first unit in [start, length) that is a or b (pass the same unit twice
// to look for one), or length when there is none or start is at or beyond length. Reads no
// unit outside [start, length); eight units are compared at a time where the processor can.
// The attribute operations find the ends of keys ('=' or NUL) and of entries (NUL) with it.
size_t FindEitherUnit(const char16_t* text, size_t start, size_t length, char16_t a, char16_t b);

// Appends one item of a readable summary "key=value, key=value, value" to text: nothing
// when count >= maximum or the value is empty; otherwise ", " when count > 0, then
// "key=" unless the key is empty, then the value, and count grows by one.
void AppendKeyValueText(CString& text, const MString& key, const MString& value, int& count, int maximum);

} // namespace Galdrimon
