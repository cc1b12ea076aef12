#include "import/ImportRules.h"

namespace Galdrimon::ImportRules
{

const CRuleArrayForFile* CRuleSet::FindRulesForFile(const MString&) const
{
    return nullptr;
}

uint32_t LoadStandardImportRules(CRuleSet& set, uint16_t, uint16_t)
{
    set.m_rulesText.clear();
    set.m_fileRules.clear();
    return KErrorNone;
}

uint32_t LoadImportRules(CRuleSet&, MInputStream&)
{
    // The rules-document reader is not part of this build yet.
    return KErrorUnimplemented;
}

} // namespace Galdrimon::ImportRules
