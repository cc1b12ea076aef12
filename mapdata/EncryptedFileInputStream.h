// CEncryptedFileInputStream: a block-cached file stream over an encrypted map file, which a
// database reads exactly as a plain file.
//
// This build knows no encrypted-file format yet: the stream checks the key and the file's
// 32-byte header and then refuses the file with 7 (unimplemented). Block decryption and
// Copy are added with the format.
#pragma once

#include "base/FileInputStream.h"

#include <string>

namespace Galdrimon
{

class CEncryptedFileInputStream : public CFileInputStream
{
public:
    static constexpr size_t KBlockSize = 65536;
    static constexpr size_t KBlockCount = 32;
    static constexpr size_t KHeaderSize = 32;
    static constexpr size_t KMinimumKeyLength = 8;

    // Opens the file by UTF-8 name with the key bytes. Throws 41 (encryption key is too
    // short) for fewer than 8 key bytes, the open's code (6 for a missing file), 9 for a
    // file shorter than its 32-byte header and 7 for a header that is not one of an
    // encrypted map file.
    CEncryptedFileInputStream(const std::string& name, const std::string& key);

    // A new encrypted stream on the same file with the same key; 7 when there is no name.
    std::unique_ptr<CFileInputStream> Copy() const override;

private:
    static const std::string& CheckedKey(const std::string& key);

    std::string m_key;
};

} // namespace Galdrimon
