// fuzz-library: base
// Drives the typed readers of TDataInputStream over hostile bytes. The first byte sets
// the byte order, the text encoding, how the source ends (throwing 3 or handing out
// empty chunks) and the rhythm of its chunks (1 to 3 bytes, or all at once); after that
// the data chooses the operations itself: each operation code is read from the stream,
// followed by whatever the operation reads. Every failure must be a result code.
#include "base/DataInputStream.h"
#include "base/Result.h"

#include "ChunkedInputStream.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Galdrimon;

namespace
{

void RunOperations(TDataInputStream& in, int64_t size)
{
    for (int step = 0; step < 256 && !in.EndOfData(); step++)
    {
        switch (in.ReadByte() % 24)
        {
            case 0: in.ReadUint16(); break;
            case 1: in.ReadUint32(); break;
            case 2: in.ReadUint(1 + in.ReadByte() % 5); break;
            case 3: in.ReadFilePos(); break;
            case 4: in.ReadFilePos48(); break;
            case 5: in.ReadFloat(); break;
            case 6: in.ReadDouble(); break;
            case 7: in.ReadFloatAsInt32(); break;
            case 8: in.ReadDoubleAsInt32(); break;
            case 9: in.ReadUint32Varint(); break;
            case 10: in.ReadUint64Varint(); break;
            case 11: in.ReadInt32Varint(); break;
            case 12: in.ReadInt64Varint(); break;
            case 13: in.ReadZeroTerminatedString(); break;
            case 14: in.ReadUtf16String(); break;
            case 15: in.ReadUtf8String(); break;
            case 16: in.ReadStdString(); break;
            case 17: in.ReadVarintString(); break;
            case 18:
            {
                char line[64];
                size_t count;
                in.ReadLine(line, in.ReadByte() % sizeof line, count);
                if (count > sizeof line)
                    std::abort();
                break;
            }
            case 19:
            {
                const uint8_t* run;
                size_t length;
                bool found;
                in.ReadZeroTerminatedRun(run, length, found);
                break;
            }
            case 20:
            {
                uint8_t buffer[16];
                size_t copied;
                in.Read(buffer, in.ReadByte() % sizeof buffer, copied);
                if (copied > sizeof buffer)
                    std::abort();
                break;
            }
            case 21: in.Seek(int64_t(in.ReadUint16()) % (size + 2) - 1); break;
            case 22: in.Skip(in.ReadInt32Varint()); break;
            case 23:
                in.SetLittleEndian(!in.LittleEndian());
                in.SetTextEncoding(in.ReadByte() % 3);
                break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t settings = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    static const std::vector<std::vector<size_t>> rhythms = {{}, {1}, {2}, {3}, {1, 2, 3}, {3, 1, 2}, {2, 1}, {1, 1, 3}};
    Test::TChunkedInputStream source(bytes, rhythms[settings >> 5]);
    source.SetEmptyChunksAtEnd(settings & 4);
    TDataInputStream in(source);
    in.SetLittleEndian(settings & 1);
    in.SetTextEncoding((settings >> 1) & 1);
    uint32_t code = CatchResult([&] { RunOperations(in, int64_t(bytes.size())); });
    // Only the codes that readers and the source can give.
    if (code != KErrorNone && code != KErrorEndOfData && code != KErrorCorrupt && code != KErrorOverflow &&
        code != KErrorUnimplemented && code != KErrorInvalidArgument)
        std::abort();
    return 0;
}
