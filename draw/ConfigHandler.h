// CConfigHandler: reads the engine's configuration XML, which adjusts the abbreviation
// dictionary:
//
//   <GaldrimonConfig>
//     <abbreviations clear="yes">
//       <abbrev long="Boulevard" short="Blvd" type="end"/>
//     </abbreviations>
//   </GaldrimonConfig>
//
// "clear" set to "yes" empties the dictionary (built-in entries included). An "abbrev" is
// added (title, upper and lower case) only when its short form is shorter than its long
// form; "type" "start" limits it to the first word of a name, "end" to the last, anything
// else allows any word. Names and keywords match exactly; other elements are ignored.
// A nested root, an "abbreviations" outside the root or inside another, and an end tag of
// either without its start throw 10; what was added before stays.
#pragma once

#include "base/SaxHandler.h"

namespace Galdrimon
{

class CEngine;

class CConfigHandler : public Sax::TDefaultHandler
{
public:
    explicit CConfigHandler(CEngine& engine) : m_engine(engine) {}

    void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                      const Sax::MAttributes& attributes) override;
    void EndElement(const TText& uri, const TText& localName, const TText& qualifiedName) override;

private:
    CEngine& m_engine;
    bool m_inRoot = false;
    bool m_inAbbreviations = false;
};

} // namespace Galdrimon
