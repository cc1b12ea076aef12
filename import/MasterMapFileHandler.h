// CMasterMapFileHandler: the reader of one MasterMap Highways GML file. Road links become
// TMasterMapRoadLink records of the database (name, reference, identifier, road word,
// points); vehicle, access and turn restrictions act on the links they name.
//
// Elements are matched by their qualified names (no namespace processing); unknown elements
// and attributes are ignored. Texts are compared whole, white space included. Malformed
// structure (nested road links, centre lines, line strings, position lists or restrictions;
// identifiers other than "osgb" and decimal digits, or 0; a position list whose
// srsDimension is not 2 or 3; coordinates or grade separations that are not numbers) throws
// 10, which the XML reader reports with the position. An unusable measure records its
// message (FatalMessage) and throws 46.
#pragma once

#include "base/SaxHandler.h"
#include "import/MasterMapDataBase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Galdrimon
{

// A member of a turn restriction.
struct TMasterMapLinkMember
{
    int64_t id = 0;
    // The member is travelled against the link's direction.
    bool opposite = false;
};

class CMasterMapFileHandler : public Sax::TDefaultHandler
{
public:
    explicit CMasterMapFileHandler(CMasterMapDataBase& database);

    void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                      const Sax::MAttributes& attributes) override;
    void EndElement(const TText& uri, const TText& localName, const TText& qualifiedName) override;
    void Characters(const TText& text) override;

    // The message of an error that stopped the parse (see the top of this file), or empty.
    const std::string& FatalMessage() const { return m_fatalMessage; }

private:
    enum TTextTarget
    {
        KTargetNone,
        KTargetBuffer,
        KTargetName,
        KTargetReference
    };

    void StartRoadLink(const Sax::MAttributes& attributes);
    void EndRoadLink();
    void AppendPositions();
    void EndTurnRestriction();
    void EndVehicleRestriction();
    void EndAccessRestriction();
    void EndMeasure();
    void StartText();
    [[noreturn]] void Fatal(const std::string& message);

    CMasterMapDataBase* m_database;
    TMasterMapRoadLink* m_link = nullptr;
    bool m_inRoadLink = false;
    bool m_inCentreline = false;
    bool m_inLineString = false;
    bool m_inPosList = false;
    bool m_inTurnRestriction = false;
    bool m_inVehicleRestriction = false;
    bool m_inAccessRestriction = false;
    std::u16string m_buffer;
    TTextTarget m_target = KTargetNone;

    int32_t m_routeHierarchy = 0;
    int32_t m_formOfWay = 0;
    // 0 both directions, 1 in direction, 2 in opposite direction; also the direction of the
    // current turn-restriction member.
    int32_t m_direction = 0;
    int32_t m_structure = 0;
    int32_t m_startGrade = 0;
    int32_t m_endGrade = 0;
    int32_t m_dimension = 2;

    int64_t m_restrictionId = 0;
    int64_t m_linkedId = 0;
    // 0 none, 1 "Mandatory Turn", 2 "No Turn", 3 "One Way".
    int32_t m_turnType = 0;
    std::vector<TMasterMapLinkMember> m_members;
    int32_t m_measureType = 0;
    double m_measure = 0;
    uint64_t m_accessBits = 0;
    // The smallest goods-vehicle weight named by the access restriction; 0 when none.
    double m_accessWeight = 0;
    std::string m_fatalMessage;
};

} // namespace Galdrimon
