// The Twofish cipher and encrypted map files: the published test data, libgcrypt as an
// independent peer, and the decrypting file stream.
#include "EncryptedMapFile.h"
#include "GcryptTwofish.h"

#include "base/Result.h"
#include "mapdata/EncryptedFileInputStream.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/TwofishEncryption.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace Galdrimon
{
namespace
{

// Reads two digits per byte, so 9F58 gives 0x9F and 0x58. A single digit left at the end is
// ignored.
std::vector<uint8_t> Hex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The same seed gives the same bytes on every run. Tests use different seeds to keep plain text,
// key and chaining input unrelated.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// A refused key is reported as a failure but does not stop the test, since a function that returns
// a value cannot use ASSERT.
CTwofishEncryption Cipher(const std::vector<uint8_t>& key)
{
    CTwofishEncryption cipher;
    EXPECT_EQ(cipher.SetKey(key.data(), key.size()).Code(), 0u);
    return cipher;
}

// The process id keeps test processes that run at the same time from writing to each other's
// files.
std::string TempPath(const std::string& name)
{
    return (std::filesystem::path(testing::TempDir()) / (std::to_string(getpid()) + "_" + name)).string();
}

// Every plain byte of a stream, read chunk by chunk from the start.
std::vector<uint8_t> ReadAll(MInputStream& stream)
{
    std::vector<uint8_t> bytes;
    // The stream may have been read before, so the position is set back first. Read chooses the
    // length of each chunk itself and fails at the end of the data, which is why EndOfData is
    // asked before each call.
    stream.Seek(0);
    while (!stream.EndOfData())
    {
        const uint8_t* data;
        size_t length;
        stream.Read(data, length);
        bytes.insert(bytes.end(), data, data + length);
    }
    return bytes;
}

TEST(Twofish, PublishedTestData)
{
    struct TCase
    {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    // The keys are 16, 24 and 32 bytes long, so each key size of the cipher is covered.
    const TCase cases[] = {
        {"00000000000000000000000000000000", "00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
        {"0123456789ABCDEFFEDCBA98765432100011223344556677", "00000000000000000000000000000000",
         "CFD1D2E5A9BE9CDF501F13B892BD2248"},
        {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF", "00000000000000000000000000000000",
         "37527BE0052334B89F0CFCCAE87CFA20"},
        // Steps of the chained tests.
        {"00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A", "D491DB16E7B1C39E86CB086B789F5419"},
        {"9F589F5CF6122C32B6BFEC2F2AE8C35A", "D491DB16E7B1C39E86CB086B789F5419", "019F9809DE1711858FAAC3A3BA20FBC3"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.key);
        const CTwofishEncryption cipher = Cipher(Hex(c.key));
        std::vector<uint8_t> block = Hex(c.plain);
        // Input and output are the same buffer, which checks that a block can be encrypted and
        // decrypted in place.
        cipher.EncryptBlock(block.data(), block.data());
        EXPECT_EQ(block, Hex(c.cipher));
        cipher.DecryptBlock(block.data(), block.data());
        EXPECT_EQ(block, Hex(c.plain));
    }

    // 49 chained encryptions from a zero key and block: each ciphertext is the next plain
    // block, and the plain block moves into the front of the key.
    const std::pair<size_t, const char*> chained[] = {{16, "5D9D4EEFFA9151575524F115815A12E0"},
                                                      {24, "E75449212BEEF9F4A390BD860A640941"},
                                                      {32, "37FE26FF1CF66175F5DDF4C33B97A205"}};
    for (const auto& [keyLength, expected] : chained)
    {
        SCOPED_TRACE(keyLength);
        std::vector<uint8_t> key(keyLength), plain(16), cipherText(16);
        for (int i = 0; i < 49; i++)
        {
            // The key changes in each round, so a new cipher is set up every time.
            Cipher(key).EncryptBlock(plain.data(), cipherText.data());
            // The front of the key must move back before the plain block overwrites it. With 24
            // bytes, bytes 0 to 7 go to 16 to 23 and the plain block then fills 0 to 15. With 16
            // bytes nothing is moved.
            std::memmove(key.data() + 16, key.data(), keyLength - 16);
            std::memcpy(key.data(), plain.data(), 16);
            plain = cipherText;
        }
        EXPECT_EQ(cipherText, Hex(expected));
    }
    EXPECT_TRUE(CTwofishEncryption::SelfTest());
}

TEST(Twofish, KeyLengths)
{
    const std::vector<uint8_t> bytes = RandomBytes(40, 7);
    CTwofishEncryption cipher;
    EXPECT_FALSE(cipher.HasKey());
    // 7 bytes is one short of the least length accepted and 33 one more than the greatest. The
    // random buffer holds 40, so both calls stay inside it.
    EXPECT_EQ(cipher.SetKey(bytes.data(), 7).Code(), KErrorEncryptionKeyTooShort);
    EXPECT_FALSE(cipher.HasKey());
    EXPECT_EQ(cipher.SetKey(bytes.data(), 33).Code(), KErrorInvalidArgument);

    // Shorter keys are padded with zeros to 16, 24 or 32 bytes.
    for (size_t length : {8, 15, 17, 20, 25, 31})
    {
        SCOPED_TRACE(length);
        std::vector<uint8_t> key(bytes.begin(), bytes.begin() + ptrdiff_t(length));
        std::vector<uint8_t> padded = key;
        // Rounds up to the next full key size: 15 becomes 16, 17 becomes 24 and 25 becomes 32.
        padded.resize(length <= 16 ? 16 : length <= 24 ? 24 : 32, 0);
        const CTwofishEncryption a = Cipher(key), b = Cipher(padded);
        EXPECT_TRUE(a.SameSchedule(b));
        uint8_t x[16], y[16];
        a.EncryptBlock(bytes.data(), x);
        b.EncryptBlock(bytes.data(), y);
        EXPECT_EQ(std::memcmp(x, y, 16), 0);
    }
}

TEST(Twofish, ChainsLikeLibgcrypt)
{
    // Exactly 1000 cipher blocks, so no padding comes into the comparison.
    const std::vector<uint8_t> plain = RandomBytes(16 * 1000, 11);
    const std::vector<uint8_t> iv = RandomBytes(16, 12);
    for (size_t keyLength : {16, 32})
    {
        SCOPED_TRACE(keyLength);
        const std::vector<uint8_t> keyBytes = RandomBytes(keyLength, uint32_t(keyLength));
        const std::string key(keyBytes.begin(), keyBytes.end());
        std::vector<uint8_t> theirs = plain;
        CGcryptTwofishCbc(key, iv.data()).Encrypt(theirs.data(), theirs.size());

        const CTwofishEncryption cipher = Cipher(keyBytes);
        std::vector<uint8_t> ours(plain.size());
        // A copy, because EncryptCbc changes it: afterwards it holds the last ciphertext block,
        // ready for a following call. The original iv is needed again for decrypting.
        std::vector<uint8_t> previous = iv;
        cipher.EncryptCbc(plain.data(), ours.data(), previous.data(), plain.size() / 16);
        EXPECT_EQ(ours, theirs);
        EXPECT_TRUE(std::equal(previous.begin(), previous.end(), theirs.end() - 16));

        // Decrypted in two parts, in place: the chaining input carries over.
        previous = iv;
        // Lengths are counted in blocks but pointers in bytes, hence the 16 * 300 in the second
        // call. In place, each ciphertext block is overwritten although the next block still needs
        // it for chaining, so the cipher has to keep it.
        cipher.DecryptCbc(ours.data(), ours.data(), previous.data(), 300);
        cipher.DecryptCbc(ours.data() + 16 * 300, ours.data() + 16 * 300, previous.data(), 700);
        EXPECT_EQ(ours, plain);
    }
}

TEST(EncryptedFileInputStream, DeliversThePlainData)
{
    const std::string key = "correct horse";
    const std::string path = TempPath("stream.enc");
    // Two and a bit blocks of 64 KiB, ending inside a cipher block.
    const std::vector<uint8_t> plain = RandomBytes(2 * 65536 + 1000 + 5, 3);
    WriteFileBytes(path, EncryptMapBytes(plain, key, 99));

    CEncryptedFileInputStream stream(path, key);
    // Size is the plain length without the padding: 132077 bytes end 13 bytes into the last cipher
    // block.
    EXPECT_EQ(stream.Size(), int64_t(plain.size()));
    EXPECT_EQ(ReadAll(stream), plain);

    // A block in the middle decrypts alone from the ciphertext before it.
    CEncryptedFileInputStream seeking(path, key);
    // Position 70000 lies in the second block of 64 KiB, which ends at 131072. The read delivers
    // just the rest of that block, 61072 bytes.
    seeking.Seek(70000);
    const uint8_t* data;
    size_t length;
    seeking.Read(data, length);
    ASSERT_EQ(length, size_t(2 * 65536 - 70000));
    EXPECT_EQ(std::memcmp(data, plain.data() + 70000, length), 0);

    // A copy decrypts without the key.
    std::unique_ptr<CFileInputStream> copy = stream.Copy();
    EXPECT_EQ(ReadAll(*copy), plain);
    // Seeking exactly to the end is allowed, and only the read after it fails.
    copy->Seek(int64_t(plain.size()));
    EXPECT_EQ(CatchResult([&] { copy->Read(data, length); }), KErrorEndOfData);

    // Libgcrypt's files read the same.
    const std::vector<uint8_t> iv = RandomBytes(16, 5);
    // Keys of 16 and 32 bytes, the two lengths libgcrypt has for Twofish.
    for (const std::string& gcryptKey : {std::string(16, 'k'), std::string("0123456789abcdefghijklmnopqrstuv")})
    {
        WriteFileBytes(path, GcryptEncryptMapBytes(plain, gcryptKey, iv.data()));
        CEncryptedFileInputStream theirs(path, gcryptKey);
        EXPECT_EQ(ReadAll(theirs), plain);
    }

    // An empty file of plain length 0.
    WriteFileBytes(path, EncryptMapBytes({}, key));
    CEncryptedFileInputStream empty(path, key);
    EXPECT_EQ(empty.Size(), 0);
    EXPECT_EQ(CatchResult([&] { empty.Read(data, length); }), KErrorEndOfData);
    std::filesystem::remove(path);
}

TEST(EncryptedFileInputStream, BadFiles)
{
    // Eight characters, the shortest key accepted, so the failures below come from the file and
    // not from the key.
    const std::string key = "12345678";
    const std::string path = TempPath("bad.enc");
    const std::vector<uint8_t> good = EncryptMapBytes(RandomBytes(100, 1), key, 1);
    // Returns a copy of the good file with some bytes replaced from offset at. The cases use the
    // tag at 0, the plain length at 8 and the block size at 12, the last two as four bytes with
    // the highest first.
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> file = good;
        std::copy(bytes.begin(), bytes.end(), file.begin() + ptrdiff_t(at));
        return file;
    };
    struct TCase
    {
        const char* name;
        std::vector<uint8_t> file;
        uint32_t code;
    };
    const TCase cases[] = {
        {"20 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 20), KErrorIo},
        {"wrong tag", patched(0, {'Q', 'v', 'C', 'i', 'T', 'w', 'o', 'g'}), KErrorUnimplemented},
        {"block size 8", patched(12, {0, 0, 0, 8}), KErrorUnimplemented},
        {"negative length", patched(8, {0xFF, 0xFF, 0xFF, 0xF0}), KErrorUnimplemented},
        // 100 bytes need 7 cipher blocks: 112 bytes of the 112 there are. 113 need 8.
        {"length beyond the ciphertext", patched(8, {0, 0, 0, 113}), KErrorUnimplemented},
        {"last block cut", std::vector<uint8_t>(good.begin(), good.end() - 1), KErrorUnimplemented},
    };
    for (const TCase& c : cases)
    {
        WriteFileBytes(path, c.file);
        // The constructor makes these checks itself, so creating the stream is enough and nothing
        // has to be read.
        EXPECT_EQ(CatchResult([&] { CEncryptedFileInputStream(path, key); }), c.code) << c.name;
    }
    // 112 bytes fill the 7 cipher blocks exactly, so this is the greatest length the file can
    // claim and it still opens.
    WriteFileBytes(path, patched(8, {0, 0, 0, 112}));
    EXPECT_EQ(CatchResult([&] { CEncryptedFileInputStream(path, key); }), 0u);
    EXPECT_EQ(CatchResult([&] { CEncryptedFileInputStream(path, "1234567"); }), KErrorEncryptionKeyTooShort);

    // A wrong key decrypts to bytes that are no map.
    WriteFileBytes(path, good);
    CType1MapDataAccessor accessor;
    // The error is the one for an unknown map format, not one about the key, so a caller cannot
    // tell a wrong key from a file that is no map.
    EXPECT_EQ(CatchResult([&] { accessor.OpenEncrypted(CString(path.c_str()), "87654321"); }), KErrorUnknownDataFormat);
    std::filesystem::remove(path);
}

} // namespace
} // namespace Galdrimon
