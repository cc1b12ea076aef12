#include "draw/StyleSheetData.h"

#include "base/Result.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace Galdrimon
{

namespace
{

struct TFileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole file. A file that shrinks or fails while it is read is an i/o error: taking
// what was read, or keeping an older text, would hand the map a sheet it was not given.
std::string ReadWholeFile(const std::string& fileName)
{
    std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(fileName.c_str(), "rb"));
    if (!file)
        throw TResult(KErrorStyleSheetNotFound);
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        throw TResult(KErrorIo);
    const long size = std::ftell(file.get());
    if (size < 0)
        throw TResult(KErrorIo);
    if (size == 0)
        throw TResult(KErrorGeneral);
    if (std::fseek(file.get(), 0, SEEK_SET) != 0)
        throw TResult(KErrorIo);
    // Read in blocks rather than into a buffer of the reported size: what some files
    // (directories, devices) report is no size at all.
    std::string text;
    char block[65536];
    for (;;)
    {
        const size_t n = std::fread(block, 1, sizeof(block), file.get());
        text.append(block, n);
        if (n < sizeof(block))
            break;
    }
    if (std::ferror(file.get()) || text.size() != uint64_t(size))
        throw TResult(KErrorIo);
    return text;
}

} // namespace

TStyleSheetData::TStyleSheetData(const char* fileName)
{
    if (!fileName || !*fileName)
        throw TResult(KErrorInvalidArgument);
    m_fileName = fileName;
    m_text = ReadWholeFile(m_fileName);
}

TStyleSheetData TStyleSheetData::FromText(const char* text, size_t length)
{
    if (!text || length == 0)
        throw TResult(KErrorInvalidArgument);
    TStyleSheetData sheet;
    sheet.m_text.assign(text, length);
    return sheet;
}

void TStyleSheetData::Reload()
{
    if (m_fileName.empty())
        throw TResult(KErrorUnimplemented);
    m_text = ReadWholeFile(m_fileName);
}

} // namespace Galdrimon
