// Making encrypted map files for tests and benchmarks: the file format of
// mapdata/EncryptedFileInputStream.h, written with the project's own cipher
// (EncryptBlock in cipher-block chaining) from a random initial vector; the bytes that fill
// up the last block are random too.
#pragma once

#include "base/Result.h"
#include "mapdata/EncryptedFileInputStream.h"
#include "mapdata/TwofishEncryption.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace Galdrimon
{

// The header of an encrypted file: tag, plain length, block size 16 and the initial vector.
inline std::vector<uint8_t> EncryptedFileHeader(int32_t plainLength, const uint8_t* iv, uint32_t blockSize = 16)
{
    std::vector<uint8_t> header(CEncryptedFileInputStream::KTag, CEncryptedFileInputStream::KTag + 8);
    for (uint32_t v : {uint32_t(plainLength), blockSize})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(uint8_t(v >> shift));
    header.insert(header.end(), iv, iv + 16);
    return header;
}

// The plain bytes filled up to whole blocks with random bytes.
inline std::vector<uint8_t> PaddedToBlocks(const std::vector<uint8_t>& plain, std::mt19937& random)
{
    std::vector<uint8_t> padded = plain;
    while (padded.size() % 16)
        padded.push_back(uint8_t(random()));
    return padded;
}

// The whole encrypted file of the plain bytes under the key. Throws the cipher's codes.
inline std::vector<uint8_t> EncryptMapBytes(const std::vector<uint8_t>& plain, const std::string& key,
                                            uint32_t seed = std::random_device()())
{
    CTwofishEncryption cipher;
    if (TResult result = cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size()); result.Code())
        throw result;
    std::mt19937 random(seed);
    uint8_t iv[16];
    for (uint8_t& b : iv)
        b = uint8_t(random());
    std::vector<uint8_t> file = EncryptedFileHeader(int32_t(plain.size()), iv);
    std::vector<uint8_t> padded = PaddedToBlocks(plain, random);
    const size_t start = file.size();
    file.resize(start + padded.size());
    uint8_t previous[16];
    std::memcpy(previous, iv, 16);
    cipher.EncryptCbc(padded.data(), file.data() + start, previous, padded.size() / 16);
    return file;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes the encrypted form of a plain file.
inline void EncryptMapFile(const std::string& plainPath, const std::string& encryptedPath, const std::string& key)
{
    WriteFileBytes(encryptedPath, EncryptMapBytes(ReadFileBytes(plainPath), key));
}

} // namespace Galdrimon
