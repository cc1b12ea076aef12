// Reading import-rules documents.
#pragma once

#include "base/Result.h"
#include "import/ImportRules.h"

namespace Galdrimon
{

class MInputStream;

namespace ImportRules
{

// Empties the set and fills it from a rules document read from the stream. result receives
// 0, the XML code of a syntax error, 10 for malformed rules, or the code of a failed read;
// 7 while rules documents cannot be read by this build.
void LoadImportRules(TResult& result, CRuleSet& ruleSet, MInputStream& stream);

} // namespace ImportRules
} // namespace Galdrimon
