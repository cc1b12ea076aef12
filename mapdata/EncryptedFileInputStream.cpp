#include "mapdata/EncryptedFileInputStream.h"

#include "base/Result.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Galdrimon
{

namespace
{

constexpr size_t KCipherBlock = 16;

uint32_t LoadBigEndian(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The cipher of a key; checked before the file is opened.
CTwofishEncryption CipherOfKey(const std::string& key)
{
    CTwofishEncryption cipher;
    if (TResult result = cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size()); result.Code())
        throw result;
    return cipher;
}

} // namespace

CEncryptedFileInputStream::CEncryptedFileInputStream(const std::string& name, const std::string& key) :
    CEncryptedFileInputStream(name, CipherOfKey(key))
{
}

CEncryptedFileInputStream::CEncryptedFileInputStream(const std::string& name, const CTwofishEncryption& cipher) :
    CFileInputStream(name, KBlockSize, KBlockCount), m_cipher(cipher),
    m_buffer(std::make_unique_for_overwrite<uint8_t[]>(KBlockSize + KCipherBlock))
{
    ReadHeader();
}

void CEncryptedFileInputStream::ReadHeader()
{
    // The file size is the base's until the header has given the plain length.
    const int64_t fileSize = Size();
    uint8_t header[KHeaderSize];
    SeekDescriptor(0);
    if (ReadDescriptor(header, sizeof header) < sizeof header)
        throw TResult(KErrorIo);
    if (std::memcmp(header, KTag, 8) != 0 || LoadBigEndian(header + 12) != KCipherBlock)
        throw TResult(KErrorUnimplemented);
    // The length is signed: a negative one, or one whose blocks the file does not hold,
    // cannot be an encrypted map's.
    const int64_t length = int32_t(LoadBigEndian(header + 8));
    const int64_t wholeBlocks = (length + int64_t(KCipherBlock) - 1) / int64_t(KCipherBlock) * int64_t(KCipherBlock);
    if (length < 0 || wholeBlocks > fileSize - int64_t(KHeaderSize))
        throw TResult(KErrorUnimplemented);
    SetFileSize(length);
    Seek(0);
}

void CEncryptedFileInputStream::ReadBlock(TBlock& block, int64_t blockStart)
{
    // The chaining input: the initial vector for the first block, else the last ciphertext
    // block of the block before.
    const int64_t offset = blockStart + int64_t(KHeaderSize) - int64_t(KCipherBlock);
    if (DescriptorPosition() != offset)
        SeekDescriptor(offset);
    size_t n = 0;
    const size_t wanted = KBlockSize + KCipherBlock;
    // A read may stop short before the end of the file; keep reading until it gives nothing.
    while (n < wanted)
    {
        const size_t got = ReadDescriptor(m_buffer.get() + n, wanted - n);
        if (got == 0)
            break;
        n += got;
    }
    if (n < KCipherBlock)
        throw TResult(KErrorIo);
    const size_t blocks = (n - KCipherBlock) / KCipherBlock;
    uint8_t previous[KCipherBlock];
    std::memcpy(previous, m_buffer.get(), KCipherBlock);
    m_cipher.DecryptCbc(m_buffer.get() + KCipherBlock, block.iBuffer.get(), previous, blocks);
    block.iLength = std::min<int64_t>(int64_t(blocks * KCipherBlock), Size() - blockStart);
}

std::unique_ptr<CFileInputStream> CEncryptedFileInputStream::Copy() const
{
    if (Name().empty())
        throw TResult(KErrorUnimplemented);
    return std::make_unique<CEncryptedFileInputStream>(Name(), m_cipher);
}

} // namespace Galdrimon
