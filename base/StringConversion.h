// Code-point iterators and UTF-8 conversion.
//
// Text inside the system is UTF-16; these classes read code points out of UTF-8 bytes,
// UTF-16 units or arrays of 32-bit code points, and write code points back as UTF-8.
// Decoding is lenient and never fails: malformed UTF-8 decodes by fixed rules (see
// TUtf8ToUtf32::Next). Lone UTF-16 surrogates survive a round trip through UTF-8: they
// are written as three-byte sequences (U+D800 becomes ED A0 80) and decode back to the
// same unit, so texts that hold arbitrary 16-bit units can pass through UTF-8 files.
#pragma once

#include "base/Result.h"

#include <cstddef>
#include <cstdint>

namespace Galdrimon
{

// The length value that stands for "zero-terminated" wherever raw text is passed with a
// length (for UTF-8 bytes as for UTF-16 units): callers usually write -1.
constexpr size_t KZeroTerminated = size_t(-1);

// Reads a sequence of values one at a time. Next delivers the next value and returns 0,
// or returns KErrorEndOfData (3) when none is left. Back undoes the last Next: after a
// Next that hit the end it only clears the end mark, otherwise it moves back over one
// value (never before the start). Iterators are not deleted through this interface.
template <class T>
class MIter
{
public:
    virtual TResult Next(T& value) = 0;
    virtual void Back() = 0;

protected:
    ~MIter() = default;
};

// The length of raw text passed with a length that may be KZeroTerminated: then the
// units up to the terminating zero are counted. A null text is empty.
template <class Unit>
size_t TextLength(const Unit* text, size_t n)
{
    if (!text)
        return 0;
    if (n != KZeroTerminated)
        return n;
    size_t length = 0;
    while (text[length])
        length++;
    return length;
}

// What the plain code-point iterators share: the start, the current position, the end and
// the end mark (set when Next returns 3). The text is not copied and must outlive the
// iterator.
template <class Unit>
class TCodeUnitIter : public MIter<int>
{
public:
    // Offset in units of the next unit to be read.
    size_t Position() const { return size_t(m_pos - m_start); }

protected:
    TCodeUnitIter(const Unit* text, size_t n) : m_start(text), m_pos(text), m_end(text + TextLength(text, n)) {}

    // Whether the text is used up; sets the end mark when it is.
    bool AtEnd()
    {
        if (m_pos < m_end)
            return false;
        m_atEnd = true;
        return true;
    }
    // The first step of Back: clears the end mark when the last Next hit the end (and then
    // returns false), otherwise steps back one unit when not at the start.
    bool StepBack()
    {
        if (m_atEnd)
        {
            m_atEnd = false;
            return false;
        }
        if (m_pos == m_start)
            return false;
        m_pos--;
        return true;
    }

    const Unit* m_start;
    const Unit* m_pos;
    const Unit* m_end;
    bool m_atEnd = false;
};

// Code points from UTF-8 bytes (n = -1: zero-terminated).
//
// Decoding rules: a byte below 0x80 is one code point. Any other byte starts a sequence
// whose number of following bytes depends on the lead byte (0x80-0xDF: 1, 0xE0-0xEF: 2,
// 0xF0-0xF7: 3, 0xF8-0xFB: 4, 0xFC-0xFF: 5); each following byte adds its low six bits
// whatever its high bits are. Overlong forms and surrogate values are delivered as they
// decode. When the text ends inside a sequence, Next returns 3 and the partial code point
// is lost. Back steps back one byte, then over bytes 0x80 to 0xBF to the byte before them.
class TUtf8ToUtf32 : public TCodeUnitIter<uint8_t>
{
public:
    TUtf8ToUtf32(const char* bytes, size_t n = KZeroTerminated)
        : TCodeUnitIter(reinterpret_cast<const uint8_t*>(bytes), n)
    {
    }
    TResult Next(int& codePoint) override;
    void Back() override;
};

// Code points from UTF-16 units (n = -1: zero-terminated). A high surrogate followed by a
// low surrogate gives one supplementary code point; lone surrogates are delivered as they
// are.
class TUtf16ToUtf32 : public TCodeUnitIter<char16_t>
{
public:
    TUtf16ToUtf32(const char16_t* units, size_t n = KZeroTerminated) : TCodeUnitIter(units, n) {}
    TResult Next(int& codePoint) override;
    void Back() override;
};

// Code points from an array of 32-bit code points (n = -1: terminated by 0).
class TUtf32Iter : public TCodeUnitIter<int>
{
public:
    TUtf32Iter(const int* codePoints, size_t n = KZeroTerminated) : TCodeUnitIter(codePoints, n) {}
    TResult Next(int& codePoint) override;
    void Back() override;
};

// Decodes n bytes of UTF-8 into out, which must have room for n units, as
// TUtf8ToUtf16Buffer does; returns the number of units written. complete, when given, is
// set false for a malformed or cut sequence (and left alone otherwise).
size_t DecodeUtf8ToUtf16(const char* bytes, size_t n, char16_t* out, bool* complete = nullptr);

// UTF-8 text decoded to UTF-16 in one go, with the decoding rules of TUtf8ToUtf32, except
// that a sequence cut off by the end of the text is kept as one unit holding its partial
// value and Result() is then 3. Code points above 0x10FFFF are dropped; 0x10000 to
// 0x10FFFF become surrogate pairs. The capacity is the byte length plus extraRoom units;
// up to 128 units are held inline, beyond that on the heap. Throws std::bad_alloc when the
// heap buffer cannot be allocated.
class TUtf8ToUtf16Buffer
{
public:
    TUtf8ToUtf16Buffer(const char* bytes, size_t n = KZeroTerminated, size_t extraRoom = 0);
    ~TUtf8ToUtf16Buffer();
    TUtf8ToUtf16Buffer(const TUtf8ToUtf16Buffer&) = delete;
    TUtf8ToUtf16Buffer& operator=(const TUtf8ToUtf16Buffer&) = delete;

    const char16_t* Text() const { return m_text; }
    char16_t* WritableText() { return m_text; }
    size_t Length() const { return m_length; }
    size_t Capacity() const { return m_capacity; }
    TResult Result() const { return m_result; }

private:
    static constexpr size_t KInlineUnits = 128;
    size_t m_capacity = 0;
    char16_t* m_text = m_inline;
    size_t m_length = 0;
    TResult m_result;
    char16_t m_inline[KInlineUnits];
};

// Writes the code points of the iterator as UTF-8 into buffer and returns the number of
// bytes; with a null buffer only counts them. Code points up to 0x7F take one byte, up to
// 0x7FF two, up to 0xFFFF three (lone surrogates included), up to 0x10FFFF four; a negative
// code point or one above 0x10FFFF is written as U+FFFF. No terminating zero is written.
size_t EncodeUtf8(char* buffer, MIter<int>& iter);

// Number of bytes of the UTF-8 form of one code point (with the substitution of
// EncodeUtf8), and the encoder of one code point; returns the bytes written.
size_t Utf8Length(int codePoint);
size_t EncodeUtf8(char* buffer, int codePoint);

// The UTF-16 unit of an 8-bit code-page byte, for the code pages 1251 (Cyrillic), 1252
// (Western European) and 1256 (Arabic). Bytes that a page leaves undefined map to the code
// point of the same value. Returns false (and leaves unit alone) for any other code page.
bool CodePageToUnit(int codePage, uint8_t byte, char16_t& unit);

// Whether the code page is one of those that CodePageToUnit knows.
bool IsSupportedCodePage(int codePage);

} // namespace Galdrimon
