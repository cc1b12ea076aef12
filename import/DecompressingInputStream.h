// CDecompressingInputStream: the bytes of a gzip or bzip2 file (an OpenStreetMap XML
// extract as published, "planet.osm.bz2"), decompressed while they are read, for the XML
// reader. Concatenated members or streams (as parallel compressors write them) read as one.
#pragma once

#include "base/FileInputStream.h"
#include "base/InputStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CDecompressingInputStream : public MInputStream
{
public:
    enum class TFormat
    {
        Gzip,
        Bzip2
    };

    // Reads the compressed bytes from source, which the stream takes over.
    CDecompressingInputStream(std::unique_ptr<MInputStream> source, TFormat format);
    // Opens the file (standard input for a name beginning "-."); throws the open's code.
    CDecompressingInputStream(const std::string& fileName, TFormat format);
    ~CDecompressingInputStream() override;
    CDecompressingInputStream(const CDecompressingInputStream&) = delete;
    CDecompressingInputStream& operator=(const CDecompressingInputStream&) = delete;

    // Hands out the next decompressed bytes; an empty chunk at the end. Throws 10 for data
    // that does not decompress or that ends within a member (the fault is kept: Fault), and
    // the source's codes.
    void Read(const uint8_t*& data, size_t& length) override;
    bool EndOfData() const override { return m_end; }
    // Throws 7: the stream only goes forward.
    void Seek(int64_t position) override;
    int64_t Position() const override { return m_position; }
    // Throws 7: the decompressed size is not known before the end.
    int64_t Size() const override;
    std::string Name() const override { return m_source->Name(); }

    // What was wrong with the compressed data, after a Read that threw 10; else empty.
    const std::string& Fault() const { return m_fault; }
    TFormat Format() const { return m_format; }

private:
    struct TState;
    [[noreturn]] void Fail(const std::string& fault);
    // Fills m_input from the source; false at its end.
    bool FillInput();

    std::unique_ptr<MInputStream> m_source;
    TFormat m_format;
    std::unique_ptr<TState> m_state;
    std::vector<uint8_t> m_output;
    const uint8_t* m_input = nullptr;
    size_t m_inputLength = 0;
    bool m_sourceEnded = false;
    bool m_end = false;
    // Whether a member or stream is open (begun and not finished).
    bool m_inMember = false;
    int64_t m_position = 0;
    std::string m_fault;
};

} // namespace Galdrimon
