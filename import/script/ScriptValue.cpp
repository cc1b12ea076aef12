/*
 * Charges the buffers of script values to the budget current on the thread and refunds them on
 * release. A TScriptBudgetScope sets the thread-local pointer, Allocate stores that pointer and
 * the size in a header before the block, and Free reads the header, so a buffer may be freed after
 * its scope has ended. Scopes must end in the reverse order of their start, since each puts back
 * the pointer it found.
 */
#include "import/script/ScriptValue.h"

#include <cstdio>
#include <cstdlib>

namespace Galdrimon
{
namespace Script
{

namespace
{

thread_local TScriptBudget* CurrentBudget = nullptr;

// Each block starts with a header naming the budget it was charged to and its size, so
// that it is refunded to the right budget wherever it is freed.
struct alignas(std::max_align_t) TBlockHeader
{
    TScriptBudget* budget;
    size_t bytes;
};

} // namespace

TScriptBudgetScope::TScriptBudgetScope(TScriptBudget* budget) : m_previous(CurrentBudget) { CurrentBudget = budget; }

TScriptBudgetScope::~TScriptBudgetScope() { CurrentBudget = m_previous; }

namespace ScriptDetail
{

void* Allocate(size_t bytes)
{
    TScriptBudget* budget = CurrentBudget;
    // Testing bytes against the limit first keeps the subtraction from wrapping. With limit 100
    // and used 80, 20 bytes pass and 21 throw.
    if (budget && (bytes > budget->limit || budget->used > budget->limit - bytes))
        throw TScriptMemoryExceeded();
    void* memory = std::malloc(sizeof(TBlockHeader) + bytes);
    if (!memory)
        throw std::bad_alloc();
    auto* header = static_cast<TBlockHeader*>(memory);
    header->budget = budget;
    header->bytes = bytes;
    if (budget)
        budget->used += bytes;
    // The header's alignment makes its size a multiple of it, so the block behind it suits any
    // ordinary type.
    return header + 1;
}

void Free(void* block) noexcept
{
    if (!block)
        return;
    auto* header = static_cast<TBlockHeader*>(block) - 1;
    if (TScriptBudget* budget = header->budget)
    {
        budget->used -= header->bytes;
        if (budget->orphaned && budget->used == 0)
            delete budget;
    }
    std::free(header);
}

} // namespace ScriptDetail

const char* KindName(TKind kind)
{
    switch (kind)
    {
    case TKind::Undefined: return "undefined";
    case TKind::Bool: return "bool";
    case TKind::Int: return "int";
    case TKind::Real: return "double";
    case TKind::String: return "string";
    case TKind::Vector: return "vector";
    case TKind::Map: return "map";
    }
    return "?";
}

std::string NumberText(const TValue& number)
{
    char buffer[40];
    if (number.Kind() == TKind::Int)
        std::snprintf(buffer, sizeof(buffer), "%lld", (long long)number.AsInt());
    else
        std::snprintf(buffer, sizeof(buffer), "%.10g", number.AsReal());
    return buffer;
}

} // namespace Script
} // namespace Galdrimon
