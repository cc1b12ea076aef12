#include "mapdata/Encryption.h"

#include <algorithm>
#include <cstring>

namespace Galdrimon
{

namespace
{

// Large enough for any block size the ciphers here use.
constexpr size_t KMaxBlock = 64;

} // namespace

void CEncryption::DecryptBlocks(const uint8_t* in, uint8_t* out, size_t count) const
{
    const size_t n = size_t(m_blockSize);
    for (size_t b = 0; b < count; b++)
        DecryptBlock(in + b * n, out + b * n);
}

void CEncryption::DecryptCbc(const uint8_t* cipher, uint8_t* plain, uint8_t* previous, size_t blockCount) const
{
    // In runs of blocks: the run's ciphertext is kept aside (plain may be cipher itself),
    // decrypted at once, then each block is XORed with the ciphertext before it.
    const size_t n = size_t(m_blockSize);
    constexpr size_t KRunBytes = 4096;
    const size_t runBlocks = std::max<size_t>(1, KRunBytes / n);
    uint8_t saved[KRunBytes + KMaxBlock];
    std::memcpy(saved, previous, n);
    while (blockCount)
    {
        const size_t count = std::min(blockCount, runBlocks);
        std::memcpy(saved + n, cipher, count * n);
        DecryptBlocks(saved + n, plain, count);
        for (size_t i = 0; i < count * n; i++)
            plain[i] ^= saved[i];
        // The last ciphertext block chains into the next run.
        std::memcpy(saved, saved + count * n, n);
        cipher += count * n;
        plain += count * n;
        blockCount -= count;
    }
    std::memcpy(previous, saved, n);
}

void CEncryption::EncryptCbc(const uint8_t* plain, uint8_t* cipher, uint8_t* previous, size_t blockCount) const
{
    const size_t n = size_t(m_blockSize);
    uint8_t mixed[KMaxBlock];
    for (size_t b = 0; b < blockCount; b++, cipher += n, plain += n)
    {
        for (size_t i = 0; i < n; i++)
            mixed[i] = uint8_t(plain[i] ^ previous[i]);
        EncryptBlock(mixed, cipher);
        std::memcpy(previous, cipher, n);
    }
}

} // namespace Galdrimon
