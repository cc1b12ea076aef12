// MOutputStream, the interface that takes bytes, and the output streams over runtime
// file streams: COpenFileOutputStream writes to a FILE that its caller opened and will
// close; CFileOutputStream opens (mode "wb") and closes its own file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace Galdrimon
{

class MString;

class MOutputStream
{
public:
    virtual ~MOutputStream() = default;
    // Takes all the bytes or throws (9 for a file write error).
    virtual void Write(const void* data, size_t length) = 0;

    // Writes the text as UTF-8, without a terminator.
    void Write(const MString& text);
    // Writes the text as UTF-8 with XML escaping (see WriteXmlUtf8).
    void WriteXmlText(const MString& text);

    // Writes UTF-8 text with the five XML special characters replaced by their entities
    // (&apos; &quot; &lt; &gt; &amp;): one Write per run of other bytes and one per
    // entity. Characters XML cannot carry, and bytes that are not UTF-8, are written as
    // U+FFFD (base/XmlCharacters.h), so that the document stays well formed. An empty text
    // writes nothing.
    void WriteXmlUtf8(std::string_view utf8);
};

class COpenFileOutputStream : public MOutputStream
{
public:
    // The stream writes to file, which must stay open for the stream's life.
    explicit COpenFileOutputStream(std::FILE* file) : m_file(file) {}
    COpenFileOutputStream(const COpenFileOutputStream&) = delete;
    COpenFileOutputStream& operator=(const COpenFileOutputStream&) = delete;

    using MOutputStream::Write;
    // Throws 9 when the file reports an error.
    void Write(const void* data, size_t length) override;
    // The current position of the file; throws 9 when it cannot be found.
    int64_t Position() const;

protected:
    std::FILE* m_file = nullptr;
};

class CFileOutputStream : public COpenFileOutputStream
{
public:
    // Creates or truncates the file (mode "wb"). Throws 15 for an empty name and 6 when
    // the file cannot be opened. The UTF-8 name is passed to the file system unchanged.
    explicit CFileOutputStream(const std::string& name);
    // Closes the file when Close has not; an error then goes unreported.
    ~CFileOutputStream() override;

    // Flushes and closes the file; throws 9 when the buffered data cannot be written.
    // Call it before trusting the file: the destructor cannot report a failed flush.
    void Close();

    // Returns the stream or null; result receives 0 or the code of the failure.
    static std::unique_ptr<CFileOutputStream> New(uint32_t& result, const std::string& name) noexcept;
};

std::unique_ptr<CFileOutputStream> MakeFileOutputStream(const std::string& name);

} // namespace Galdrimon
