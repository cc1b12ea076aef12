/*
 * Encrypts and decrypts 16-byte blocks with Twofish by table lookups. Tables() builds the fixed
 * tables once, and Schedule combines them with a key into m_subkeys and m_sbox, which the block
 * methods then only read. EncryptBlock runs the rounds forwards; DecryptBlock passes its block to
 * DecryptBlocks, which undoes them in batches. The public constructor runs SelfTest once per
 * process, and SelfTest makes its own ciphers through the private constructor, which leaves that
 * check out.
 */
#include "mapdata/TwofishEncryption.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Galdrimon
{

namespace
{

// The fixed tables: the two byte permutations q0 and q1 and the multiplication of a byte
// by each column of the MDS matrix.
struct TTwofishTables
{
    uint8_t q[2][256];
    // mds[c][x] is the product of x with matrix column c, with row r in byte r, so that the XOR of
    // four entries is a whole matrix product.
    uint32_t mds[4][256];

    TTwofishTables();
};

// Multiplication in GF(2^8) modulo the given primitive polynomial.
uint8_t GfMultiply(uint8_t a, uint8_t b, uint32_t polynomial)
{
    // x is wider than a byte so that the bit shifted out stays visible at 0x100, and the XOR with
    // the polynomial clears it again. For example, 0x80 times 2 modulo 0x169 becomes 0x100 and
    // then 0x69.
    uint32_t x = a, result = 0;
    for (; b; b >>= 1)
    {
        if (b & 1)
            result ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= polynomial;
    }
    return uint8_t(result);
}

// The MDS matrix and the key matrix KRs work in different fields, so their polynomials cannot be
// exchanged.
constexpr uint32_t KMdsPolynomial = 0x169;
constexpr uint32_t KRsPolynomial = 0x14D;

constexpr uint8_t KMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};

constexpr uint8_t KRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// The 4-bit tables t0 to t3 from which q0 and q1 are built.
constexpr uint8_t KQ4[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};

// Rotates a 4-bit value right by one, so 1 becomes 8. The argument must be below 16.
uint8_t Ror4(uint8_t x) { return uint8_t(((x >> 1) | (x << 3)) & 0xF); }

// Splits x into two 4-bit halves and mixes and substitutes them twice. For q0 and x = 0 the first
// tables give 8 and 0xE, mixing makes these 6 and 0xF, and the last tables give 9 and 0xA. The
// halves are joined in reverse order, so the result is 0xA9.
uint8_t QPermute(int which, uint8_t x)
{
    const auto& t = KQ4[which];
    uint8_t a = x >> 4, b = x & 0xF;
    uint8_t a1 = a ^ b, b1 = uint8_t(a ^ Ror4(b) ^ ((8 * a) & 0xF));
    uint8_t a2 = t[0][a1], b2 = t[1][b1];
    uint8_t a3 = a2 ^ b2, b3 = uint8_t(a2 ^ Ror4(b2) ^ ((8 * a2) & 0xF));
    uint8_t a4 = t[2][a3], b4 = t[3][b3];
    return uint8_t((b4 << 4) | a4);
}

TTwofishTables::TTwofishTables()
{
    for (int x = 0; x < 256; x++)
    {
        q[0][x] = QPermute(0, uint8_t(x));
        q[1][x] = QPermute(1, uint8_t(x));
    }
    for (int column = 0; column < 4; column++)
        for (int x = 0; x < 256; x++)
        {
            // Row 0 goes into the lowest byte: for column 0 and x = 1 the word is 0xEFEF5B01.
            uint32_t word = 0;
            for (int row = 0; row < 4; row++)
                word |= uint32_t(GfMultiply(KMds[row][column], uint8_t(x), KMdsPolynomial)) << (8 * row);
            mds[column][x] = word;
        }
}

const TTwofishTables& Tables()
{
    // A local static is built on the first call, and C++ makes other threads wait until it is
    // complete.
    static const TTwofishTables tables;
    return tables;
}

uint8_t Byte(uint32_t word, int i) { return uint8_t(word >> (8 * i)); }

uint32_t LoadLittleEndian(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void StoreLittleEndian(uint32_t v, uint8_t* p)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The byte chain of the h function for byte position j: the q permutations interleaved with
// the bytes of the key words l[0..k-1].
uint8_t KeyedSbox(const TTwofishTables& t, int j, uint8_t x, const uint32_t* l, int k)
{
    const auto& q0 = t.q[0];
    const auto& q1 = t.q[1];
    uint8_t y = x;
    // Longer keys add stages in front: k = 4 passes through both of these, k = 3 through the
    // second only, and k = 2 starts at the switch. l must hold k words. The q table used at each
    // stage depends on the byte position.
    if (k == 4)
        y = uint8_t((j == 0 || j == 3 ? q1 : q0)[y] ^ Byte(l[3], j));
    if (k >= 3)
        y = uint8_t((j <= 1 ? q1 : q0)[y] ^ Byte(l[2], j));
    switch (j)
    {
    case 0:
        return q1[q0[q0[y] ^ Byte(l[1], 0)] ^ Byte(l[0], 0)];
    case 1:
        return q0[q0[q1[y] ^ Byte(l[1], 1)] ^ Byte(l[0], 1)];
    case 2:
        return q1[q1[q0[y] ^ Byte(l[1], 2)] ^ Byte(l[0], 2)];
    default:
        return q0[q1[q1[y] ^ Byte(l[1], 3)] ^ Byte(l[0], 3)];
    }
}

// Each byte of x goes through its own keyed chain and then selects a matrix column product. XOR is
// addition in this field, so it joins the four columns.
uint32_t H(const TTwofishTables& t, uint32_t x, const uint32_t* l, int k)
{
    uint32_t z = 0;
    for (int j = 0; j < 4; j++)
        z ^= t.mds[j][KeyedSbox(t, j, Byte(x, j), l, k)];
    return z;
}

} // namespace

CTwofishEncryption::CTwofishEncryption(TUnchecked) : CEncryption(16)
{
    Tables();
}

CTwofishEncryption::CTwofishEncryption() : CEncryption(16)
{
    Tables();
    static std::once_flag checked;
    // Other threads that make a cipher wait here until the test is over. SelfTest must not use
    // this constructor, as it would enter the same call_once again and hang.
    std::call_once(checked, [] {
        if (!SelfTest())
        {
            std::fputs("the Twofish cipher failed its self-test\n", stderr);
            std::exit(1);
        }
    });
}

TResult CTwofishEncryption::SetKey(const uint8_t* key, size_t length)
{
    // A refused key leaves the earlier schedule and m_hasKey as they were.
    if (length < KMinimumKeyLength)
        return TResult(KErrorEncryptionKeyTooShort);
    if (length > KMaximumKeyLength)
        return TResult(KErrorInvalidArgument);
    Schedule(key, length);
    m_hasKey = true;
    return TResult();
}

void CTwofishEncryption::Schedule(const uint8_t* key, size_t length)
{
    const TTwofishTables& t = Tables();
    uint8_t padded[32] = {};
    std::memcpy(padded, key, length);
    // k counts the 8-byte groups of the padded key: 16 bytes give 2, 20 bytes are padded to 24 and
    // give 3. An empty key also gives 2.
    const int k = length <= 16 ? 2 : length <= 24 ? 3 : 4;

    uint32_t even[4], odd[4], sboxKeys[4];
    for (int i = 0; i < k; i++)
    {
        // Of each 8-byte group the first four bytes feed the even words and the last four the odd
        // ones. All eight together give one S-box key word through the KRs matrix.
        even[i] = LoadLittleEndian(padded + 8 * i);
        odd[i] = LoadLittleEndian(padded + 8 * i + 4);
        uint32_t s = 0;
        for (int row = 0; row < 4; row++)
        {
            uint8_t v = 0;
            for (int column = 0; column < 8; column++)
                v ^= GfMultiply(KRs[row][column], padded[8 * i + column], KRsPolynomial);
            s |= uint32_t(v) << (8 * row);
        }
        // The S-box key words are used in reverse order.
        sboxKeys[k - 1 - i] = s;
    }

    // Multiplying by this copies a small number into all four bytes: for i = 3 the inputs to H are
    // 0x06060606 and 0x07070707. The largest number is 39, so no byte carries into the next.
    constexpr uint32_t KRho = 0x01010101;
    for (uint32_t i = 0; i < 20; i++)
    {
        const uint32_t a = H(t, 2 * i * KRho, even, k);
        const uint32_t b = std::rotl(H(t, (2 * i + 1) * KRho, odd, k), 8);
        // These sums must wrap modulo 2^32, which unsigned arithmetic does.
        m_subkeys[2 * i] = a + b;
        m_subkeys[2 * i + 1] = std::rotl(a + 2 * b, 9);
    }
    // Each entry holds the keyed chain and the matrix step together, so G0 gives the same word as
    // H with the S-box key words, for four lookups. The price is 1024 chain computations at each
    // key change.
    for (int j = 0; j < 4; j++)
        for (int x = 0; x < 256; x++)
            m_sbox[size_t(j)][size_t(x)] = t.mds[j][KeyedSbox(t, j, uint8_t(x), sboxKeys, k)];
}

inline uint32_t CTwofishEncryption::G0(uint32_t x) const
{
    return m_sbox[0][Byte(x, 0)] ^ m_sbox[1][Byte(x, 1)] ^ m_sbox[2][Byte(x, 2)] ^ m_sbox[3][Byte(x, 3)];
}

void CTwofishEncryption::EncryptBlock(const uint8_t* in, uint8_t* out) const
{
    const uint32_t* k = m_subkeys.data();
    // Subkeys 0 to 3 are mixed into the input and 4 to 7 into the output. The rounds use 8 to 39,
    // four for each pass of the loop.
    uint32_t a = LoadLittleEndian(in) ^ k[0];
    uint32_t b = LoadLittleEndian(in + 4) ^ k[1];
    uint32_t c = LoadLittleEndian(in + 8) ^ k[2];
    uint32_t d = LoadLittleEndian(in + 12) ^ k[3];
    // Two rounds at a time, so that the halves change places without being moved.
    for (int r = 0; r < 16; r += 2)
    {
        uint32_t t0 = G0(a), t1 = G0(std::rotl(b, 8));
        // The first word is rotated after the XOR and the second before it. DecryptBlocks depends
        // on exactly this order.
        c = std::rotr(c ^ (t0 + t1 + k[2 * r + 8]), 1);
        d = std::rotl(d, 1) ^ (t0 + 2 * t1 + k[2 * r + 9]);
        t0 = G0(c);
        t1 = G0(std::rotl(d, 8));
        a = std::rotr(a ^ (t0 + t1 + k[2 * r + 10]), 1);
        b = std::rotl(b, 1) ^ (t0 + 2 * t1 + k[2 * r + 11]);
    }
    // The output begins with c and d, not a and b, and DecryptBlocks loads its words in the same
    // crossed order.
    StoreLittleEndian(c ^ k[4], out);
    StoreLittleEndian(d ^ k[5], out + 4);
    StoreLittleEndian(a ^ k[6], out + 8);
    StoreLittleEndian(b ^ k[7], out + 12);
}

void CTwofishEncryption::DecryptBlock(const uint8_t* in, uint8_t* out) const
{
    DecryptBlocks(in, out, 1);
}

// One buffer may serve as both in and out, since each batch is loaded in full before any of it is
// stored. A count of 0 does nothing.
void CTwofishEncryption::DecryptBlocks(const uint8_t* in, uint8_t* out, size_t count) const
{
    const uint32_t* k = m_subkeys.data();
    // Four blocks at a time: their rounds are independent, so the table lookups of one
    // overlap those of the other.
    constexpr size_t KLanes = 4;
    for (size_t done = 0; done < count;)
    {
        // Six blocks, for example, make a batch of 4 and a batch of 2.
        const size_t lanes = std::min(KLanes, count - done);
        // The round loops run over all four lanes even in a short batch, so the unused ones need
        // defined values. Their results are not stored.
        uint32_t a[KLanes] = {}, b[KLanes] = {}, c[KLanes] = {}, d[KLanes] = {};
        for (size_t i = 0; i < lanes; i++)
        {
            const uint8_t* p = in + 16 * (done + i);
            c[i] = LoadLittleEndian(p) ^ k[4];
            d[i] = LoadLittleEndian(p + 4) ^ k[5];
            a[i] = LoadLittleEndian(p + 8) ^ k[6];
            b[i] = LoadLittleEndian(p + 12) ^ k[7];
        }
        // Starts with the subkeys that encryption used last, 36 to 39.
        for (int r = 14; r >= 0; r -= 2)
        {
            for (size_t i = 0; i < KLanes; i++)
            {
                const uint32_t t0 = G0(c[i]), t1 = G0(std::rotl(d[i], 8));
                // c and d are as the round left them, so the same t0 and t1 come out again.
                // Rotating left and then XORing undoes the XOR and right rotation of EncryptBlock.
                a[i] = std::rotl(a[i], 1) ^ (t0 + t1 + k[2 * r + 10]);
                b[i] = std::rotr(b[i] ^ (t0 + 2 * t1 + k[2 * r + 11]), 1);
            }
            for (size_t i = 0; i < KLanes; i++)
            {
                const uint32_t t0 = G0(a[i]), t1 = G0(std::rotl(b[i], 8));
                c[i] = std::rotl(c[i], 1) ^ (t0 + t1 + k[2 * r + 8]);
                d[i] = std::rotr(d[i] ^ (t0 + 2 * t1 + k[2 * r + 9]), 1);
            }
        }
        for (size_t i = 0; i < lanes; i++)
        {
            uint8_t* p = out + 16 * (done + i);
            StoreLittleEndian(a[i] ^ k[0], p);
            StoreLittleEndian(b[i] ^ k[1], p + 4);
            StoreLittleEndian(c[i] ^ k[2], p + 8);
            StoreLittleEndian(d[i] ^ k[3], p + 12);
        }
        done += lanes;
    }
}

namespace
{

// Takes digits and capital letters A to F only, and hex must hold two characters for each byte.
void FromHex(const char* hex, uint8_t* bytes, size_t count)
{
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    for (size_t i = 0; i < count; i++)
        bytes[i] = uint8_t(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
}

struct TKnownAnswer
{
    size_t keyLength;
    const char* key;
    const char* plain;
    const char* cipher;
    // The ciphertext after 49 chained encryptions from a zero key and block.
    const char* chained;
};

constexpr TKnownAnswer KKnownAnswers[] = {
    {16, "00000000000000000000000000000000", "00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A",
     "5D9D4EEFFA9151575524F115815A12E0"},
    {24, "0123456789ABCDEFFEDCBA98765432100011223344556677", "00000000000000000000000000000000",
     "CFD1D2E5A9BE9CDF501F13B892BD2248", "E75449212BEEF9F4A390BD860A640941"},
    {32, "0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF", "00000000000000000000000000000000",
     "37527BE0052334B89F0CFCCAE87CFA20", "37FE26FF1CF66175F5DDF4C33B97A205"},
};

} // namespace

bool CTwofishEncryption::SelfTest()
{
    for (const TKnownAnswer& test : KKnownAnswers)
    {
        uint8_t key[32] = {}, plain[16], expected[16], block[16];
        FromHex(test.key, key, test.keyLength);
        FromHex(test.plain, plain, 16);
        FromHex(test.cipher, expected, 16);
        CTwofishEncryption cipher(KUnchecked);
        cipher.Schedule(key, test.keyLength);
        for (int round = 0; round < 2; round++)
        {
            cipher.EncryptBlock(plain, block);
            if (std::memcmp(block, expected, 16) != 0)
                return false;
            // Decrypting in place also tests that one buffer can be both input and output.
            cipher.DecryptBlock(block, block);
            if (std::memcmp(block, plain, 16) != 0)
                return false;
        }

        // Chained: each ciphertext becomes the next plain block, and the plain block before
        // it moves into the front of the key, whose other bytes shift back.
        uint8_t chainKey[32] = {}, chainPlain[16] = {}, chainCipher[16];
        for (int i = 0; i < 49; i++)
        {
            cipher.Schedule(chainKey, test.keyLength);
            cipher.EncryptBlock(chainPlain, chainCipher);
            // The order matters: the old front of the key must move back before the plain block
            // overwrites it, and the plain block must be copied before the ciphertext replaces it.
            // For a 16-byte key nothing moves; for 24 bytes the first 8 do.
            std::memmove(chainKey + 16, chainKey, test.keyLength - 16);
            std::memcpy(chainKey, chainPlain, 16);
            std::memcpy(chainPlain, chainCipher, 16);
        }
        FromHex(test.chained, expected, 16);
        if (std::memcmp(chainCipher, expected, 16) != 0)
            return false;
    }

    // A key of any length has the schedule of its zero-padded form.
    uint8_t key[32] = {};
    for (int length = 31; length >= 0; length--)
    {
        for (int i = 0; i < 32; i++)
            key[i] = i < length ? uint8_t(0x35 + 7 * i) : 0;
        // A 20-byte key is compared with the same key given as 24 bytes with explicit zeros.
        // Schedule is called directly because SetKey refuses lengths below 8.
        const size_t padded = length <= 16 ? 16 : length <= 24 ? 24 : 32;
        CTwofishEncryption shortKey(KUnchecked), paddedKey(KUnchecked);
        shortKey.Schedule(key, size_t(length));
        paddedKey.Schedule(key, padded);
        if (!shortKey.SameSchedule(paddedKey))
            return false;
    }
    return true;
}

} // namespace Galdrimon
