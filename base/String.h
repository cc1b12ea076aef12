// UTF-16 text: the abstract string MString and its four implementations.
//
// All text inside the system is UTF-16 held in an MString: a length plus six virtual
// operations (Text, IsWritable, MaxLength, WritableText, SetLength and the destructor).
// Every other operation is written once on MString in terms of those six, and every edit
// leads to the one core Replace.
//
//   CString          owning and growable: up to 32 units inline, beyond that a heap buffer
//                    whose capacity is the smallest power of two at least the length.
//   TText            read-only, non-owning view of someone else's units. A view is valid
//                    only as long as the text it points into is unchanged (not edited,
//                    moved or destroyed); views returned by First, Last, Attribute and the
//                    tokenizer follow the same rule.
//   TTextBuffer<N>   fixed capacity of N units inline; text that does not fit is cut
//                    without a report.
//   TWritableText    writable view over a caller's buffer of a given maximum length.
//
// Editing operations on a string that is not writable (a TText) silently do nothing. The
// only exception thrown by this file is std::bad_alloc when CString cannot allocate (its
// SetLength then leaves the string unchanged). A string is not safe for concurrent use
// while it is edited; reading one from several threads is safe.
#pragma once

#include "base/NumberParsing.h"
#include "base/Result.h"
#include "base/StringConversion.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Galdrimon
{

class TText;
class CString;

// Where an attribute lies in an attribute string (see FindAttribute): positions in units.
// An absent key has all three equal.
struct TAttributePosition
{
    size_t keyStart = 0;
    size_t valueStart = 0;
    size_t entryEnd = 0;
    bool operator==(const TAttributePosition&) const = default;
};

class MString
{
public:
    virtual ~MString() = default;

    // Pointer to the first unit (read-only). May be null for an empty view.
    virtual const char16_t* Text() const = 0;
    // Whether the text can be changed.
    virtual bool IsWritable() const = 0;
    // The largest length the string can hold at present.
    virtual size_t MaxLength() const = 0;
    // Pointer to the first unit for writing, or null when not writable.
    virtual char16_t* WritableText() = 0;
    // Sets the length, cut to MaxLength; units beyond the old length have unspecified
    // contents until written. Does nothing when not writable.
    virtual void SetLength(size_t n) = 0;

    size_t Length() const { return m_length; }
    bool IsEmpty() const { return m_length == 0; }
    // Unit i; i must be below Length().
    char16_t operator[](size_t i) const { return Text()[i]; }

    // Editing. All of these do nothing at all on a string that is not writable; on a
    // fixed-capacity string they cut what does not fit.
    void Set(const MString& other);
    void Set(const char16_t* units, size_t n = KZeroTerminated);
    void SetUtf8(const char* bytes, size_t n = KZeroTerminated);
    void SetUtf8(const std::string& utf8) { SetUtf8(utf8.data(), utf8.size()); }
    void Clear() { SetLength(0); }
    void Append(const MString& other);
    void Append(char16_t unit);
    void Append(const char16_t* units, size_t n = KZeroTerminated);
    // Appends UTF-8 text. The std::string form empties its argument afterwards.
    void AppendUtf8(std::string& utf8);
    void AppendUtf8(const char* bytes, size_t n = KZeroTerminated);

    // The core edit: replaces the units [start, end) by n units (n = -1: zero-terminated).
    // start is clamped to the length and end into [start, length]. When the result would
    // exceed MaxLength, the whole tail is kept and only as many of the new units as fit are
    // inserted.
    void Replace(size_t start, size_t end, const char16_t* units, size_t n = KZeroTerminated);
    void Replace(size_t start, size_t end, const MString& text);
    // Replaces by 8-bit text: code page 0 is UTF-8; 1251, 1252 and 1256 go through their
    // tables; any other code page leaves the string unchanged.
    void Replace(size_t start, size_t end, const char* bytes, size_t n, int codePage);
    // The same for the code pages 1251, 1252 and 1256 only.
    void ReplaceFromCodePage(size_t start, size_t end, const char* bytes, size_t n, int codePage);
    // Replaces by at most maxCodePoints code points from an iterator (-1: until its end).
    // Code points above 0x10FFFF become U+FFFF. Returns 0 when the iterator ends (3) or the
    // count is used up; any other result of the iterator is returned at once, the code
    // points read since the last write being dropped.
    TResult Replace(size_t start, size_t end, MIter<int>& iter, size_t maxCodePoints = size_t(-1));

    // When the text begins (ends) with s, unit for unit, removes those units.
    void DeletePrefix(const MString& s);
    void DeleteSuffix(const MString& s);
    // Removes white space (units 9, 10, 13, 32) around the content, keeping markers (units
    // 0xF000 to 0xF200) in place: the result is the markers before the first content
    // unit, the content unchanged, then the markers after the last content unit.
    void Trim();

    // Views of the first or last min(n, length) units.
    TText First(size_t n) const;
    TText Last(size_t n) const;

    // UTF-8 form of the text (lone surrogates as three-byte sequences).
    std::string ToUtf8() const;
    std::u16string ToUtf16String() const;
    // View of the units, valid while the text is unchanged (for hashing, maps and the
    // standard algorithms).
    std::u16string_view View() const { return m_length ? std::u16string_view(Text(), m_length) : std::u16string_view(); }

    // Equal when the lengths and all units are equal.
    bool operator==(const MString& other) const;

    // Number at the start of the text (see NumberParsing.h). consumed may be null.
    int32_t ToInt32(int radix = 10, size_t* consumed = nullptr) const;
    int64_t ToInt64(int radix = 10, size_t* consumed = nullptr) const;
    uint32_t ToUint32(int radix = 10, size_t* consumed = nullptr) const;
    double ToDouble(size_t* consumed = nullptr) const;
    // Sum of lengths with units, in metres: items of a number and an optional unit ("m",
    // "km", "mi", "nmi", "\"" or "in", "'" or "ft"; none means metres), as in "1km500m" or
    // "5ft3in". Parsing ends at the first item it cannot read; consumed receives the
    // position after the last unit read.
    double ToMetres(size_t* consumed = nullptr) const;

    // Attribute strings: the label, then for each attribute a NUL, the key, '=' and the
    // value. The empty key stands for the label. See AttributeString.h.
    TAttributePosition FindAttribute(const MString& key) const;
    TText Attribute(const MString& key) const;
    TText Attribute(const char* utf8Key) const;
    bool NextAttribute(size_t& position, TText& key, TText& value) const;
    void SetAttribute(const MString& key, const MString& value);
    void SetAttribute(const char* utf8Key, const MString& value);
    void SetAttribute(const char* utf8Key, const char* utf8Value);

protected:
    MString() = default;
    MString(const MString&) = default;
    MString& operator=(const MString&) = default;
    explicit MString(size_t length) : m_length(length) {}

    size_t m_length = 0;
};

// Read-only, non-owning view of UTF-16 units. The units must stay unchanged while the view
// is used. Editing a TText does nothing.
class TText : public MString
{
public:
    TText() = default;
    // View of n units (n = -1: zero-terminated).
    TText(const char16_t* units, size_t n = KZeroTerminated);
    // View of the whole of another string's current text.
    TText(const MString& s) : MString(s.Length()), m_text(s.Text()) {}
    TText(const TText&) = default;
    TText(const std::u16string& s) : MString(s.size()), m_text(s.data()) {}
    TText& operator=(const TText&) = default;

    const char16_t* Text() const override { return m_text; }
    bool IsWritable() const override { return false; }
    size_t MaxLength() const override { return 0; }
    char16_t* WritableText() override { return nullptr; }
    void SetLength(size_t) override {}

private:
    const char16_t* m_text = nullptr;
};

// The owning, growable string: 32 units inline; beyond that a heap buffer whose capacity is
// the smallest power of two at least the length. It moves back inline when it shrinks to 32
// units or fewer. Copies are deep.
class CString : public MString
{
public:
    static constexpr size_t KInlineCapacity = 32;

    CString() = default;
    CString(const CString& other);
    CString(const MString& other);
    // From UTF-8 (n = -1: zero-terminated).
    CString(const std::string& utf8);
    CString(const char* utf8, size_t n = KZeroTerminated);
    // From UTF-16 units (n = -1: zero-terminated).
    CString(const char16_t* units, size_t n = KZeroTerminated);
    CString(const std::u16string& units) : CString(units.data(), units.size()) {}
    // From wide characters (n = -1: zero-terminated). A 16-bit wchar_t is a UTF-16 unit; a
    // 32-bit wchar_t is a code point, written as a surrogate pair above 0xFFFF.
    CString(const wchar_t* text, size_t n = KZeroTerminated);
    // Takes over the heap buffer, or copies the inline units; the source is left empty.
    CString(CString&& other) noexcept;
    CString& operator=(const CString& other);
    CString& operator=(const MString& other);
    CString& operator=(CString&& other) noexcept;
    ~CString() override;

    const char16_t* Text() const override { return m_text; }
    bool IsWritable() const override { return true; }
    size_t MaxLength() const override { return m_capacity; }
    char16_t* WritableText() override { return m_text; }
    void SetLength(size_t n) override;

    size_t Capacity() const { return m_capacity; }
    bool IsInline() const { return m_text == m_inline; }

private:
    void MoveFrom(CString& other) noexcept;

    char16_t m_inline[KInlineCapacity];
    char16_t* m_text = m_inline;
    size_t m_capacity = KInlineCapacity;
};

// A string with a fixed inline buffer of N units. Text that does not fit is cut.
template <size_t N>
class TTextBuffer : public MString
{
public:
    TTextBuffer() = default;
    TTextBuffer(const MString& other) { Set(other); }
    TTextBuffer(const TTextBuffer& other) : MString() { Set(other); }
    TTextBuffer(const char16_t* units, size_t n = KZeroTerminated) { Set(units, n); }
    TTextBuffer(const char* utf8, size_t n = KZeroTerminated) { SetUtf8(utf8, n); }
    TTextBuffer& operator=(const TTextBuffer& other)
    {
        if (this != &other)
            Set(other);
        return *this;
    }
    TTextBuffer& operator=(const MString& other)
    {
        if (this != &other)
            Set(other);
        return *this;
    }

    const char16_t* Text() const override { return m_buffer; }
    bool IsWritable() const override { return true; }
    size_t MaxLength() const override { return N; }
    char16_t* WritableText() override { return m_buffer; }
    void SetLength(size_t n) override { m_length = n < N ? n : N; }

private:
    char16_t m_buffer[N];
};

// A writable view over a caller's buffer of maxLength units, holding length units at the
// start. The buffer must outlive the view; text that does not fit is cut.
class TWritableText : public MString
{
public:
    TWritableText(char16_t* buffer, size_t maxLength, size_t length = 0)
        : MString(length < maxLength ? length : maxLength), m_text(buffer), m_maxLength(maxLength)
    {
    }

    const char16_t* Text() const override { return m_text; }
    bool IsWritable() const override { return true; }
    size_t MaxLength() const override { return m_maxLength; }
    char16_t* WritableText() override { return m_text; }
    void SetLength(size_t n) override { m_length = n < m_maxLength ? n : m_maxLength; }

private:
    char16_t* m_text;
    size_t m_maxLength;
};

// UTF-8 form of UTF-16 units (n = -1: zero-terminated), as MString::ToUtf8.
std::string Utf16ToUtf8(const char16_t* units, size_t n = KZeroTerminated);

} // namespace Galdrimon
