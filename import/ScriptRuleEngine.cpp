#include "import/ScriptRuleEngine.h"

#include "base/Result.h"

namespace Galdrimon
{
namespace ImportRules
{

CScriptRuleEngine::CScriptRuleEngine() = default;
CScriptRuleEngine::~CScriptRuleEngine() = default;

void CScriptRuleEngine::Run(TRuleContext&, const std::string&)
{
    throw TResult(KErrorUnimplemented);
}

} // namespace ImportRules
} // namespace Galdrimon
