// bench-library: compiler
// Encrypted map files: the whole Monaco map read plain and encrypted (open, then every
// object of every layer), and Twofish decryption in cipher-block chaining of 64 MiB by the
// project's cipher and by libgcrypt's, with 16- and 32-byte keys.
#include "EncryptedMapFile.h"
#include "GcryptTwofish.h"
#include "MonacoMap.h"

#include "base/Logger.h"
#include "geometry/Projection.h"
#include "mapdata/TwofishEncryption.h"
#include "mapdata/Type1MapDataBase.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

// Times reading one map in two forms and decrypting one buffer with two ciphers. Both map
// benchmarks go through ReadWholeMap, which gets its files from Maps(); they are built on the
// first call and removed at program exit. Both cipher benchmarks take their input from CbcData(),
// filled once and handed over as a mutable buffer, so its contents carry over from one pass and
// one benchmark to the next.
const std::string KKey = "benchmark key 16";

struct TMonacoMaps
{
    std::string plain;
    std::string encrypted;
    // Stays false when the source extract is absent. The two paths are then empty, so ReadWholeMap
    // and the destructor test this flag before using them.
    bool available = false;

    TMonacoMaps()
    {
        const std::string osm = MonacoOsmPath();
        if (!std::filesystem::exists(osm))
            return;
        Logger.SetMaxLevel(KLogWarning);
        plain = BenchTemporaryPath("galdrimon_encrypted_bench", ".qvf1");
        encrypted = BenchTemporaryPath("galdrimon_encrypted_bench", ".enc");
        CompileMonacoMap(osm, plain, KDefaultWebMercatorParameters);
        EncryptMapFile(plain, encrypted, KKey);
        available = true;
    }
    ~TMonacoMaps()
    {
        if (available)
        {
            std::filesystem::remove(plain);
            std::filesystem::remove(encrypted);
        }
    }
};

const TMonacoMaps& Maps()
{
    // Built on the first call, which ReadWholeMap makes before its loop, so compiling and
    // encrypting the map are not timed.
    static const TMonacoMaps maps;
    return maps;
}

void ReadWholeMap(benchmark::State& state, bool encrypted)
{
    const TMonacoMaps& maps = Maps();
    if (!maps.available)
    {
        // The return matters as well: going on would ask for the size of a file with an empty
        // path, which throws.
        state.SkipWithError("monaco-2021-04-21.osm not found");
        return;
    }
    CType1MapDataAccessor accessor;
    size_t objects = 0;
    for (auto _ : state)
    {
        // Opened inside the loop so that opening counts in the time, as does destroying the
        // database when the iteration ends.
        std::unique_ptr<CMapDataBase> database = encrypted ? accessor.OpenEncrypted(CString(maps.encrypted.c_str()), KKey)
                                                           : accessor.OpenFile(CString(maps.plain.c_str()));
        // Reset on each pass, so the counter reports the objects of one read and not a sum over
        // iterations.
        objects = 0;
        for (size_t i = 0; i < database->LayerCount(); i++)
            database->FindInLayer(*database->LayerName(i), TRect(), [&](std::unique_ptr<CMapObject>) {
                objects++;
                return true;
            });
        benchmark::DoNotOptimize(objects);
    }
    state.counters["objects"] = double(objects);
    // Both variants count the plain file's size, which keeps their throughput figures comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(maps.plain)));
}

void BM_ReadMonacoPlain(benchmark::State& state) { ReadWholeMap(state, false); }
void BM_ReadMonacoEncrypted(benchmark::State& state) { ReadWholeMap(state, true); }

// 67,108,864 bytes, a whole number of 16-byte blocks: DecryptCbc is given 4,194,304 of them.
constexpr size_t KCbcBytes = 64 << 20;

std::vector<uint8_t>& CbcData()
{
    static std::vector<uint8_t> data = [] {
        std::vector<uint8_t> bytes(KCbcBytes);
        // The fixed seed gives the same starting bytes in every run.
        std::mt19937 random(1);
        for (uint8_t& b : bytes)
            b = uint8_t(random());
        return bytes;
    }();
    return data;
}

void BM_TwofishCbcDecrypt64MiB(benchmark::State& state)
{
    const std::string key(size_t(state.range(0)), 'k');
    CTwofishEncryption cipher;
    cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
    std::vector<uint8_t>& data = CbcData();
    uint8_t previous[16] = {};
    for (auto _ : state)
        cipher.DecryptCbc(data.data(), data.data(), previous, KCbcBytes / 16);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(KCbcBytes));
}

void BM_LibgcryptTwofishCbcDecrypt64MiB(benchmark::State& state)
{
    const std::string key(size_t(state.range(0)), 'k');
    const uint8_t iv[16] = {};
    CGcryptTwofishCbc cipher(key, iv);
    std::vector<uint8_t>& data = CbcData();
    for (auto _ : state)
        cipher.Decrypt(data.data(), KCbcBytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(KCbcBytes));
}

} // namespace

BENCHMARK(BM_ReadMonacoPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMonacoEncrypted)->Unit(benchmark::kMillisecond);
// Each Arg reaches the benchmark as state.range(0), the key length in bytes.
BENCHMARK(BM_TwofishCbcDecrypt64MiB)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibgcryptTwofishCbcDecrypt64MiB)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
