#include "import/ImportRulesXml.h"

namespace Galdrimon::ImportRules
{

void LoadImportRules(TResult& result, CRuleSet& ruleSet, MInputStream&)
{
    // The rules-document reader is not part of this build yet.
    ruleSet.Clear();
    result = KErrorUnimplemented;
}

} // namespace Galdrimon::ImportRules
