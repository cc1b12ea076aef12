#include "mapdata/EncryptedFileInputStream.h"

#include "base/Result.h"

#include <cstdint>

namespace Galdrimon
{

const std::string& CEncryptedFileInputStream::CheckedKey(const std::string& key)
{
    if (key.size() < KMinimumKeyLength)
        throw TResult(KErrorEncryptionKeyTooShort);
    return key;
}

CEncryptedFileInputStream::CEncryptedFileInputStream(const std::string& name, const std::string& key) :
    CFileInputStream((CheckedKey(key), name), KBlockSize, KBlockCount), m_key(key)
{
    uint8_t header[KHeaderSize];
    SeekDescriptor(0);
    if (ReadDescriptor(header, sizeof header) < sizeof header)
        throw TResult(KErrorIo);
    // No header format is recognised yet.
    throw TResult(KErrorUnimplemented);
}

std::unique_ptr<CFileInputStream> CEncryptedFileInputStream::Copy() const
{
    if (Name().empty())
        throw TResult(KErrorUnimplemented);
    return std::make_unique<CEncryptedFileInputStream>(Name(), m_key);
}

} // namespace Galdrimon
