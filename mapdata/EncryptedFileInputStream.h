// CEncryptedFileInputStream: a block-cached file stream over an encrypted map file, which a
// database reads exactly as a plain file, with random access.
//
// Encrypted file (integers big-endian):
//
//   offset 0    8 bytes   tag "QvCiTwof"
//   offset 8    int32     length of the plain data in bytes
//   offset 12   u32       cipher block size, 16
//   offset 16   16 bytes  initial vector of the chain
//   offset 32   ...       the plain data encrypted with Twofish in cipher-block chaining
//                         mode, in whole 16-byte blocks; bytes of the last block beyond the
//                         plain length are never delivered
//
// The ciphertext of plain bytes 16k to 16k + 15 lies at offset 32 + 16k, and its chaining
// input is the 16 bytes before it (the initial vector for k = 0); so each 64 KiB block of
// plain data is decrypted alone from the 65,552 bytes that start 16 bytes before its
// ciphertext. The file stores no key; the key's bytes are the cipher key (TwofishEncryption.h).
#pragma once

#include "base/FileInputStream.h"
#include "mapdata/TwofishEncryption.h"

#include <memory>
#include <string>

namespace Galdrimon
{

class CEncryptedFileInputStream : public CFileInputStream
{
public:
    static constexpr size_t KBlockSize = 65536;
    static constexpr size_t KBlockCount = 32;
    static constexpr size_t KHeaderSize = 32;
    static constexpr size_t KMinimumKeyLength = CTwofishEncryption::KMinimumKeyLength;
    static constexpr char KTag[9] = "QvCiTwof";

    // Opens the file by UTF-8 name with the key bytes. Throws 41 (encryption key is too
    // short) for fewer than 8 key bytes and 15 for more than 32, the open's code (6 for a
    // missing file), 9 for a file shorter than its 32-byte header, and 7 for a wrong tag or
    // block size, a negative plain length, or one that the ciphertext's whole blocks do not
    // cover.
    CEncryptedFileInputStream(const std::string& name, const std::string& key);
    // The same file with a copy of another stream's cipher state instead of a key.
    CEncryptedFileInputStream(const std::string& name, const CTwofishEncryption& cipher);

    // A new encrypted stream on the same file with this stream's cipher state; 7 when there
    // is no name.
    std::unique_ptr<CFileInputStream> Copy() const override;
    // Decrypts the plain block at blockStart: reads the ciphertext with its chaining input
    // and delivers at most the plain length. Throws 9 when the file cannot be positioned or
    // holds fewer than 16 bytes there.
    void ReadBlock(TBlock& block, int64_t blockStart) override;

    int64_t PlainLength() const { return Size(); }

private:
    void ReadHeader();

    CTwofishEncryption m_cipher;
    std::unique_ptr<uint8_t[]> m_buffer;
};

} // namespace Galdrimon
