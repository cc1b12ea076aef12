#include "import/StandardImportRules.h"

namespace Galdrimon::ImportRules
{

void LoadStandardImportRules(std::unique_ptr<CRuleSet>& ruleSet, TResult& result, int, int)
{
    ruleSet = std::make_unique<CRuleSet>();
    result = KErrorNone;
}

bool WriteImportRulesText(const CRuleSet& ruleSet, std::FILE* out)
{
    const std::string& text = ruleSet.rulesText;
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fputc('\n', out) != EOF;
}

} // namespace Galdrimon::ImportRules
