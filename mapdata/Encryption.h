// CEncryption: the block-cipher interface of encrypted map files; CTwofishEncryption
// (TwofishEncryption.h) is its implementation.
#pragma once

#include "base/Result.h"

#include <cstddef>
#include <cstdint>

namespace Galdrimon
{

class CEncryption
{
public:
    explicit CEncryption(int blockSize) : m_blockSize(blockSize) {}

    // Sets the key from its bytes (no derivation). Returns 0, or a code that leaves the
    // cipher unchanged.
    virtual TResult SetKey(const uint8_t* key, size_t length) = 0;
    // One block of BlockSize() bytes each way; in and out may be the same buffer.
    virtual void EncryptBlock(const uint8_t* in, uint8_t* out) const = 0;
    virtual void DecryptBlock(const uint8_t* in, uint8_t* out) const = 0;

    // Cipher-block chaining: each block is decrypted, XORed with the ciphertext block
    // before it (previous for the first) and written to plain. previous receives the last
    // ciphertext block, so that a long chain can be decrypted in parts. plain may be
    // cipher itself.
    void DecryptCbc(const uint8_t* cipher, uint8_t* plain, uint8_t* previous, size_t blockCount) const;
    // The inverse: each plain block XORed with the ciphertext before it (previous for the
    // first) and encrypted; previous receives the last ciphertext block.
    void EncryptCbc(const uint8_t* plain, uint8_t* cipher, uint8_t* previous, size_t blockCount) const;

    int BlockSize() const { return m_blockSize; }

protected:
    // Decrypts count blocks one after another (no chaining); in and out do not overlap. A
    // cipher may do several at once.
    virtual void DecryptBlocks(const uint8_t* in, uint8_t* out, size_t count) const;

    // Not deleted through this interface.
    ~CEncryption() = default;
    CEncryption(const CEncryption&) = default;
    CEncryption& operator=(const CEncryption&) = default;

private:
    int m_blockSize;
};

} // namespace Galdrimon
