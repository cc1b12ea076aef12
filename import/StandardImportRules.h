// The built-in import rules: one rules document carried as text, loaded as the standard
// rule set before any rules file of the command line. It has six file-type sections, in
// this order (the first matching pattern wins): "*.osm" (OpenStreetMap data), "Zlevels.shp"
// (z-level shapefiles), "*.shp" (other shapefiles), "DE.txt" (the German GeoNames postcode
// file), "*.txt" (other postcode files) and "ordnance_survey_mastermap" (MasterMap
// Highways data).
//
// In the OpenStreetMap section the access bits of roads (bits 17-31 of the road word, a set
// bit forbidding a user class) are bicycle 17, motorcycle 18, motorcar 19, hov 20, goods 21,
// hgv 22, bus 23, taxi 24, foot 25, agricultural 26, forestry 27, emergency 28, hazmat and
// weight or size limits 29, wheelchair 30, disabled 31; the key written for bit 25 is
// "tourist_bus" in the text and "foot" for map formats above 7.0.
#pragma once

#include "base/Result.h"
#include "import/ImportRules.h"

#include <cstdio>
#include <memory>
#include <string_view>

namespace Galdrimon
{
namespace ImportRules
{

// The built-in rules document (UTF-8) as stored, before the format-version substitution.
std::string_view StandardImportRulesText();

// Builds the standard rule set for an output format version: for versions above 7.0 every
// "tourist_bus" of the text becomes "foot". The set keeps the text it was built from as its
// rules text. On failure result receives the code and ruleSet is left empty.
void LoadStandardImportRules(std::unique_ptr<CRuleSet>& ruleSet, TResult& result, int majorVersion,
                             int minorVersion);

// Writes a rule set's rules text followed by a line end (the `writerules` listing).
// Returns false when the stream reports a write error.
bool WriteImportRulesText(const CRuleSet& ruleSet, std::FILE* out);

} // namespace ImportRules
} // namespace Galdrimon
