/*
 * Text is converted to UTF-8 here, and every path ends in the virtual Write of bytes, so a
 * concrete stream has only that one function to supply. The file streams implement it with fwrite
 * on the shared m_file and report failure by throwing a TResult. Since fwrite buffers, a Write
 * that returns may still leave bytes in memory; a failure to store those shows up in
 * CFileOutputStream::Close.
 */
#include "base/OutputStream.h"

#include "base/Result.h"
#include "base/String.h"
#include "base/XmlCharacters.h"
#include "platform/File.h"

namespace Galdrimon
{

void MOutputStream::Write(const MString& text)
{
    std::string utf8 = text.ToUtf8();
    Write(utf8.data(), utf8.size());
}

void MOutputStream::WriteXmlText(const MString& text)
{
    if (!text.IsEmpty())
        WriteXmlUtf8(text.ToUtf8());
}

void MOutputStream::WriteXmlUtf8(std::string_view text)
{
    std::string buffer;
    const std::string_view utf8 = XmlCharacters(text, buffer);
    size_t runStart = 0;
    // Looking at single bytes is enough: UTF-8 uses only bytes from 0x80 up inside multi-byte
    // characters, so none can match these ASCII cases. For a<b the loop writes "a" and "&lt;", and
    // the tail after it writes "b".
    for (size_t i = 0; i < utf8.size(); i++)
    {
        std::string_view entity;
        switch (utf8[i])
        {
            case '\'': entity = "&apos;"; break;
            case '"': entity = "&quot;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '&': entity = "&amp;"; break;
            default: continue;
        }
        if (i > runStart)
            Write(utf8.data() + runStart, i - runStart);
        Write(entity.data(), entity.size());
        runStart = i + 1;
    }
    if (utf8.size() > runStart)
        Write(utf8.data() + runStart, utf8.size() - runStart);
}

void COpenFileOutputStream::Write(const void* data, size_t length)
{
    // Comes before the file test, so an empty write succeeds even when m_file is null.
    if (length == 0)
        return;
    if (!m_file)
        throw TResult(KErrorIo);
    size_t written = std::fwrite(data, 1, length, m_file);
    // The error flag of a FILE stays set, so after one failure later writes throw too, even if
    // their own bytes were taken.
    if (written != length || std::ferror(m_file))
        throw TResult(KErrorIo);
}

int64_t COpenFileOutputStream::Position() const
{
    int64_t position = Platform::FileStreamPosition(m_file);
    if (position < 0)
        throw TResult(KErrorIo);
    return position;
}

CFileOutputStream::CFileOutputStream(const std::string& name) : COpenFileOutputStream(nullptr)
{
    if (name.empty())
        throw TResult(KErrorInvalidArgument);
    m_file = Platform::OpenFileStream(name.c_str(), "wb");
    if (!m_file)
        throw TResult(KErrorNotFound);
}

CFileOutputStream::~CFileOutputStream()
{
    if (m_file)
        std::fclose(m_file);
}

void CFileOutputStream::Close()
{
    if (!m_file)
        return;
    // The error flag has to be read before fclose, after which m_file may no longer be used.
    bool failed = std::fflush(m_file) != 0 || std::ferror(m_file);
    // fclose stands first in the condition so that it runs even when the flush has failed.
    failed = std::fclose(m_file) != 0 || failed;
    // Cleared before the throw, so that neither the destructor nor a second Close closes the file
    // again.
    m_file = nullptr;
    if (failed)
        throw TResult(KErrorIo);
}

std::unique_ptr<CFileOutputStream> CFileOutputStream::New(uint32_t& result, const std::string& name) noexcept
{
    std::unique_ptr<CFileOutputStream> stream;
    result = CatchResult([&] { stream = std::make_unique<CFileOutputStream>(name); });
    return stream;
}

std::unique_ptr<CFileOutputStream> MakeFileOutputStream(const std::string& name)
{
    return std::make_unique<CFileOutputStream>(name);
}

} // namespace Galdrimon
