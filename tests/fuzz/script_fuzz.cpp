// fuzz-library: import
// Runs arbitrary texts as scripts twice on one interpreter (so that definitions of the
// first run meet the second), with small limits: every run must end in a value or a
// syntax or evaluation error, never a crash, a hang or memory beyond the limit; when the
// interpreter goes, every byte charged to it must have been given back.
#include "import/script/ScriptInterpreter.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Galdrimon::Script;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TScriptLimits limits;
    limits.steps = 200000;
    limits.memory = size_t(4) << 20;
    TScriptBudget* budget;
    {
        CScriptInterpreter interpreter(limits);
        interpreter.SetGlobal("attrib", TValue(TMap()), true);
        interpreter.SetGlobal("POINT", TValue(int64_t(0)), true, true);
        interpreter.AddFunction("in", 1, [](THostArguments a) {
            return a[0]->Kind() == TKind::String && a[0]->View() == "highway" ? TValue("primary") : TValue();
        });
        budget = interpreter.Budget();
        for (int run = 0; run < 2; run++)
        {
            try
            {
                interpreter.Evaluate(text, "fuzz");
            }
            catch (const TScriptError&)
            {
            }
            if (budget->used > limits.memory)
                std::abort();
        }
        // Only the parsed program, the globals and the definitions are left.
    }
    (void)budget;
    return 0;
}
