#include "import/ScriptRuleEngine.h"

#include "base/Logger.h"
#include "base/Result.h"

namespace Galdrimon
{
namespace ImportRules
{

CScriptRuleEngine::CScriptRuleEngine() = default;
CScriptRuleEngine::~CScriptRuleEngine() = default;

void CScriptRuleEngine::Run(TRuleContext&, const std::string&)
{
    if (!m_reported)
    {
        m_reported = true;
        Logger.Warning(KErrorUnimplemented, "script import rules cannot be run: this build has no script interpreter");
    }
    throw TResult(KErrorUnimplemented);
}

} // namespace ImportRules
} // namespace Galdrimon
