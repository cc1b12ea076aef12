// The built-in import rules.
#pragma once

#include "base/Result.h"
#include "import/ImportRules.h"

#include <cstdio>
#include <memory>

namespace Galdrimon
{
namespace ImportRules
{

// Builds the standard rule set for an output format version. On failure result receives
// the code and ruleSet is left empty. The built-in rules document is not part of this
// build yet: the set has no rules and an empty text.
void LoadStandardImportRules(std::unique_ptr<CRuleSet>& ruleSet, TResult& result, int majorVersion,
                             int minorVersion);

// Writes a rule set's rules text followed by a line end (the `writerules` listing).
// Returns false when the stream reports a write error.
bool WriteImportRulesText(const CRuleSet& ruleSet, std::FILE* out);

} // namespace ImportRules
} // namespace Galdrimon
