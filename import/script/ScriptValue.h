// The values of the script interpreter (ScriptInterpreter.h) and the memory budget that
// bounds what scripts may hold.
//
// A value is undefined, a boolean, a 64-bit integer, a double, a UTF-8 string, a vector of
// values or a map from strings to values (ordered by the bytes of the keys). Values are
// copied deeply; there are no references between them.
//
// Memory budget: every string, vector and map buffer of a value is allocated through
// TScriptAllocator, which charges the bytes to the budget that is current on the thread
// while an interpreter evaluates (TScriptBudgetScope) and refunds them when the buffer is
// freed, whenever that happens. A charge that would take the budget beyond its limit throws
// TScriptMemoryExceeded before anything is allocated. Buffers allocated while no budget is
// current (by the host, outside evaluation) are not charged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Galdrimon
{
namespace Script
{

// The bytes an interpreter's values hold. Owned by the interpreter; when the interpreter
// goes while values it charged still live elsewhere, the budget is orphaned and freed by
// the last refund. Not thread-safe: one interpreter, one thread.
struct TScriptBudget
{
    size_t limit = 0;
    size_t used = 0;
    bool orphaned = false;
};

// Thrown by the allocator when a charge would exceed the current budget's limit.
struct TScriptMemoryExceeded
{
};

// Makes a budget current on this thread for its lifetime (nesting restores the previous).
class TScriptBudgetScope
{
public:
    explicit TScriptBudgetScope(TScriptBudget* budget);
    ~TScriptBudgetScope();
    TScriptBudgetScope(const TScriptBudgetScope&) = delete;
    TScriptBudgetScope& operator=(const TScriptBudgetScope&) = delete;

private:
    TScriptBudget* m_previous;
};

namespace ScriptDetail
{
void* Allocate(size_t bytes);
void Free(void* block) noexcept;
} // namespace ScriptDetail

template <class T>
struct TScriptAllocator
{
    using value_type = T;
    TScriptAllocator() = default;
    template <class U>
    TScriptAllocator(const TScriptAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T) / 2)
            throw std::bad_array_new_length();
        return static_cast<T*>(ScriptDetail::Allocate(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) noexcept { ScriptDetail::Free(p); }
    template <class U>
    bool operator==(const TScriptAllocator<U>&) const noexcept
    {
        return true;
    }
};

struct TValue;
using TString = std::basic_string<char, std::char_traits<char>, TScriptAllocator<char>>;
using TVector = std::vector<TValue, TScriptAllocator<TValue>>;
using TMap = std::map<TString, TValue, std::less<>, TScriptAllocator<std::pair<const TString, TValue>>>;

enum class TKind : uint8_t
{
    Undefined,
    Bool,
    Int,
    Real,
    String,
    Vector,
    Map
};

struct TValue
{
    TValue() = default;
    TValue(bool b) : data(b) {}
    TValue(int64_t i) : data(i) {}
    TValue(int i) : data(int64_t(i)) {}
    TValue(double d) : data(d) {}
    TValue(std::string_view s) : data(TString(s.data(), s.size())) {}
    TValue(const char* s) : TValue(std::string_view(s)) {}
    TValue(TString s) : data(std::move(s)) {}
    TValue(TVector v) : data(std::move(v)) {}
    TValue(TMap m) : data(std::move(m)) {}

    TKind Kind() const { return TKind(data.index()); }
    bool IsUndefined() const { return data.index() == 0; }
    bool IsNumber() const { return Kind() == TKind::Int || Kind() == TKind::Real; }
    bool AsBool() const { return std::get<bool>(data); }
    int64_t AsInt() const { return std::get<int64_t>(data); }
    double AsReal() const { return std::get<double>(data); }
    // An integer or a double as a double.
    double AsNumber() const { return Kind() == TKind::Int ? double(AsInt()) : AsReal(); }
    const TString& AsString() const { return std::get<TString>(data); }
    TString& AsString() { return std::get<TString>(data); }
    const TVector& AsVector() const { return std::get<TVector>(data); }
    TVector& AsVector() { return std::get<TVector>(data); }
    const TMap& AsMap() const { return std::get<TMap>(data); }
    TMap& AsMap() { return std::get<TMap>(data); }
    std::string_view View() const { return std::string_view(AsString().data(), AsString().size()); }

    std::variant<std::monostate, bool, int64_t, double, TString, TVector, TMap> data;
};

// The name of a kind in messages: "undefined", "bool", "int", "double", "string",
// "vector", "map".
const char* KindName(TKind kind);

// A number in the form the C format "%.10g" gives (integers written in full).
std::string NumberText(const TValue& number);

} // namespace Script
} // namespace Galdrimon
