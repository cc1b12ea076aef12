// CScriptRuleEngine: the engine that runs the script rules of one rule array. One engine
// serves all script rules of its array; it is created by the first script rule that runs
// and destroyed with the array.
//
// This build has no script interpreter yet: Run fails with TResult 7 (unimplemented), so a
// rules file holding a script is read and kept, and only an object that reaches the script
// fails.
#pragma once

#include <string>

namespace Galdrimon
{
namespace ImportRules
{

struct TRuleContext;

class CScriptRuleEngine
{
public:
    CScriptRuleEngine();
    ~CScriptRuleEngine();
    CScriptRuleEngine(const CScriptRuleEngine&) = delete;
    CScriptRuleEngine& operator=(const CScriptRuleEngine&) = delete;

    // Runs one script (UTF-8) on the context's current object. Throws TResult 7, after a
    // warning saying why on the first call.
    void Run(TRuleContext& context, const std::string& script);

private:
    bool m_reported = false;
};

} // namespace ImportRules
} // namespace Galdrimon
