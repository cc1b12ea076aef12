// fuzz-library: base
// Compiles and evaluates arbitrary expression texts (UTF-8): compilation and direct
// evaluation must end in a value or a result code, never a crash; a program that compiled
// must run to a value or to code 34 (division by zero).
#include "base/ExpressionEvaluator.h"
#include "base/ExpressionParser.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

using namespace Galdrimon;

// Every name is found: names of one letter as a number, others as their own text.
class TFuzzDictionary : public MVariableDictionary
{
public:
    bool FindPredefined(uint32_t index, TExpressionValue& value, std::span<const int32_t>) override
    {
        value = TExpressionValue(double(index));
        return true;
    }

    bool Find(const MString& name, TExpressionValue& value, std::span<const int32_t> indices) override
    {
        if (name.Length() == 1)
            value = TExpressionValue(double(indices.size()));
        else
            value = MakeTextValue(name);
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CString text(reinterpret_cast<const char*>(data), size);
    TFuzzDictionary dictionary;

    std::vector<TExpressionInstruction> program;
    uint32_t compiled = CatchResult([&] { CompileExpression(&dictionary, text, program); });
    if (compiled != 0 && compiled != KErrorCorrupt)
        std::abort();
    if (compiled == 0)
    {
        for (MVariableDictionary* d : {static_cast<MVariableDictionary*>(&dictionary), static_cast<MVariableDictionary*>(nullptr)})
        {
            double number = 0;
            CString result;
            bool truth = false;
            uint32_t ran = CatchResult([&] { EvaluateExpression(d, program, &number, &result, &truth); });
            if (ran != 0 && ran != KErrorDivideByZero)
                std::abort();
        }
    }

    double number = 0;
    CString result;
    uint32_t direct = CatchResult([&] { EvaluateConstantExpression(&dictionary, text, &number, &result); });
    if (direct != 0 && direct != KErrorCorrupt && direct != KErrorDivideByZero)
        std::abort();
    // Direct evaluation accepts the texts that compile (it may stop at a division by zero
    // before it reaches a syntax error).
    if ((direct == KErrorCorrupt && compiled != KErrorCorrupt) || (direct == 0 && compiled != 0))
        std::abort();
    return 0;
}
