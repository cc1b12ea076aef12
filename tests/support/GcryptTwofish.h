// libgcrypt's Twofish in cipher-block chaining, as an independent peer of the project's
// cipher in tests and benchmarks (16- and 32-byte keys: libgcrypt takes no other length).
#pragma once

#include <gcrypt.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Galdrimon
{

class CGcryptTwofishCbc
{
public:
    CGcryptTwofishCbc(const std::string& key, const uint8_t* iv)
    {
        static const bool ready = [] {
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
            return true;
        }();
        (void)ready;
        const int algorithm = key.size() == 16 ? GCRY_CIPHER_TWOFISH128 : GCRY_CIPHER_TWOFISH;
        if (gcry_cipher_open(&m_handle, algorithm, GCRY_CIPHER_MODE_CBC, 0) ||
            gcry_cipher_setkey(m_handle, key.data(), key.size()) || gcry_cipher_setiv(m_handle, iv, 16))
            throw std::runtime_error("libgcrypt refused the Twofish key");
    }
    ~CGcryptTwofishCbc() { gcry_cipher_close(m_handle); }
    CGcryptTwofishCbc(const CGcryptTwofishCbc&) = delete;
    CGcryptTwofishCbc& operator=(const CGcryptTwofishCbc&) = delete;

    // Whole blocks, in place; the chain goes on from call to call.
    void Encrypt(uint8_t* data, size_t length) { gcry_cipher_encrypt(m_handle, data, length, nullptr, 0); }
    void Decrypt(uint8_t* data, size_t length) { gcry_cipher_decrypt(m_handle, data, length, nullptr, 0); }

private:
    gcry_cipher_hd_t m_handle = nullptr;
};

// The encrypted file of the plain bytes (mapdata/EncryptedFileInputStream.h) made by
// libgcrypt, with the given initial vector and zero filler.
inline std::vector<uint8_t> GcryptEncryptMapBytes(const std::vector<uint8_t>& plain, const std::string& key,
                                                  const uint8_t* iv)
{
    std::vector<uint8_t> file = {'Q', 'v', 'C', 'i', 'T', 'w', 'o', 'f'};
    for (uint32_t v : {uint32_t(plain.size()), 16u})
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back(uint8_t(v >> shift));
    file.insert(file.end(), iv, iv + 16);
    const size_t start = file.size();
    file.insert(file.end(), plain.begin(), plain.end());
    file.resize(start + (plain.size() + 15) / 16 * 16, 0);
    CGcryptTwofishCbc cipher(key, iv);
    cipher.Encrypt(file.data() + start, file.size() - start);
    return file;
}

} // namespace Galdrimon
