/*
 * Encodes map objects as binary records that begin with their own length, and answers questions
 * about a record without writing it. A map object is first described by a TObjectRecordInput,
 * which borrows its geometry. WriteObjectRecord then passes over the points twice: the first pass
 * counts them and finds whether 16-bit differences suffice, which settles the flags and widths,
 * and the second writes them. The length is patched in last, so the output must allow seeking.
 * IntegerAttributeOffset and RecordWritesQuietly mirror the writer's layout and checks and must
 * change with it.
 */
#include "compiler/ObjectRecord.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "compiler/OutputFile.h"
#include "geometry/Path.h"
#include "import/ArrayMapObject.h"
#include "mapdata/MapObject.h"
#include "mapdata/Type1MapFormat.h"

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

namespace Galdrimon
{

namespace
{

// The number of points of contour i that the record stores: a polygon contour of more than
// three points leaves out a last point equal to its first.
size_t WrittenPointCount(const TContour& contour, int32_t type)
{
    size_t n = contour.PointCount();
    // A triangle given as A, B, C, A is stored as three points, while A, B, A keeps all three.
    if (type == KRecordTypePolygon && n > 3 && contour.PointAt(n - 1) == contour.PointAt(0))
        n--;
    return n;
}

} // namespace

CString RecordAttributeText(const COutputFile& file, const TObjectRecordInput& object)
{
    // A code list is written coded once the table has been coded (string compression),
    // else as plain text: without compression each record carries its own strings.
    CString text;
    if (object.hasCodeList)
        text = file.StringTable()->CodeListToText(object.codeList, false);
    else
        text = object.attributeText;

    if (file.StoreCentres() && object.type == KRecordTypePolygon)
    {
        const size_t n = text.Length();
        size_t insertAt = n;
        // Searches backwards for the last NUL followed by '=', an entry with an empty key, and
        // puts the centre in front of it. In "Lake", NUL, "=ab" the match is at index 4, so the
        // centre goes between the label and that entry. The length check keeps n - 2 from wrapping
        // below zero; without a match the centre goes at the end.
        if (n >= 3)
            for (size_t i = n - 2; i-- > 0;)
                if (text[i] == 0 && text[i + 1] == '=')
                {
                    insertAt = i;
                    break;
                }
        const TPoint centre = object.path->CentroidPoint();
        CString attribute;
        attribute.Append(char16_t(0));
        attribute.Append(CString(fmt::format("_c={},{}", centre.x, centre.y)));
        // Replacing an empty range inserts without removing anything.
        text.Replace(insertAt, insertAt, attribute);
    }
    return text;
}

// Decides both the flag and whether the text is written at all. The centre is not considered here,
// so a polygon without attributes of its own gets no text and no centre.
bool HasAttributeText(const TObjectRecordInput& object)
{
    // Element 0 is the number of codes, so a null list and an empty one both count as no text.
    if (object.hasCodeList)
        return object.codeList && object.codeList[0] != 0;
    return !object.attributeText.IsEmpty();
}

int RecordCountWidth(size_t totalPoints, size_t contourCount)
{
    // One width serves the count field and the contour ends. The last end equals the total number
    // of points, so the total has to fit: two contours of 100 and 200 points end at 100 and 300
    // and need 2 bytes.
    if (totalPoints > 65535 || contourCount > 65535)
        return 4;
    if (totalPoints > 255 || contourCount > 255)
        return 2;
    return 1;
}

void WriteObjectRecord(COutputFile& file, const TObjectRecordInput& object)
{
    const int32_t type = object.type;
    if (type < KRecordTypePoint || type > KRecordTypeArray)
        Logger.Error(TResult(KErrorGeneral),
                     "attempt to write a map object of an unknown type (not point, line, polygon or array)");
    const MPath& path = *object.path;
    const size_t contourCount = path.ContourCount();

    // Points per contour as written, and whether all differences fit 16 bits. Nearly every
    // object has a contour or a few: their counts need no allocation (an allocation a record
    // was an eighth of the instructions of writing a route table's arc records).
    constexpr size_t KInlineContours = 8;
    // Left uninitialised: the loop below fills each entry that is read later.
    std::array<size_t, KInlineContours> inlineCounts;
    std::vector<size_t> moreCounts;
    if (contourCount > KInlineContours)
        moreCounts.resize(contourCount);
    size_t* const counts = contourCount > KInlineContours ? moreCounts.data() : inlineCounts.data();
    size_t totalPoints = 0;
    // One difference out of range clears this for the whole record, since a single flag covers all
    // its points.
    bool deltas = true;
    bool havePrevious = false;
    TPoint previous;
    for (size_t i = 0; i < contourCount; i++)
    {
        const TContour contour = path.ContourAt(i);
        const size_t n = type == KRecordTypeArray ? contour.PointCount() : WrittenPointCount(contour, type);
        counts[i] = n;
        totalPoints += n;
        if (n == 0)
            Logger.Warning("a map object has a contour with no points");
        // An array's record holds no outline coordinates, so there are no differences to test.
        if (type == KRecordTypeArray)
            continue;
        for (size_t j = 0; j < n && deltas; j++)
        {
            const TPoint p = contour.XY(j);
            if (havePrevious)
            {
                // Taken in 64 bits, because the difference of two 32-bit coordinates can overflow.
                // A step from x = 0 to x = 40000 exceeds 32767 and makes the record store full
                // coordinates.
                const int64_t dx = int64_t(p.x) - previous.x;
                const int64_t dy = int64_t(p.y) - previous.y;
                if (dx < -32768 || dx > 32767 || dy < -32768 || dy > 32767)
                    deltas = false;
            }
            // Carried over from one contour to the next, because the writing loop also takes the
            // first point of a contour as a difference from the last point of the one before.
            previous = p;
            havePrevious = true;
        }
    }
    // Arrays always carry the flag; a single point has no differences and goes without it.
    if (type == KRecordTypeArray)
        deltas = true;
    else if (totalPoints < 2)
        deltas = false;
    // A point record without points would carry both corners while its flags announce one.
    if (type == KRecordTypePoint && totalPoints == 0)
        throw TResult(KErrorInvalidArgument);

    const bool singlePoint = type == KRecordTypePoint && totalPoints == 1;
    // A point object counts its points here, a line or polygon its contours.
    const bool countField = (type == KRecordTypePoint && totalPoints > 1) ||
                            ((type == KRecordTypeLine || type == KRecordTypePolygon) && contourCount > 1);
    const int width = RecordCountWidth(totalPoints, contourCount);
    const bool hasText = HasAttributeText(object);
    // A code list means nothing without the table it indexes.
    if (hasText && object.hasCodeList && !file.StringTable())
        throw TResult(KErrorInvalidArgument);

    uint8_t flags = uint8_t(type);
    if (deltas)
        flags |= KRecordDeltas;
    if (object.integerAttribute != 0)
        flags |= KRecordIntegerAttribute;
    if (hasText)
        flags |= KRecordAttributeText;
    if (countField)
        flags |= KRecordCountField;
    // The two size flags add up: 70,000 points set this one and the next.
    if (totalPoints > 255)
        flags |= KRecordOver255Points;
    if (totalPoints > 65535)
        flags |= KRecordOver65535Points;

    const int64_t start = file.Position();
    // Holds the place of the length, which is known only at the end.
    file.WriteUint32(0);
    file.WriteUint8(flags);
    if (singlePoint)
    {
        TPoint p;
        // Contours without points may come first, so the single point is looked for.
        for (size_t i = 0; i < contourCount; i++)
            if (counts[i])
            {
                p = path.ContourAt(i).XY(0);
                break;
            }
        file.WriteUint32(uint32_t(p.x));
        file.WriteUint32(uint32_t(p.y));
    }
    else
    {
        const TRect bounds = path.Bounds();
        file.WriteUint32(uint32_t(bounds.minX));
        file.WriteUint32(uint32_t(bounds.minY));
        file.WriteUint32(uint32_t(bounds.maxX));
        file.WriteUint32(uint32_t(bounds.maxY));
    }
    // The condition must match the one that set the flag, or a reader would take the following
    // bytes for the wrong field.
    if (object.integerAttribute != 0)
        file.WriteUint32(object.integerAttribute);
    if (hasText)
        file.WriteString(RecordAttributeText(file, object));

    if (countField)
        file.WriteUint(uint32_t(type == KRecordTypePoint ? totalPoints : contourCount), width);
    if (type == KRecordTypeLine || type == KRecordTypePolygon)
    {
        // Contours of 3, 4 and 2 points are stored as 3, 7 and 9, so each contour begins where the
        // previous one ends.
        size_t end = 0;
        for (size_t i = 0; i < contourCount; i++)
        {
            end += counts[i];
            file.WriteUint(uint32_t(end), width);
        }
    }

    if (type == KRecordTypeArray)
    {
        if (object.writeArrayBody)
            object.writeArrayBody(file);
    }
    else if (!singlePoint)
    {
        // Not reset for each contour: with differences, only the first point of the whole record
        // is written in full.
        bool first = true;
        TPoint last;
        for (size_t i = 0; i < contourCount; i++)
        {
            const TContour contour = path.ContourAt(i);
            // Uses the counts of the first pass, which leave out a polygon's repeated closing
            // point.
            for (size_t j = 0; j < counts[i]; j++)
            {
                const TPoint p = contour.XY(j);
                if (first || !deltas)
                {
                    file.WriteUint32(uint32_t(p.x));
                    file.WriteUint32(uint32_t(p.y));
                    first = false;
                }
                else
                {
                    // Keeps the low 16 bits in two's complement: a step of -3 is written as
                    // 0xFFFD. The first pass has made sure that no step loses bits this way.
                    file.WriteUint16(uint32_t(p.x - last.x) & 0xFFFF);
                    file.WriteUint16(uint32_t(p.y - last.y) & 0xFFFF);
                }
                last = p;
            }
        }
    }

    const int64_t end = file.Position();
    if (!file.Failed())
    {
        // The length counts its own four bytes, so a single point without attributes gives 4 + 1 +
        // 8 = 13. Seeking back to the end lets the next record follow on.
        file.Seek(start);
        file.WriteUint32(uint32_t(end - start));
        file.Seek(end);
    }
    if (file.Failed())
        Logger.Error("failed to write map object");
}

size_t IntegerAttributeOffset(const TObjectRecordInput& object)
{
    size_t totalPoints = 0;
    // Only one point or more than one matters, so counting stops at two.
    if (object.type == KRecordTypePoint)
        for (size_t i = 0; i < object.path->ContourCount() && totalPoints < 2; i++)
            totalPoints += WrittenPointCount(object.path->ContourAt(i), object.type);
    // The size (4 bytes) and the flags (1), then one point (8) or the corners (16).
    return object.type == KRecordTypePoint && totalPoints == 1 ? 13 : 21;
}

// Repeats the checks of WriteObjectRecord that log or throw, so a new one there needs its
// counterpart here. Arrays are refused outright, and a failure of the stream itself cannot be
// foreseen.
bool RecordWritesQuietly(const TObjectRecordInput& object, const COutputFile& file)
{
    if (object.type < KRecordTypePoint || object.type >= KRecordTypeArray || !object.path)
        return false;
    const size_t contourCount = object.path->ContourCount();
    for (size_t i = 0; i < contourCount; i++)
        if (object.path->ContourAt(i).PointCount() == 0)
            return false;
    // The loop has already refused empty contours, so a point object can lack points only by
    // having no contours.
    if (object.type == KRecordTypePoint && contourCount == 0)
        return false;
    if (HasAttributeText(object) && object.hasCodeList && !file.StringTable())
        return false;
    return true;
}

size_t EstimateObjectRecordSize(const TObjectRecordInput& object)
{
    // The length and the flags take 5 bytes, the integer attribute 4 more.
    size_t size = object.integerAttribute != 0 ? 9 : 5;
    // Codes are counted at a flat 16 bytes each, without looking up their strings.
    if (object.hasCodeList)
        size += object.codeList ? 16 * size_t(object.codeList[0]) : 0;
    else if (!object.attributeText.IsEmpty())
        size += object.attributeText.Length() + 1;
    if (object.type == KRecordTypeArray)
        return size + object.arrayDataBytes + 36;
    if (object.type > KRecordTypeArray || object.type < 0)
        return size;
    size_t c = 0;
    for (size_t i = 0; i < object.path->ContourCount(); i++)
        c += object.path->ContourAt(i).PointCount();
    // A polygon of 300 points without attributes comes to 5 + 2 + 2 + 600 = 609. This is a rough
    // measure, not the real length: a bare point gives 10 here, while its record takes 13 bytes.
    return size + 2 + (c > 65535 ? 4 : c > 255 ? 2 : 1) + 2 * c;
}

// The input points into the object instead of copying its geometry or code list, so the object
// must outlive it and stay unchanged until the record is written.
TObjectRecordInput ObjectRecordInput(const CMapObject& object)
{
    TObjectRecordInput input;
    input.type = object.Type();
    input.integerAttribute = object.IntegerAttribute();
    input.path = &object;
    // The code-list accessor is not const, but only reads the object's pointer here.
    TCodeList** codeList = const_cast<CMapObject&>(object).CodeList();
    input.hasCodeList = codeList != nullptr;
    input.codeList = codeList ? *codeList : nullptr;
    input.attributeText = object.StringAttributes();
    // The cast gives null for an array of another class, which leaves the body writer empty.
    if (const CArrayMapObject* array = object.Type() == KRecordTypeArray ? dynamic_cast<const CArrayMapObject*>(&object)
                                                                         : nullptr)
    {
        input.arrayDataBytes = array->CurrentLevel().data.size();
        // The writer asks for the current level only when it runs, so the level must not change
        // after its size was taken above.
        input.writeArrayBody = [array](COutputFile& file) { WriteArrayBody(file, *array); };
    }
    return input;
}

void WriteArrayBody(COutputFile& file, const CArrayMapObject& array)
{
    const TArrayData& level = array.CurrentLevel();
    const bool palette = level.format == KArrayFormatPalette || level.format == KArrayFormatCompressedPalette;
    file.WriteUint32(level.format);
    // The palette number counts as part of the body: 1000 data bytes are announced as 1004 in a
    // palette format.
    file.WriteUint32(uint32_t(level.data.size() + (palette ? 4 : 0)));
    file.WriteUint32(uint32_t(array.CellBytes()));
    file.WriteUint32(uint32_t(level.width));
    file.WriteUint32(uint32_t(level.height));
    if (palette)
        file.WriteUint32(uint32_t(array.Palette()));
    file.WriteBytes(level.data.data(), level.data.size());
}

void WriteObjectRecord(COutputFile& file, const CMapObject& object)
{
    const TObjectRecordInput input = ObjectRecordInput(object);
    // An array this compiler did not make has no body it can write.
    if (object.Type() == KRecordTypeArray && !input.writeArrayBody)
        throw TResult(KErrorUnimplemented);
    // The check above comes first because the general writer would leave out a missing array body
    // without an error.
    WriteObjectRecord(file, input);
}

size_t EstimateObjectRecordSize(const CMapObject& object)
{
    return EstimateObjectRecordSize(ObjectRecordInput(object));
}

} // namespace Galdrimon
