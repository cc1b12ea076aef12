// dBASE (.dbf) tables: the reader of their headers and records, used by the shapefile reader
// for the attributes of each shape, and CDbfTable, a whole table loaded for a `dbf` join of
// an import-rules file and searched by key.
//
// File layout (all integers little-endian):
//
//   offset size  content
//   0      1     version                       skipped
//   1      3     date of last update           skipped
//   4      4     record count (unsigned)
//   8      2     header length: position of the first record
//   10     2     record length, deletion flag included
//   12     20    reserved (byte 29: language driver)
//   32     32n   field descriptors, ended by a byte 0x0D
//
//   field descriptor:
//   0      11    name, padded with zero bytes: the bytes up to the first zero, as UTF-8;
//                the first byte as stored, the other ten with their top bit cleared
//   11     1     type                          ignored: every field is read as text
//   12     4     data address                  ignored
//   16     1     length in bytes
//   17     15    decimal count, reserved, flags ignored
//
// Records follow each other from the header length on, every record length bytes. Each
// begins with a deletion flag: '*' deleted, ' ' or 0 valid, anything else corrupt (10). A
// field holds its length in bytes from the flag + 1 + the lengths of the fields before it;
// its value is the bytes without leading and trailing spaces, decoded by the code page; a
// field of spaces only has no value. Reading beyond the end of the file yields zero bytes,
// so a truncated record has blank fields.
//
// Code pages: 0 UTF-8; 1251, 1252 and 1256 through their tables. Any other code page (a
// .dbf may name, for example, 850) is read as Latin-1, one unit per byte, so that no text
// is lost; CheckDbfCodePage warns about it once per file.
#pragma once

#include "base/InputStream.h"
#include "base/String.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Galdrimon
{

class TDataInputStream;

struct TDbfField
{
    // At most 11 units.
    CString name;
    // From the byte after the deletion flag.
    uint32_t offset = 0;
    uint32_t length = 0;
};

struct TDbfHeader
{
    uint64_t recordCount = 0;
    uint16_t headerLength = 0;
    uint16_t recordLength = 0;
    // The language-driver byte (offset 29); 0 when the file names none.
    uint8_t languageDriver = 0;
    std::vector<TDbfField> fields;
};

using TDbfValueList = std::vector<std::pair<CString, CString>>;

// Reads the header and the field descriptors from position 0, switching the stream to
// little-endian. Throws 10 when the data ends before the descriptors' terminator, and the
// stream's code for a failed read.
void ReadDbfHeader(TDataInputStream& stream, TDbfHeader& header);

// Reads record index into (field name, value) pairs, leaving out blank fields. deleted
// tells whether the record is marked deleted (it then has no values). When key is given,
// it receives the value of field keyIndex (left empty when that field is blank or when
// keyIndex is -1). Throws 15 for an index not below the record count and 10 for a bad
// deletion flag.
void ReadDbfRecord(TDataInputStream& stream, const TDbfHeader& header, int32_t codePage, uint64_t index,
                   TDbfValueList& values, bool& deleted, int32_t keyIndex = -1, CString* key = nullptr);

// Logs a warning naming the code page and the file when the code page is not one of those
// that convert text (0, 1251, 1252, 1256): its text is then read as Latin-1. Readers call it
// once per file.
void CheckDbfCodePage(int32_t codePage, const std::string& fileName);

// The code page that a language-driver byte names (0x57 and the other Windows ANSI drivers
// give 1252, 0xC9 1251, 0x7E 1256; the OEM drivers their DOS code pages such as 437 and
// 850), or -1 for 0 and unknown bytes.
int32_t DbfLanguageDriverCodePage(uint8_t languageDriver);

// The code page named by the text of a .cpg file beside a .dbf (the text as a whole, blanks
// and case ignored): "UTF-8" and "UTF8" give 0; "ISO-8859-1", "88591", "LATIN1" and
// "1252" (also "CP1252", "WINDOWS-1252", "ANSI 1252") give 1252; a number, optionally after
// "CP", "WINDOWS-" or "ANSI ", gives that number; anything else -1. Latin-1 is read through
// the Western European table, which agrees with it on every printable character.
int32_t DbfCpgCodePage(std::string_view text);

// A whole table joined to the objects of an input: names of the form prefix + field name
// address it, and the records used for an object are those whose key field equals the
// value of the object's external-key attribute (all records for the external key "*").
//
// The records are kept sorted by key (a stable sort: records with equal keys keep their
// file order), so a lookup is a binary search; the selection of the last key is cached,
// since the rules usually ask for several fields of one object in a row. Not safe for
// concurrent lookups.
class CDbfTable
{
public:
    // Loads every record that is not deleted of the named file (relative to the working
    // directory). An empty external key means the key field. Throws the stream's code when
    // the file cannot be opened or read and 10 for a corrupt header or record.
    CDbfTable(const std::string& fileName, const MString& prefix, const MString& key, const MString& externalKey,
              int32_t codePage);
    // The same from a stream positioned anywhere; name is used in messages.
    CDbfTable(MInputStream& stream, const std::string& name, const MString& prefix, const MString& key,
              const MString& externalKey, int32_t codePage);

    // The value of a field in record index among those of the key, or null: when the name
    // is not the prefix followed by at least one unit, the index is not below the number of
    // records of the key, or the field is blank in that record. The text stays valid while
    // the table lives.
    const TText* FieldValue(const MString& key, const MString& name, uint64_t index);
    // The number of records of the key ("*": all records).
    uint64_t CountRecords(const MString& key);
    // Selects the records of a key ("*": all records); a repeated key keeps the selection.
    void SelectRecords(const MString& key);

    const CString& Prefix() const { return m_prefix; }
    const CString& Key() const { return m_key; }
    const CString& ExternalKey() const { return m_externalKey; }
    int32_t KeyFieldIndex() const { return m_keyFieldIndex; }
    int32_t CodePage() const { return m_codePage; }
    const TDbfHeader& Header() const { return m_header; }
    // The number of records loaded (deleted records are not).
    size_t RecordCount() const { return m_records.size(); }

private:
    void Load(MInputStream& source, const std::string& name);

    struct TValue
    {
        uint32_t field;
        TText text;
    };
    struct TRecord
    {
        TText key;
        size_t firstValue;
        size_t valueCount;
    };

    CString m_prefix;
    CString m_key;
    CString m_externalKey;
    int32_t m_keyFieldIndex = -1;
    int32_t m_codePage;
    TDbfHeader m_header;
    // The texts of all values, in blocks that never move once filled.
    std::vector<std::u16string> m_textBlocks;
    std::vector<TValue> m_values;
    std::vector<TRecord> m_records;
    CString m_selectionKey;
    bool m_hasSelection = false;
    size_t m_selectionStart = 0;
    size_t m_selectionEnd = 0;
    TText m_result;
};

} // namespace Galdrimon
