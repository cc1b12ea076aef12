// MInputStream: the interface through which every byte source is read. A stream hands
// out its bytes in chunks that it owns; the typed readers (TDataInputStream) and the XML
// reader consume those chunks in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Galdrimon
{

class MInputStream
{
public:
    virtual ~MInputStream() = default;

    // Hands out the next chunk: data points at length bytes owned by the stream, valid
    // until the next operation on the stream; the position moves past them. At the end
    // of the data a stream either throws TResult 3 (file and memory streams) or hands
    // out an empty chunk (the simple file stream). Other failures throw their code
    // (9 for an operating-system read error).
    virtual void Read(const uint8_t*& data, size_t& length) = 0;
    // True when no byte is left.
    virtual bool EndOfData() const = 0;
    // Moves to an absolute byte position.
    virtual void Seek(int64_t position) = 0;
    // The position of the next byte that Read hands out.
    virtual int64_t Position() const = 0;
    // The total size in bytes.
    virtual int64_t Size() const = 0;
    // The file name in UTF-8; empty for streams that have none.
    virtual std::string Name() const { return {}; }
    // Whether every chunk handed out stays valid, unchanged, until the stream is destroyed,
    // and starts where the one before it ended (a file mapped into memory): a reader may
    // then keep views of the chunks instead of copies.
    virtual bool ChunksStay() const { return false; }
};

} // namespace Galdrimon
