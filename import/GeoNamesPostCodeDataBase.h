// CGeoNamesPostCodeDataBase: the map database that a postal-code text file becomes. The file
// holds one postcode a line, tab-separated: country code, postcode, place name, three pairs
// of administrative name and code, latitude, longitude and accuracy. Every line inside the
// requested extent becomes a CPointObjectInput on which the file's import rules run; each
// committed output becomes a one-point object of the output's layer. Everything is read in
// the constructor; afterwards the database only answers layer queries.
//
// Objects are in longitude and latitude of 2^-21 degree (point format 7).
#pragma once

#include "base/InputStream.h"
#include "import/ImportRules.h"
#include "import/ObjectInput.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MapObject.h"

#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CProjection;

namespace ImportRules
{

// The object input of one postcode line: its attributes only; it has no size.
class CPointObjectInput : public CObjectInput
{
public:
    double Size() override { return 0; }
};

} // namespace ImportRules

// The GB ward naming: for a British line ("GB") whose place name ends with " Ward", the
// place name followed by ", " and the community name without a leading "City of" and
// without the endings " (B)", " City", " County", " District" and " London Boro" (each
// removed in turn when the text ends with it). Any other place name is returned unchanged.
std::string PostCodePlaceName(std::string_view countryCode, std::string_view placeName,
                              std::string_view communityName);

class CGeoNamesPostCodeDataBase : public CMapDataBase
{
public:
    // Reads every line of the stream (see the top of this file). requestedExtent, in 2^-21
    // degree: points left of or below it, or at or beyond its maximum x or y, are dropped.
    // Lines without a readable latitude and longitude are left out with one warning that
    // gives their count and the stream's name. The rules must outlive the construction.
    // Throws the stream's codes.
    CGeoNamesPostCodeDataBase(MInputStream& stream, ImportRules::CRuleArrayForFile& rules,
                              const TRect& requestedExtent);

    std::unique_ptr<CMapDataContext> NewContext() override;
    void SetMultiplePasses(bool keep) override { m_keepObjects = keep; }
    bool MultiplePasses() override { return m_keepObjects; }

    const std::vector<std::unique_ptr<CMapObject>>& Objects() const { return m_objects; }

    // Drops every object that the projection cannot hold (converting its point throws) and
    // returns their postcodes ("pco", else the position in degrees), in file order. The
    // extent is made anew from the objects kept.
    std::vector<std::string> DropUnprojectable(const CProjection& projection);

private:
    friend class CGeoNamesPostCodeContext;

    void ReadLine(std::string_view line, const TRect& requestedExtent);

    ImportRules::CRuleArrayForFile* m_rules;
    std::vector<std::unique_ptr<CMapObject>> m_objects;
    bool m_keepObjects = false;
    ImportRules::CPointObjectInput m_input;
    ImportRules::TOutputList m_outputs;
    // Lines left out because their latitude or longitude is missing or no number.
    uint64_t m_malformedLines = 0;
};

class CGeoNamesPostCodeContext : public CMapDataContext
{
public:
    explicit CGeoNamesPostCodeContext(CGeoNamesPostCodeDataBase& database) :
        m_database(&database), m_copy(database.MultiplePasses())
    {
    }

    bool StartQuery() override;
    std::unique_ptr<CMapObject> NextObject() override;

private:
    CGeoNamesPostCodeDataBase* m_database;
    TLayerName m_layer;
    TRect m_rect;
    size_t m_next = 0;
    bool m_active = false;
    bool m_copy;
};

// Databases are made only by CreateGeoNamesPostCodeDataBase: opening a stream throws 7.
class CGeoNamesPostCodeAccessor : public CMapDataAccessor
{
public:
    std::unique_ptr<CMapDataBase> Open(CFileInputStream& stream) override;
};

// Opens the file with OpenFileInputStream and reads it into a new database. Throws the
// stream's codes (6 for a missing file).
std::unique_ptr<CGeoNamesPostCodeDataBase> CreateGeoNamesPostCodeDataBase(const std::string& fileName,
                                                                          ImportRules::CRuleArrayForFile& rules,
                                                                          const TRect& requestedExtent);

} // namespace Galdrimon
