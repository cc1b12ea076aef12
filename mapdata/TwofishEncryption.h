// CTwofishEncryption: the Twofish block cipher (128-bit blocks; keys of 128, 192 or 256
// bits), as its authors published it with its test tables.
//
// A key of 8 to 32 bytes is padded with zero bytes to the next of 16, 24 and 32 bytes, as
// the algorithm prescribes for shorter keys: an 8-byte key acts as that key followed by 8
// zero bytes, a 20-byte key as a 24-byte key ending in 4 zero bytes. Fewer than 8 bytes
// are refused with 41 ("encryption key is too short"), more than 32 with 15 (the key
// schedule takes at most 32 bytes).
//
// The tables of the algorithm (the q permutations and the MDS multiplication by each
// matrix column) are built once per process; setting a key folds the key-dependent S-boxes
// and the MDS matrix into four tables of 256 words and computes the 40 round subkeys, so
// that a block costs table lookups and additions. The first cipher made in a process checks
// itself against the published test data and ends the process with status 1 when it fails.
//
// A cipher is used by one thread at a time; copies are independent.
#pragma once

#include "mapdata/Encryption.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Galdrimon
{

class CTwofishEncryption : public CEncryption
{
public:
    static constexpr size_t KMinimumKeyLength = 8;
    static constexpr size_t KMaximumKeyLength = 32;

    // A cipher without a key: its schedule is all zero until SetKey.
    CTwofishEncryption();
    CTwofishEncryption(const CTwofishEncryption&) = default;
    CTwofishEncryption& operator=(const CTwofishEncryption&) = default;

    TResult SetKey(const uint8_t* key, size_t length) override;
    void EncryptBlock(const uint8_t* in, uint8_t* out) const override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) const override;

    bool HasKey() const { return m_hasKey; }
    // The key schedule: the 40 subkeys and the four key-dependent tables.
    bool SameSchedule(const CTwofishEncryption& other) const
    {
        return m_subkeys == other.m_subkeys && m_sbox == other.m_sbox;
    }

    // Runs the published known-answer and chained tests for 16-, 24- and 32-byte keys and
    // checks that every key of 0 to 31 bytes has the schedule of its zero-padded form.
    static bool SelfTest();

protected:
    void DecryptBlocks(const uint8_t* in, uint8_t* out, size_t count) const override;

private:
    enum TUnchecked
    {
        KUnchecked
    };
    // A cipher that skips the self-test (for the self-test itself).
    explicit CTwofishEncryption(TUnchecked);
    // Computes the schedule of a key of at most 32 bytes (padded with zeros).
    void Schedule(const uint8_t* key, size_t length);
    uint32_t G0(uint32_t x) const;

    std::array<uint32_t, 40> m_subkeys{};
    std::array<std::array<uint32_t, 256>, 4> m_sbox{};
    bool m_hasKey = false;
};

} // namespace Galdrimon
