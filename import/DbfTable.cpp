/*
 * Reads dBASE tables into text values and answers lookups by key, record number and field name.
 * The header is parsed first, because its field offsets and record length place every later read;
 * one record reader then serves both the single-record function and the table loader. The loader
 * decodes the live records into memory and sorts them by key, after which lookups work by binary
 * search without the stream. Lookups share one remembered selection, a range of the sorted
 * records, so repeated questions about the same key search once. The code page helpers turn the
 * file's own hints into the number that decoding expects, where 0 means UTF-8.
 */
#include "import/DbfTable.h"

#include "base/DataInputStream.h"
#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "base/Result.h"
#include "base/StringConversion.h"
#include "base/StringMatch.h"

#include <algorithm>

namespace Galdrimon
{

namespace
{

constexpr size_t KDbfBufferSize = 65536;
// Value texts are kept in blocks of at least this many units.
constexpr size_t KTextBlockUnits = 32768;

// Reads the fields of one record and hands each field that is not blank to
// sink(field index, bytes, count), its bytes without leading and trailing spaces. Returns
// false when the record is marked deleted.
template <class Sink>
bool ReadRecordFields(TDataInputStream& stream, const TDbfHeader& header, uint64_t index, Sink&& sink)
{
    if (index >= header.recordCount)
        throw TResult(KErrorInvalidArgument);
    // The 64-bit index keeps the product from overflowing 32 bits. With a 97-byte header and
    // 50-byte records, record 3 starts at 3 * 50 + 97 = 247: its deletion flag is there and its
    // first field at 248.
    const int64_t position = int64_t(index * header.recordLength + header.headerLength);
    stream.Seek(position);
    uint8_t flag = stream.ReadByte();
    if (flag == '*')
        return false;
    // A zero flag byte counts as a live record, like the usual space; other values mean the
    // position is not at a record start.
    if (flag != ' ' && flag != 0)
        throw TResult(KErrorCorrupt);

    // A field length comes from a single header byte, so 255 is the most that can be read here.
    uint8_t buffer[256];
    for (size_t i = 0; i < header.fields.size(); i++)
    {
        const TDbfField& field = header.fields[i];
        // Seeking for each field keeps a short read of one from shifting those after it.
        stream.Seek(position + 1 + field.offset);
        size_t count = 0;
        stream.Read(buffer, field.length, count);
        // Only bytes actually read are trimmed. For two spaces, AB and one space, end drops from 5
        // to 4 and start rises to 2, so the sink gets 2 bytes; an all-blank field ends with start
        // equal to end and is not reported.
        size_t end = count;
        while (end > 0 && buffer[end - 1] == ' ')
            end--;
        size_t start = 0;
        while (start < end && buffer[start] == ' ')
            start++;
        if (start < end)
            sink(uint32_t(i), buffer + start, end - start);
    }
    return true;
}

// Decodes the bytes of a field by the code page; code pages without a table keep each byte
// as one unit (Latin-1).
void DecodeText(const uint8_t* bytes, size_t count, int32_t codePage, CString& text)
{
    text.Clear();
    if (codePage == 0)
        text.SetUtf8(reinterpret_cast<const char*>(bytes), count);
    else if (IsSupportedCodePage(codePage))
        text.Replace(0, 0, reinterpret_cast<const char*>(bytes), count, codePage);
    else
    {
        // The bytes are unsigned, so 0xE9 becomes U+00E9 and is not sign-extended.
        for (size_t i = 0; i < count; i++)
            text.Append(char16_t(bytes[i]));
    }
}

} // namespace

void ReadDbfHeader(TDataInputStream& stream, TDbfHeader& header)
{
    header = TDbfHeader();
    stream.Seek(0);
    stream.SetLittleEndian(true);
    // The skips lead to fixed positions: record count at byte 4, header length at 8, record length
    // at 10, language driver at 29 and the first field descriptor at 32.
    stream.Skip(4);
    header.recordCount = stream.ReadUint32();
    header.headerLength = stream.ReadUint16();
    header.recordLength = stream.ReadUint16();
    stream.Skip(17);
    header.languageDriver = stream.ReadByte();
    stream.Skip(2);

    // Offsets count from the first field, without the deletion flag, which the record reader adds
    // as 1. Fields of 10, 4 and 8 bytes get offsets 0, 10 and 14.
    uint32_t offset = 0;
    for (;;)
    {
        // Every descriptor takes 32 bytes of the file, so the list ends with the data.
        if (stream.EndOfData())
            throw TResult(KErrorCorrupt);
        // This byte is either the list's terminator or the first character of a name, so the name
        // loop below starts at 1.
        uint8_t first = stream.ReadByte();
        if (first == 0x0D)
            break;
        char name[11];
        name[0] = char(first);
        for (int i = 1; i < 11; i++)
            name[i] = char(stream.ReadByte() & 0x7F);
        // A name that fills all 11 bytes has no terminating zero, hence the bound.
        size_t nameLength = 0;
        while (nameLength < 11 && name[nameLength] != 0)
            nameLength++;

        stream.Skip(1); // type: every field is read as text
        stream.ReadUint32(); // data address
        TDbfField field;
        field.length = stream.ReadByte();
        stream.ReadByte(); // decimal count
        stream.ReadUint16();
        stream.ReadByte();
        stream.ReadUint16();
        stream.ReadByte();
        // Completes the descriptor: 11 name bytes, 1 + 4 + 1 + 1 + 2 + 1 + 2 + 1 and these 8 make
        // 32. A different total would misplace the next descriptor.
        stream.Skip(8);

        field.name.SetUtf8(name, nameLength);
        field.offset = offset;
        offset += field.length;
        header.fields.push_back(std::move(field));
    }
}

void ReadDbfRecord(TDataInputStream& stream, const TDbfHeader& header, int32_t codePage, uint64_t index,
                   TDbfValueList& values, bool& deleted, int32_t keyIndex, CString* key)
{
    values.clear();
    deleted = false;
    if (key)
        key->Clear();
    // A deleted record leaves the list and the key empty, since the flag is tested before any
    // field is delivered.
    deleted = !ReadRecordFields(stream, header, index, [&](uint32_t field, const uint8_t* bytes, size_t count) {
        CString value;
        DecodeText(bytes, count, codePage, value);
        if (key && int32_t(field) == keyIndex)
            key->Set(value);
        // Blank fields are left out, so a position in the list is not a field index and each value
        // travels with its field's name.
        values.emplace_back(header.fields[field].name, std::move(value));
    });
}

// Only warns; decoding falls back by itself. Checking once per table keeps the per-field decoder
// silent.
void CheckDbfCodePage(int32_t codePage, const std::string& fileName)
{
    if (codePage != 0 && !IsSupportedCodePage(codePage))
        Logger.Warning("code page %d of the DBF file '%s' is not supported: its text is read as Latin-1", int(codePage),
                       fileName.c_str());
}

int32_t DbfLanguageDriverCodePage(uint8_t languageDriver)
{
    switch (languageDriver)
    {
        case 0x01:
            return 437;
        case 0x02:
            return 850;
        case 0x03:
        case 0x57:
        case 0x58:
        case 0x59:
            return 1252;
        case 0x64:
            return 852;
        case 0x65:
            return 866;
        case 0x66:
            return 865;
        case 0x67:
            return 861;
        case 0x6A:
            return 737;
        case 0x6B:
            return 857;
        case 0x7D:
            return 1255;
        case 0x7E:
            return 1256;
        case 0xC8:
            return 1250;
        case 0xC9:
            return 1251;
        case 0xCA:
            return 1254;
        case 0xCB:
            return 1253;
        case 0xCC:
            return 1257;
        default:
            // Unknown drivers give -1 and not 0, because 0 would select UTF-8.
            return -1;
    }
}

// Separators are dropped and letters raised before matching, so Windows-1251 becomes WINDOWS1251,
// loses its prefix and gives 1251, while utf-8 becomes UTF8 and gives 0.
int32_t DbfCpgCodePage(std::string_view text)
{
    std::string name;
    for (char c : text)
    {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-' || c == '_')
            continue;
        name.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    }
    if (name == "UTF8")
        return 0;
    // Must come before the digit test: 8859-1 is reduced to 88591, which would otherwise pass as a
    // code page number.
    if (name == "ISO88591" || name == "88591" || name == "LATIN1")
        return 1252;
    for (std::string_view prefix : {"WINDOWS", "ANSI", "CP"})
    {
        if (name.compare(0, prefix.size(), prefix) == 0)
        {
            name.erase(0, prefix.size());
            break;
        }
    }
    // The limit of five digits keeps the conversion below within int32_t and free of exceptions.
    if (name.empty() || name.size() > 5 || name.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return int32_t(std::stoi(name));
}

CDbfTable::CDbfTable(const std::string& fileName, const MString& prefix, const MString& key,
                     const MString& externalKey, int32_t codePage)
    : m_prefix(prefix), m_key(key), m_externalKey(externalKey.IsEmpty() ? key : externalKey), m_codePage(codePage)
{
    CSimpleFileInputStream file(fileName, KDbfBufferSize);
    Load(file, fileName);
}

CDbfTable::CDbfTable(MInputStream& stream, const std::string& name, const MString& prefix, const MString& key,
                     const MString& externalKey, int32_t codePage)
    : m_prefix(prefix), m_key(key), m_externalKey(externalKey.IsEmpty() ? key : externalKey), m_codePage(codePage)
{
    Load(stream, name);
}

void CDbfTable::Load(MInputStream& source, const std::string& name)
{
    TDataInputStream stream(source);
    ReadDbfHeader(stream, m_header);
    CheckDbfCodePage(m_codePage, name);

    for (size_t i = 0; i < m_header.fields.size(); i++)
    {
        if (Compare(m_header.fields[i].name, m_key) == 0)
        {
            // The first field with the key's name wins over later duplicates.
            m_keyFieldIndex = int32_t(i);
            break;
        }
    }

    // Records beyond the end of the file would all be blank: the count in the header is
    // not trusted beyond what the file can hold. A partial last record is kept, unless it is
    // a lone byte (the end-of-file marker 0x1A that most writers put after the records).
    uint64_t count = m_header.recordCount;
    // Stays -1 when the source cannot tell its size; the header's count is then used as it is.
    int64_t size = -1;
    try
    {
        size = source.Size();
    }
    catch (const TResult&)
    {
    }
    if (size >= 0)
    {
        // The comparison prevents the unsigned subtraction from wrapping when the file is shorter
        // than its header claims.
        uint64_t available = uint64_t(size) > m_header.headerLength ? uint64_t(size) - m_header.headerLength : 0;
        uint64_t fit = 0;
        // With 50-byte records, 120 available bytes give 2 + 1 = 3 records, while 101 give 2
        // because the remainder is a lone byte. A record length of zero leaves the fit at 0.
        if (m_header.recordLength)
            fit = available / m_header.recordLength + (available % m_header.recordLength > 1 ? 1 : 0);
        count = std::min(count, fit);
    }

    CString text;
    auto store = [&](const CString& value) -> TText {
        // Stored texts point into a block, so a block must never grow past its reserved capacity,
        // which would move its characters. A value that does not fit starts a new block and the
        // old one's rest stays unused.
        if (m_textBlocks.empty() || m_textBlocks.back().capacity() - m_textBlocks.back().size() < value.Length())
        {
            m_textBlocks.emplace_back();
            m_textBlocks.back().reserve(std::max(KTextBlockUnits, value.Length()));
        }
        std::u16string& block = m_textBlocks.back();
        size_t start = block.size();
        block.append(value.Text(), value.Length());
        return TText(block.data() + start, value.Length());
    };

    for (uint64_t index = 0; index < count; index++)
    {
        // A record refers to its values by index, because the value list may reallocate while it
        // grows. They form one contiguous run from here.
        TRecord record{TText(), m_values.size(), 0};
        bool valid = ReadRecordFields(stream, m_header, index, [&](uint32_t field, const uint8_t* bytes, size_t n) {
            DecodeText(bytes, n, m_codePage, text);
            TText stored = store(text);
            if (int32_t(field) == m_keyFieldIndex)
                record.key = stored;
            m_values.push_back(TValue{field, stored});
        });
        if (!valid)
            continue;
        record.valueCount = m_values.size() - record.firstValue;
        m_records.push_back(record);
    }

    // Stability keeps records with equal keys in file order, which gives the index of a lookup its
    // meaning. The binary searches need exactly this ordering.
    std::stable_sort(m_records.begin(), m_records.end(),
                     [](const TRecord& a, const TRecord& b) { return a.key.View() < b.key.View(); });
}

void CDbfTable::SelectRecords(const MString& key)
{
    if (m_hasSelection && Compare(key, m_selectionKey) == 0)
        return;
    if (key == "*")
    {
        m_selectionStart = 0;
        m_selectionEnd = m_records.size();
    }
    else
    {
        std::u16string_view wanted = key.View();
        auto first = std::lower_bound(m_records.begin(), m_records.end(), wanted,
                                      [](const TRecord& r, std::u16string_view k) { return r.key.View() < k; });
        auto last = std::upper_bound(first, m_records.end(), wanted,
                                     [](std::u16string_view k, const TRecord& r) { return k < r.key.View(); });
        // The range is half-open: for keys A, B, B, C the key B gives 1 to 3, two records. An
        // absent key gives an empty range.
        m_selectionStart = size_t(first - m_records.begin());
        m_selectionEnd = size_t(last - m_records.begin());
    }
    m_selectionKey.Set(key);
    m_hasSelection = true;
}

const TText* CDbfTable::FieldValue(const MString& key, const MString& name, uint64_t index)
{
    const size_t prefixLength = m_prefix.Length();
    // A name equal to the bare prefix is refused too, as no field name would remain.
    if (name.Length() <= prefixLength || Compare(name.First(prefixLength), m_prefix) != 0)
        return nullptr;
    SelectRecords(key);
    // Comparing with the range's size first keeps the sum below inside the records.
    if (index >= m_selectionEnd - m_selectionStart)
        return nullptr;
    const TRecord& record = m_records[m_selectionStart + size_t(index)];
    std::u16string_view field = name.View().substr(prefixLength);
    for (size_t i = 0; i < record.valueCount; i++)
    {
        const TValue& value = m_values[record.firstValue + i];
        if (m_header.fields[value.field].name.View() == field)
        {
            m_result = value.text;
            // The result lives in a member that the next successful lookup overwrites, so the
            // caller must use it before asking again. A blank field was never stored and yields
            // null, like an unknown one.
            return &m_result;
        }
    }
    return nullptr;
}

uint64_t CDbfTable::CountRecords(const MString& key)
{
    // Leaves the key selected, so reading its records afterwards needs no new search.
    SelectRecords(key);
    return m_selectionEnd - m_selectionStart;
}

} // namespace Galdrimon
