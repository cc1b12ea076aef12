#include "mapdata/Encryption.h"

#include <cstring>

namespace Galdrimon
{

namespace
{

// Large enough for any block size the ciphers here use.
constexpr size_t KMaxBlock = 64;

} // namespace

void CEncryption::DecryptCbc(const uint8_t* cipher, uint8_t* plain, uint8_t* previous, size_t blockCount) const
{
    const size_t n = size_t(m_blockSize);
    uint8_t saved[KMaxBlock];
    uint8_t decrypted[KMaxBlock];
    for (size_t b = 0; b < blockCount; b++, cipher += n, plain += n)
    {
        // The ciphertext is kept before plain (which may be the same buffer) is written.
        std::memcpy(saved, cipher, n);
        DecryptBlock(saved, decrypted);
        for (size_t i = 0; i < n; i++)
            plain[i] = uint8_t(decrypted[i] ^ previous[i]);
        std::memcpy(previous, saved, n);
    }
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
