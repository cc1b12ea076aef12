#include "compiler/TextIndexBuilder.h"

#include "base/Logger.h"
#include "base/Result.h"
#include "base/ThreadPool.h"
#include "compiler/ObjectRecord.h"
#include "compiler/OutputFile.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "mapdata/StringTable.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1StringTable.h"
#include "platform/File.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <new>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace Galdrimon
{

namespace
{

// With fewer bytes of object trees than this a map is read on one thread.
constexpr uint64_t KParallelTreeBytes = 65536;
// Runs per thread: more than one, so that threads that finish early take more.
constexpr uint64_t KRunsPerThread = 4;

// The amount of object data of each layer, to balance the runs by: for a compiled map the
// bytes of the layer's full-detail tree (plus 1), else 1 for every layer.
std::vector<uint64_t> LayerWeights(const CMapDataBase& database, size_t layerCount)
{
    std::vector<uint64_t> weights(layerCount, 1);
    if (const auto* map = dynamic_cast<const CType1MapDataBase*>(&database))
        for (size_t i = 0; i < layerCount && i < map->Type1Layers().size(); i++)
            if (!map->Type1Layers()[i].trees.empty())
                // Clamped: the sizes only balance the runs and must not overflow a sum.
                weights[i] += uint64_t(std::clamp<int64_t>(map->Type1Layers()[i].trees[0].treeSize, 0, int64_t(1) << 40));
    return weights;
}

// Where the runs of layers start (the first run at 0), each run of about the same weight.
// One run when the pool has one thread or a compiled map holds little data.
std::vector<size_t> LayerRuns(const CMapDataBase& database, const std::vector<uint64_t>& weights, uint32_t threads)
{
    uint64_t total = 0;
    for (const uint64_t weight : weights)
        total += weight;
    if (dynamic_cast<const CType1MapDataBase*>(&database) && total < KParallelTreeBytes)
        threads = 1;
    std::vector<size_t> starts;
    if (!weights.empty())
        starts.push_back(0);
    if (threads <= 1)
        return starts;
    const uint64_t target = std::max<uint64_t>(total / (KRunsPerThread * threads), 1);
    uint64_t run = 0;
    for (size_t i = 0; i < weights.size(); i++)
    {
        if (run > 0 && run + weights[i] > target)
        {
            starts.push_back(i);
            run = 0;
        }
        run += weights[i];
    }
    return starts;
}

// With fewer entries than this the index tree is built and written on one thread.
constexpr size_t KParallelEntries = 4096;
// Subtrees per thread for building and writing the index tree, and runs of them given to
// the pool per thread: few, since each run's arena is a large block to map and unmap.
constexpr size_t KTasksPerThread = 8;
constexpr size_t KTaskRunsPerThread = 2;
// A thread's collected set is written to the spill file once it holds this much while all
// the sets hold KSpillTotalBytes (see CTextIndexCollector::SetSpillBytes): the sets of all
// threads had held 21 MiB at the end of the 385 MB input's layers, and grown the whole time
// the layers were written.
constexpr size_t KSpillBytes = size_t(256) << 10;
constexpr size_t KSpillTotalBytes = size_t(4) << 20;
// The pieces a set is written in.
constexpr size_t KSpillPieceBytes = size_t(64) << 10;
// The collected entries are merged in about this many tasks per thread, each of at least
// KMergeTaskEntries entries.
constexpr size_t KMergeTasksPerThread = 4;
constexpr size_t KMergeTaskEntries = 2048;

} // namespace

// Arenas lent to tasks on the pool: a task takes one that no running task holds (a new one
// when all are taken) and gives it back when it ends, so that there are no more arenas than
// tasks ever ran at once. Each arena is a large block to map and, with a TLB flush on every
// processor the process runs on, to unmap; what the tasks built stays until the arenas go.
class CTextIndexArenas
{
public:
    CMemoryArena& Acquire()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_idle.empty())
        {
            m_arenas.push_back(std::make_unique<CMemoryArena>(TextIndexArenaBlockBytes()));
            return *m_arenas.back();
        }
        CMemoryArena* arena = m_idle.back();
        m_idle.pop_back();
        return *arena;
    }
    void Release(CMemoryArena& arena)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_idle.push_back(&arena);
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<CMemoryArena>> m_arenas;
    std::vector<CMemoryArena*> m_idle;
};

CTextIndexBuilder::CTextIndexBuilder(TTextAbbreviator abbreviator, int mode)
    : m_arena(TextIndexArenaBlockBytes()), m_abbreviator(std::move(abbreviator)), m_mode(mode),
      m_fullText((mode & 2) != 0), m_keys(m_arena, true),
      m_entries(m_abbreviator, m_fullText, &m_keys, true)
{
}

CTextIndexBuilder::~CTextIndexBuilder() = default;

void CTextIndexBuilder::LogProgress(size_t& logged, size_t count)
{
    for (; logged + 10000 <= count; logged += 10000)
        Logger.Info("full text index: added %d entries", int(logged + 10000));
}

void CTextIndexBuilder::AddObject(size_t layerNumber, const CMapObject& object)
{
    m_built = false;
    m_entries.AddObject(layerNumber, object);
}

void CTextIndexBuilder::AddText(const MString& value, const MString& key, size_t layerNumber, uint64_t position)
{
    m_built = false;
    m_entries.AddText(value, key, layerNumber, position);
}

void CTextIndexBuilder::AddEntry(std::u16string_view entryText, uint64_t position)
{
    m_built = false;
    m_entries.AddEntry(entryText, position);
}

uint16_t CTextIndexBuilder::AttributeIndex(const MString& key)
{
    return m_entries.AttributeIndex(key);
}

size_t CTextIndexBuilder::EntryCount() const
{
    size_t count = m_entries.Entries().size();
    for (const auto& run : m_runs)
        count += run->Entries().size();
    return count;
}

void CTextIndexBuilder::AddDataBase(CMapDataBase& database)
{
    m_built = false;
    // The layer table may grow while searching (never in practice): count it once.
    const size_t layerCount = database.LayerCount();
    const std::vector<uint64_t> weights = LayerWeights(database, layerCount);
    const std::vector<size_t> runStarts = LayerRuns(database, weights, CThreadPool::Shared().Size());
    std::unique_ptr<CMapDataBase> copy;
    if (runStarts.size() > 1 && m_entries.Entries().empty() && m_keys.Count() == 0 && m_runs.empty())
    {
        try
        {
            copy = database.Clone();
        }
        catch (const TResult&)
        {
            // A database that cannot be cloned (or a file that cannot be opened again) is
            // read on this thread.
        }
    }
    if (copy)
    {
        AddDataBaseInRuns(database, std::move(copy), weights, runStarts);
        return;
    }
    for (size_t i = 0; i < layerCount; i++)
    {
        const TLayerName layer = database.LayerName(i);
        database.FindInLayer(*layer, TRect(), [&](std::unique_ptr<CMapObject> object) {
            AddObject(i, *object);
            return true;
        });
    }
}

void CTextIndexBuilder::AddDataBaseInRuns(CMapDataBase& database, std::unique_ptr<CMapDataBase> copy,
                                          const std::vector<uint64_t>& weights, const std::vector<size_t>& runStarts)
{
    const size_t layerCount = database.LayerCount();
    std::vector<TLayerName> names(layerCount);
    for (size_t i = 0; i < layerCount; i++)
        names[i] = database.LayerName(i);
    const size_t runCount = runStarts.size();
    auto runEnd = [&](size_t run) { return run + 1 < runCount ? runStarts[run + 1] : layerCount; };

    // The readers not in use: the database and its copies, one more made whenever all are
    // busy, so that there are never more than threads reading. Copies are made from the
    // first copy, which reads nothing, so that no clone is made of a database in use.
    std::mutex mutex;
    std::condition_variable released;
    const std::unique_ptr<CMapDataBase> model = std::move(copy);
    std::vector<std::unique_ptr<CMapDataBase>> copies;
    std::vector<CMapDataBase*> idle = {&database};
    bool cloneFailed = false;
    auto acquire = [&]() {
        std::unique_lock<std::mutex> lock(mutex);
        if (idle.empty() && !cloneFailed)
        {
            try
            {
                copies.push_back(model->Clone());
                // Every record is read once: caching decoded arrays would only hold memory.
                copies.back()->SetCacheSize(0);
                return copies.back().get();
            }
            catch (const TResult&)
            {
                cloneFailed = true;
            }
        }
        released.wait(lock, [&] { return !idle.empty(); });
        CMapDataBase* reader = idle.back();
        idle.pop_back();
        return reader;
    };
    auto release = [&](CMapDataBase* reader) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            idle.push_back(reader);
        }
        released.notify_one();
    };

    // The heaviest runs first; each keeps its entries and its failure at its own place.
    std::vector<uint64_t> runWeights(runCount, 0);
    std::vector<size_t> order(runCount);
    std::vector<std::unique_ptr<CTextIndexEntries>> runs(runCount);
    std::vector<std::exception_ptr> failures(runCount);
    for (size_t run = 0; run < runCount; run++)
    {
        for (size_t i = runStarts[run]; i < runEnd(run); i++)
            runWeights[run] += weights[i];
        order[run] = run;
    }
    if (!m_runArenas)
        m_runArenas = std::make_unique<CTextIndexArenas>();
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return runWeights[a] > runWeights[b]; });
    CThreadPool::Shared().Run(runCount, [&](size_t task) {
        const size_t run = order[task];
        CMapDataBase* reader = nullptr;
        CMemoryArena* arena = nullptr;
        try
        {
            arena = &m_runArenas->Acquire();
            runs[run] = std::make_unique<CTextIndexEntries>(m_abbreviator, m_fullText, nullptr, false, arena);
            CTextIndexEntries& entries = *runs[run];
            reader = acquire();
            for (size_t i = runStarts[run]; i < runEnd(run) && !entries.LayerOverflow(); i++)
                reader->FindInLayer(*names[i], TRect(), [&](std::unique_ptr<CMapObject> object) {
                    entries.AddObject(i, *object);
                    return !entries.LayerOverflow();
                });
        }
        catch (...)
        {
            failures[run] = std::current_exception();
        }
        if (reader)
            release(reader);
        if (arena)
            m_runArenas->Release(*arena);
    });
    // A run that could not even start holds nothing; its failure is thrown below.
    for (auto& run : runs)
        if (!run)
            run = std::make_unique<CTextIndexEntries>(m_abbreviator, m_fullText, nullptr, false);

    // Number the keys in layer order as one thread would have met them, reporting an
    // overflow, the progress messages and a failure where one thread would have.
    std::vector<std::vector<uint16_t>> numbers(runCount);
    size_t before = 0;
    size_t logged = 0;
    for (size_t run = 0; run < runCount; run++)
    {
        CTextIndexEntries& entries = *runs[run];
        const TTextIndexKeys& keys = entries.Keys();
        numbers[run].assign(keys.Count() + 1, 0);
        for (size_t k = 0; k < keys.Count(); k++)
        {
            uint16_t number = m_keys.Find(keys.List()[k]);
            if (!number)
            {
                if (m_keys.Count() >= 0xFFFF)
                    LogProgress(logged, before + keys.EntriesBefore()[k]);
                number = m_keys.Number(keys.List()[k], 0);
            }
            numbers[run][k + 1] = number;
        }
        if (entries.LayerOverflow())
        {
            LogProgress(logged, before + entries.EntriesBeforeOverflow());
            Logger.Error("layer index overflow: more than UINT16_MAX layers");
        }
        before += entries.Entries().size();
        if (failures[run])
        {
            LogProgress(logged, before);
            std::rethrow_exception(failures[run]);
        }
    }
    LogProgress(logged, before);
    CThreadPool::Shared().Run(runCount, [&](size_t task) { runs[order[task]]->RenumberAndSort(numbers[order[task]]); });
    for (auto& run : runs)
        m_runs.push_back(std::move(run));
}

CTextIndexCollector::CTextIndexCollector(TTextAbbreviator abbreviator, int mode)
    : m_abbreviator(std::move(abbreviator)), m_fullText((mode & 2) != 0), m_spillBytes(KSpillBytes),
      m_spillTotalBytes(KSpillTotalBytes)
{
}

CTextIndexCollector::~CTextIndexCollector() { CloseFile(); }

void CTextIndexCollector::CloseFile()
{
    Platform::CloseFile(TakeFile());
}

int CTextIndexCollector::TakeFile()
{
    const int file = m_file;
    m_file = -1;
    m_fileEnd = 0;
    m_spillFailed = false;
    return file;
}

size_t CTextIndexCollector::SpilledRuns() const
{
    std::lock_guard<std::mutex> lock(m_setsMutex);
    size_t runs = 0;
    for (const TThreadTexts& texts : m_sets)
        runs += texts.spilled.size();
    return runs;
}

void CTextIndexCollector::Spill(CTextIndexEntries& set)
{
    const size_t bytes = set.PackedBytes();
    int file = -1;
    int64_t offset = 0;
    {
        std::lock_guard<std::mutex> lock(m_setsMutex);
        if (m_spillFailed)
            return;
        if (m_file < 0)
        {
            m_file = Platform::OpenUnnamedTemporaryFile();
            if (m_file < 0)
            {
                m_spillFailed = true;
                return;
            }
        }
        file = m_file;
        offset = m_fileEnd;
        m_fileEnd += int64_t(bytes);
    }
    // Written outside the lock, each thread at its own place; a failed write leaves its room
    // unused and the set in memory.
    int64_t at = offset;
    const bool written = set.Pack(KSpillPieceBytes, [&](const uint8_t* data, size_t size) {
        if (!Platform::WriteFileAt(file, data, size, at))
            return false;
        at += int64_t(size);
        return true;
    });
    std::lock_guard<std::mutex> lock(m_setsMutex);
    if (!written || at != offset + int64_t(bytes))
    {
        m_spillFailed = true;
        return;
    }
    for (TThreadTexts& texts : m_sets)
        if (texts.set.get() == &set)
        {
            texts.spilled.push_back({offset, bytes});
            const size_t held = set.HeldBytes();
            set.ClearEntries();
            m_heldBytes.fetch_sub(held - set.HeldBytes(), std::memory_order_relaxed);
            return;
        }
}

bool CTextIndexCollector::LoadRun(const TSpilledRun& run, CTextIndexEntries& set) const
{
    std::vector<uint8_t> bytes(run.size);
    return Platform::ReadFileAt(m_file, bytes.data(), bytes.size(), run.offset) == int64_t(run.size) &&
           set.Unpack(bytes);
}

void CTextIndexCollector::BeginMap(const TRect& extent, const CStringTable* codedTable, bool utf8,
                                   const std::vector<CString>& layerNames)
{
    m_sets.clear();
    CloseFile();
    m_heldBytes.store(0, std::memory_order_relaxed);
    m_positions.clear();
    m_layersSeen = 0;
    m_layersBegun = 0;
    m_expectedLayers = layerNames.size();
    // A search finds a layer by its name: the second of two layers of one name would be read
    // as the first.
    bool valid = utf8;
    std::set<std::string> names;
    for (const CString& name : layerNames)
        if (!names.insert(name.ToUtf8()).second)
            valid = false;
    // The rectangle a search of a whole layer starts from (TType1MapStructure::TreeRootRectangle).
    m_root = extent;
    if (m_root.maxX < INT32_MAX)
        m_root.maxX++;
    if (m_root.maxY < INT32_MAX)
        m_root.maxY++;
    m_expand = codedTable != nullptr;
    m_codedTexts.clear();
    if (codedTable)
        for (const TStringTableEntry* entry : codedTable->CodedEntries())
            m_codedTexts.emplace_back(entry->Text(), size_t(entry->length));
    m_valid.store(valid, std::memory_order_relaxed);
}

size_t CTextIndexCollector::BeginLayer(size_t layerNumber, size_t objectCount)
{
    // A layer number beyond the entry texts' unit is reported by the read-back.
    if (layerNumber > 0xFFFF || layerNumber != m_layersBegun)
        Invalidate();
    m_layersBegun++;
    const size_t first = m_positions.size();
    m_positions.resize(first + objectCount, UINT64_MAX);
    return first;
}

CTextIndexEntries& CTextIndexCollector::ThreadSet()
{
    const std::thread::id thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m_setsMutex);
    for (TThreadTexts& texts : m_sets)
        if (texts.thread == thread)
            return *texts.set;
    auto set = std::make_unique<CTextIndexEntries>(m_abbreviator, m_fullText, nullptr, false);
    set->RecordFirstKeyPositions();
    set->KeepNarrowPositions();
    m_sets.push_back({thread, std::move(set), {}});
    return *m_sets.back().set;
}

void CTextIndexCollector::AddObject(CTextIndexEntries& set, const TObjectRecordInput& input, const COutputFile& file,
                                    size_t layerNumber, uint64_t place)
{
    if (!m_valid.load(std::memory_order_relaxed) || !HasAttributeText(input))
        return;
    // Records the writer refuses, and records a whole-layer search passes over by their box.
    if ((input.hasCodeList && !file.StringTable()) || !input.path ||
        !input.path->Bounds().Thickened(true).Intersects(m_root))
    {
        Invalidate();
        return;
    }
    try
    {
        // The text as the record stores it (UTF-8) and the reader reads it.
        const std::string utf8 = RecordAttributeText(file, input).ToUtf8();
        CString text(utf8.data(), utf8.size());
        if (m_expand)
        {
            std::u16string expanded;
            ExpandCodedAttributeText(text, expanded, CType1StringTable::KMaxCodes, [this](uint32_t index) {
                return index < m_codedTexts.size() ? &m_codedTexts[index] : nullptr;
            });
        }
        {
            // Counted also when the set throws halfway, so that a later spill of the set
            // takes away no more than was counted for it.
            struct TCount
            {
                const CTextIndexEntries& set;
                std::atomic<size_t>& total;
                const size_t before = set.HeldBytes();
                ~TCount() { total.fetch_add(set.HeldBytes() - before, std::memory_order_relaxed); }
            } count{set, m_heldBytes};
            set.AddAttributes(layerNumber, text, place);
        }
        SpillWhenFull(set);
    }
    catch (...)
    {
        // A text the reader would refuse (a code without an entry), or no memory: the
        // read-back reports it as it always has.
        Invalidate();
    }
}

void CTextIndexCollector::SetPosition(size_t place, uint64_t position)
{
    if (place < m_positions.size())
        m_positions[place] = position;
    else
        Invalidate();
}

bool CTextIndexCollector::Valid() const
{
    return m_valid.load(std::memory_order_relaxed) && m_layersSeen == m_expectedLayers &&
           m_layersBegun == m_layersSeen;
}

bool CTextIndexBuilder::AddCollected(CTextIndexCollector& collector, CMapDataBase* database)
{
    if (!collector.Valid() || !m_entries.Entries().empty() || m_keys.Count() != 0 || !m_runs.empty() ||
        !m_collectedSets.empty())
        return false;
    // The layers after those collected, read here as the read-back would.
    std::unique_ptr<CTextIndexEntries> rest;
    const size_t collected = collector.LayerCount();
    if (database && database->LayerCount() > collected)
    {
        rest = std::make_unique<CTextIndexEntries>(m_abbreviator, m_fullText, nullptr, false);
        try
        {
            const size_t layerCount = database->LayerCount();
            for (size_t i = collected; i < layerCount && !rest->LayerOverflow(); i++)
            {
                const TLayerName layer = database->LayerName(i);
                database->FindInLayer(*layer, TRect(), [&](std::unique_ptr<CMapObject> object) {
                    rest->AddObject(i, *object);
                    return !rest->LayerOverflow();
                });
            }
        }
        catch (...)
        {
            return false;
        }
        if (rest->LayerOverflow())
            return false;
    }
    // Each thread's runs written to the spill file, read back on the pool, then what its set
    // still holds: the runs of one thread share its keys.
    std::vector<std::unique_ptr<CTextIndexEntries>> loaded;
    std::vector<const CTextIndexCollector::TSpilledRun*> loadedRuns;
    for (const auto& texts : collector.m_sets)
        for (const auto& run : texts.spilled)
        {
            loaded.push_back(std::make_unique<CTextIndexEntries>(m_abbreviator, m_fullText, &texts.set->Keys(), false));
            loaded.back()->KeepNarrowPositions();
            loadedRuns.push_back(&run);
        }
    std::vector<char> loadedWhole(loaded.size(), 0);
    CThreadPool::Shared().Run(loaded.size(), [&](size_t i) {
        loadedWhole[i] = collector.LoadRun(*loadedRuns[i], *loaded[i]) ? 1 : 0;
    });
    if (std::find(loadedWhole.begin(), loadedWhole.end(), 0) != loadedWhole.end())
        return false;
    std::vector<CTextIndexEntries*> sets;
    // The first set of each thread's (its table of keys) among `sets`.
    std::vector<size_t> threadSets;
    {
        size_t next = 0;
        for (const auto& texts : collector.m_sets)
        {
            threadSets.push_back(sets.size());
            for (size_t r = 0; r < texts.spilled.size(); r++)
                sets.push_back(loaded[next++].get());
            sets.push_back(texts.set.get());
        }
    }
    const std::vector<CTextIndexEntries*> collectedSets = sets;
    // Every object with entries was written at a position.
    const std::vector<uint64_t>& positions = collector.m_positions;
    for (const CTextIndexEntries* set : sets)
        for (const TEntry& entry : set->Entries())
            for (uint32_t i = 0; i < entry.list.count; i++)
            {
                const uint64_t place = set->PositionAt(entry.list, i);
                if (place >= positions.size() || positions[size_t(place)] == UINT64_MAX)
                    return false;
            }

    // The keys in the order one thread reading the map meets them: by the place each set
    // first met them at (a place is in one set only; keys first met at one place keep their
    // set's order), then the keys of the layers read back.
    struct TKeyUse
    {
        uint64_t place;
        size_t set;
        size_t key;
    };
    std::vector<TKeyUse> uses;
    for (size_t k = 0; k < threadSets.size(); k++)
    {
        const TTextIndexKeys& keys = sets[threadSets[k]]->Keys();
        for (size_t j = 0; j < keys.Count(); j++)
            uses.push_back({uint64_t(keys.EntriesBefore()[j]), k, j});
    }
    std::sort(uses.begin(), uses.end(), [](const TKeyUse& a, const TKeyUse& b) {
        return a.place != b.place ? a.place < b.place : a.set != b.set ? a.set < b.set : a.key < b.key;
    });
    std::vector<std::u16string_view> order;
    for (const TKeyUse& use : uses)
        order.push_back(sets[threadSets[use.set]]->Keys().List()[use.key]);
    if (rest)
        for (const std::u16string_view key : rest->Keys().List())
            order.push_back(key);
    // More keys than numbers: the read-back reports the overflow where it meets it.
    std::unordered_set<std::u16string_view> distinct(order.begin(), order.end());
    if (distinct.size() > 0xFFFF)
        return false;
    for (const std::u16string_view key : order)
        m_keys.Number(key, 0);
    if (rest)
        sets.push_back(rest.get());
    std::vector<std::vector<uint16_t>> numbers(sets.size());
    for (size_t k = 0; k < sets.size(); k++)
    {
        const TTextIndexKeys& keys = sets[k]->Keys();
        numbers[k].assign(keys.Count() + 1, 0);
        for (size_t j = 0; j < keys.Count(); j++)
            numbers[k][j + 1] = m_keys.Find(keys.List()[j]);
    }
    CThreadPool::Shared().Run(sets.size(), [&](size_t k) { sets[k]->RenumberAndSort(numbers[k]); });
    m_built = false;

    // The threads' sets joined on the pool (an entry text starts with its layer's number, so
    // each sorted set holds its layers one after the other), their places widened into file
    // positions as the lists are joined; the layers read back after them.
    // A layer with many entries is cut into ranges of texts, each merged by a task of its
    // own: the cuts are texts of the layer's largest run, and every run is cut before the
    // first entry not below a cut, so that all entries of one text go to one task and the
    // ranges, taken in order, hold the layer's entries in sorted order.
    const size_t layerCount = collector.LayerCount();
    std::vector<std::vector<std::span<const TEntry>>> layerRuns(layerCount);
    size_t collectedEntries = 0;
    for (const CTextIndexEntries* set : collectedSets)
        collectedEntries += set->Entries().size();
    CThreadPool::Shared().Run(layerCount, [&](size_t layer) {
        for (const CTextIndexEntries* set : collectedSets)
        {
            const std::vector<TEntry>& entries = set->Entries();
            const auto inLayer = [](const TEntry& e, size_t number) { return e.length == 0 || size_t(e.units[0]) < number; };
            const auto first = std::lower_bound(entries.begin(), entries.end(), layer, inLayer);
            const auto last = std::lower_bound(first, entries.end(), layer + 1, inLayer);
            if (first != last)
                layerRuns[layer].emplace_back(&*first, size_t(last - first));
        }
    });
    const size_t threads = CThreadPool::Shared().Size();
    const size_t taskEntries =
        threads > 1 ? std::max<size_t>(collectedEntries / (threads * KMergeTasksPerThread), KMergeTaskEntries) : SIZE_MAX;
    // Each task: the runs (pieces of the threads' runs) it merges; tasks in layer order.
    std::vector<std::vector<std::span<const TEntry>>> tasks;
    for (size_t layer = 0; layer < layerCount; layer++)
    {
        const std::vector<std::span<const TEntry>>& runs = layerRuns[layer];
        size_t count = 0;
        size_t largest = 0;
        for (size_t r = 0; r < runs.size(); r++)
        {
            count += runs[r].size();
            if (runs[r].size() > runs[largest].size())
                largest = r;
        }
        const size_t parts = count > taskEntries ? (count + taskEntries - 1) / taskEntries : 1;
        if (parts <= 1 || runs.size() < 2)
        {
            tasks.push_back(runs);
            continue;
        }
        const auto less = [](const TEntry& e, std::u16string_view text) { return e.Text() < text; };
        std::vector<size_t> cutAt(runs.size(), 0);
        for (size_t part = 0; part < parts; part++)
        {
            std::vector<std::span<const TEntry>>& task = tasks.emplace_back();
            const bool lastPart = part + 1 == parts;
            std::u16string_view cut;
            if (!lastPart)
                cut = runs[largest][runs[largest].size() * (part + 1) / parts].Text();
            for (size_t r = 0; r < runs.size(); r++)
            {
                const size_t end = lastPart ? runs[r].size()
                                            : size_t(std::lower_bound(runs[r].begin() + ptrdiff_t(cutAt[r]),
                                                                      runs[r].end(), cut, less) -
                                                     runs[r].begin());
                if (end > cutAt[r])
                    task.push_back(runs[r].subspan(cutAt[r], end - cutAt[r]));
                cutAt[r] = end;
            }
        }
    }
    // The joined runs' lists go into arenas lent to the tasks, fewer than the tasks.
    if (!m_runArenas)
        m_runArenas = std::make_unique<CTextIndexArenas>();
    std::vector<std::unique_ptr<CTextIndexEntries>> joined(tasks.size());
    CThreadPool::Shared().Run(tasks.size(), [&](size_t t) {
        CMemoryArena& arena = m_runArenas->Acquire();
        try
        {
            joined[t] = std::make_unique<CTextIndexEntries>(m_abbreviator, m_fullText, nullptr, false, &arena);
            joined[t]->MergeSorted(tasks[t], &positions);
        }
        catch (...)
        {
            m_runArenas->Release(arena);
            throw;
        }
        m_runArenas->Release(arena);
    });
    size_t total = 0;
    for (auto& run : joined)
    {
        total += run->Entries().size();
        m_runs.push_back(std::move(run));
    }
    if (rest)
    {
        total += rest->Entries().size();
        m_runs.push_back(std::move(rest));
    }
    // The joined runs hold the positions of the places now; of the threads' sets only the
    // texts are still used.
    std::vector<uint64_t>().swap(collector.m_positions);
    for (auto& set : loaded)
    {
        set->ReleaseEntries();
        m_collectedSets.push_back(std::move(set));
    }
    for (auto& texts : collector.m_sets)
    {
        texts.set->ReleaseEntries();
        m_collectedSets.push_back(std::move(texts.set));
    }
    collector.m_sets.clear();
    // The system frees the file's cached pages as it is closed (3 to 8 ms of the 385 MB
    // compile, with every other thread idle): a worker closes it while the index is built.
    if (const int file = collector.TakeFile(); file >= 0)
        try
        {
            m_collectedFileClose.Start([file] { Platform::CloseFile(file); });
        }
        catch (...)
        {
            Platform::CloseFile(file);
        }
    collector.Invalidate();
    size_t logged = 0;
    LogProgress(logged, total);
    return true;
}

void CTextIndexBuilder::Build()
{
    // Entries added directly beside runs may share texts with them: then all go together.
    if (!m_runs.empty() && !m_entries.Entries().empty())
    {
        for (const auto& run : m_runs)
            m_entries.AddEntries(*run);
        m_runs.clear();
    }
    Logger.Info("text index: creating index from %d words and phrases", int(EntryCount()));
    m_root = TTextIndexNode();
    m_tasks.clear();
    m_taskArenas.reset();
    TSortedEntries& sorted = m_sorted;
    sorted.clear();
    sorted.reserve(EntryCount());
    // The runs are sorted and hold ascending layers, so together they are sorted too.
    for (const auto& run : m_runs)
        for (const TEntry& entry : run->Entries())
            sorted.push_back(&entry);
    if (m_runs.empty())
    {
        for (const TEntry& entry : m_entries.Entries())
            sorted.push_back(&entry);
        std::sort(sorted.begin(), sorted.end(), [](const TEntry* a, const TEntry* b) { return a->Text() < b->Text(); });
    }
    // With several threads the nodes over a few entries each are left to tasks, built on
    // the pool in arenas of their own; the nodes above them then take their totals.
    const uint32_t threads = CThreadPool::Shared().Size();
    m_taskEntries = threads > 1 && sorted.size() >= KParallelEntries
                        ? std::max<size_t>(sorted.size() / (size_t(threads) * KTasksPerThread), 1)
                        : 0;
    BuildNode(m_root, 0, sorted.cbegin(), sorted.cend(), m_arena);
    m_taskEntries = 0;
    if (!m_tasks.empty())
    {
        // The subtrees go to the pool in runs of about the same number of entries, each run
        // with an arena of its own.
        m_taskRuns.clear();
        const size_t runs = size_t(threads) * KTaskRunsPerThread;
        const size_t target = std::max<size_t>(sorted.size() / runs, 1);
        size_t entries = 0;
        for (size_t i = 0; i < m_tasks.size(); i++)
        {
            if (i == 0 || entries >= target)
            {
                m_taskRuns.push_back(i);
                entries = 0;
            }
            entries += size_t(m_tasks[i].last - m_tasks[i].first);
        }
        m_taskArenas = std::make_unique<CTextIndexArenas>();
        CThreadPool::Shared().Run(m_taskRuns.size(), [this](size_t run) {
            CMemoryArena& arena = m_taskArenas->Acquire();
            try
            {
                for (size_t i = m_taskRuns[run]; i < TaskRunEnd(run); i++)
                {
                    TSubtreeTask& task = m_tasks[i];
                    BuildNode(*task.node, task.depth, task.first, task.last, arena);
                }
            }
            catch (...)
            {
                m_taskArenas->Release(arena);
                throw;
            }
            m_taskArenas->Release(arena);
        });
        AddTaskTotals(m_root);
    }
    m_built = true;
    m_measuredWidth = 0;
    Logger.Info("text index: created index");
}

static_assert(sizeof(void*) != 8 || sizeof(TTextIndexNode) == 64, "a tree node is meant to take 64 bytes");

// Builds node from the entries [first, last), which share their first depth units. The
// node's text starts at unit textStart of the first entry (where its edge from the parent
// begins) and runs to the end of the run's common prefix.
void CTextIndexBuilder::BuildNode(TTextIndexNode& node, size_t depth, TSortedEntries::const_iterator first,
                                  TSortedEntries::const_iterator last, CMemoryArena& arena)
{
    const size_t textStart = depth == 0 ? 0 : depth - 1;
    if (first == last)
    {
        node.textUnits = nullptr;
        node.textLength = 0;
        return;
    }
    // In a sorted run the common prefix of all entries is that of the first and the last.
    const std::u16string_view a = (*first)->Text();
    const std::u16string_view b = (*std::prev(last))->Text();
    size_t d = depth;
    while (d < a.size() && d < b.size() && a[d] == b[d])
        d++;
    node.textUnits = a.data() + textStart;
    node.textLength = uint32_t(d - textStart);

    if ((*first)->Text().size() == d)
    {
        node.positions = (*first)->list.positions;
        node.positionCount = (*first)->list.count;
        node.total += (*first)->list.count;
        ++first;
    }

    size_t groups = 0;
    for (auto it = first; it != last; groups++)
    {
        const char16_t unit = (*it)->Text()[d];
        while (it != last && (*it)->Text()[d] == unit)
            ++it;
    }
    if (!groups)
        return;
    node.children = static_cast<TTextIndexNode*>(arena.Allocate(groups * sizeof(TTextIndexNode)));
    node.childCount = 0;
    for (auto it = first; it != last;)
    {
        auto groupEnd = it;
        const char16_t unit = (*it)->Text()[d];
        while (groupEnd != last && (*groupEnd)->Text()[d] == unit)
            ++groupEnd;
        TTextIndexNode* child = new (&node.children[node.childCount]) TTextIndexNode();
        if (m_taskEntries && size_t(groupEnd - it) <= m_taskEntries)
        {
            // Built later by a task; its total is added then (AddTaskTotals).
            child->ownTask = true;
            m_tasks.push_back({child, d + 1, it, groupEnd});
        }
        else
            BuildNode(*child, d + 1, it, groupEnd, arena);
        node.total += child->total;
        node.childCount++;
        it = groupEnd;
    }
}

uint32_t CTextIndexBuilder::Write(COutputFile& file)
{
    if (!m_built)
        Build();
    file.WriteUint32(uint32_t(m_keys.Count()));
    for (const std::u16string_view key : m_keys.List())
        file.WriteString(TText(key.data(), key.size()));
    const uint32_t result = WriteTree(file);
    if (result == 0)
        Logger.Info("text index: index written to file");
    return result;
}

namespace
{

// The totals of the nodes above the tasks' subtrees, once those are built.
uint64_t SubtreeTotal(TTextIndexNode& node)
{
    if (node.ownTask)
        return node.total;
    uint64_t total = node.positionCount;
    for (uint32_t j = 0; j < node.childCount; j++)
        total += SubtreeTotal(node.children[j]);
    node.total = total;
    return total;
}

// Measures the nodes above the tasks' subtrees, which are measured already.
void MeasureAbove(TTextIndexNode& node, unsigned positionWidth, bool isRoot)
{
    if (node.ownTask)
        return;
    // Measure the node alone: without children, then add theirs.
    const uint32_t childCount = node.childCount;
    node.childCount = 0;
    node.Measure(positionWidth, isRoot);
    node.childCount = childCount;
    node.recordBytes += uint64_t(childCount) * positionWidth;
    node.subtreeBytes = node.recordBytes;
    for (uint32_t j = 0; j < childCount; j++)
    {
        MeasureAbove(node.children[j], positionWidth, false);
        node.subtreeBytes += node.children[j].subtreeBytes;
    }
}

// The start of every task's subtree in the file, in the order of the tasks met depth
// first.
void TaskStarts(const TTextIndexNode& node, uint64_t start, std::vector<std::pair<const TTextIndexNode*, uint64_t>>& starts)
{
    if (node.ownTask)
    {
        starts.emplace_back(&node, start);
        return;
    }
    uint64_t child = start + node.recordBytes;
    for (uint32_t j = 0; j < node.childCount; j++)
    {
        TaskStarts(node.children[j], child, starts);
        child += node.children[j].subtreeBytes;
    }
}

// The encoded bytes of a task's subtree (its node given), or the failure to encode them.
using TEncodedSubtree = std::function<uint32_t(const TTextIndexNode& node, std::string_view& bytes)>;

// Writes the nodes above the tasks' subtrees as TTextIndexNode::Write does, copying each
// subtree's bytes in its place (through pending, written before anything else).
uint32_t WriteAbove(COutputFile& file, const TTextIndexNode& node, bool isRoot, uint64_t start,
                    const TEncodedSubtree& encoded, TPendingBlock& pending)
{
    if (node.ownTask)
    {
        std::string_view bytes;
        if (const uint32_t result = encoded(node, bytes))
            return result;
        pending.Add(file, bytes.data(), bytes.size());
        return 0;
    }
    pending.Write(file);
    file.WriteString(TText(node.Text().data(), node.Text().size()));
    file.WriteUint32(node.positionCount);
    for (uint32_t i = 0; i < node.positionCount; i++)
        file.WritePosition(node.positions[i]);
    file.WriteUint32(node.childCount);
    uint64_t child = start + node.recordBytes;
    for (uint32_t j = 0; j < node.childCount; j++)
    {
        file.WritePosition(child);
        child += node.children[j].subtreeBytes;
    }
    if (isRoot)
        file.WriteUint32(0xFFFFFFFF);
    file.WriteVarint(node.total);
    if (file.Failed())
        return KErrorIo;
    child = start + node.recordBytes;
    for (uint32_t j = 0; j < node.childCount; j++)
    {
        if (const uint32_t result = WriteAbove(file, node.children[j], false, child, encoded, pending))
            return result;
        child += node.children[j].subtreeBytes;
    }
    return file.Failed() ? uint32_t(KErrorIo) : 0;
}

} // namespace

void CTextIndexBuilder::AddTaskTotals(TTextIndexNode& root)
{
    SubtreeTotal(root);
}

void CTextIndexBuilder::MeasureTree(unsigned width)
{
    if (m_measuredWidth == width)
        return;
    m_measuredWidth = 0;
    if (m_tasks.empty())
        m_root.Measure(width, true);
    else
    {
        // The tasks' subtrees first, then the nodes above them.
        CThreadPool::Shared().Run(m_taskRuns.size(), [&](size_t run) {
            for (size_t i = m_taskRuns[run]; i < TaskRunEnd(run); i++)
                m_tasks[i].node->Measure(width, false);
        });
        MeasureAbove(m_root, width, true);
    }
    m_measuredWidth = width;
}

uint32_t CTextIndexBuilder::WriteTree(COutputFile& file)
{
    const unsigned width = file.PositionWidth() == 4 ? 4 : 5;
    MeasureTree(width);
    if (m_tasks.empty())
        return m_root.Write(file, true, uint64_t(file.Position()));
    // The tasks' subtrees, their places known, are encoded on the pool, each run of them
    // into memory of its own, a wave of as many runs as the pool has threads at a time: the
    // file takes the tasks in their order, so a wave's bytes are written, and freed, before
    // the next wave is encoded (the whole index had been held in memory at once).
    // The tree is walked in one order throughout, that in which BuildNode handed the
    // subtrees to tasks: TaskStarts and WriteAbove meet the tasks one after the other.
    std::vector<std::pair<const TTextIndexNode*, uint64_t>> starts;
    TaskStarts(m_root, uint64_t(file.Position()), starts);
    const auto sameNode = [](const auto& start, const TSubtreeTask& t) { return start.first == t.node; };
    if (!std::equal(starts.begin(), starts.end(), m_tasks.begin(), m_tasks.end(), sameNode))
        throw std::logic_error("text index: subtrees met out of their order");
    const size_t waveRuns = std::max<size_t>(CThreadPool::Shared().Size(), 1);
    std::vector<std::unique_ptr<COutputFile>> encoded(m_taskRuns.size());
    std::vector<std::pair<size_t, size_t>> bytes(m_tasks.size());
    std::vector<uint32_t> results(m_taskRuns.size(), 0);
    size_t waveStart = 0;
    size_t waveEnd = 0;
    size_t task = 0;
    size_t run = 0;
    TPendingBlock pending;
    const TEncodedSubtree encodedOf = [&](const TTextIndexNode& node, std::string_view& out) -> uint32_t {
        if (task >= m_tasks.size() || m_tasks[task].node != &node)
            throw std::logic_error("text index: subtrees met out of their order");
        while (TaskRunEnd(run) <= task)
            run++;
        if (run >= waveEnd)
        {
            // The bytes pending may lie in the wave's memory.
            pending.Write(file);
            for (size_t r = waveStart; r < waveEnd; r++)
                encoded[r].reset();
            waveStart = run;
            waveEnd = std::min(run + waveRuns, m_taskRuns.size());
            CThreadPool::Shared().Run(waveEnd - waveStart, [&](size_t k) {
                const size_t r = waveStart + k;
                encoded[r] = std::make_unique<COutputFile>(file.PositionWidth(), false, nullptr);
                COutputFile& runFile = *encoded[r];
                for (size_t i = m_taskRuns[r]; i < TaskRunEnd(r) && !results[r]; i++)
                {
                    const size_t offset = size_t(runFile.Position());
                    results[r] = m_tasks[i].node->Write(runFile, false, starts[i].second);
                    bytes[i] = {offset, size_t(runFile.Position()) - offset};
                }
            });
        }
        if (results[run])
            return results[run];
        out = encoded[run]->Bytes().substr(bytes[task].first, bytes[task].second);
        task++;
        return 0;
    };
    const uint32_t result = WriteAbove(file, m_root, true, uint64_t(file.Position()), encodedOf, pending);
    pending.Write(file);
    return result ? result : file.Failed() ? uint32_t(KErrorIo) : 0;
}

size_t CTextIndexBuilder::TaskRunEnd(size_t run) const
{
    return run + 1 < m_taskRuns.size() ? m_taskRuns[run + 1] : m_tasks.size();
}

int64_t AppendTextIndex(const MString& fileName, unsigned positionWidth, CMapDataBase& database,
                        TTextAbbreviator abbreviator, int mode)
{
    CTextIndexBuilder builder(std::move(abbreviator), mode);
    builder.AddDataBase(database);
    return AppendTextIndex(fileName, positionWidth, builder);
}

int64_t AppendTextIndex(const MString& fileName, unsigned positionWidth, CTextIndexBuilder& builder)
{
    COutputFile file(fileName, positionWidth, true, false, nullptr);
    file.SeekToEnd();
    const int64_t position = file.Position();
    if (builder.Write(file) || file.Failed())
        Logger.Error(KErrorIo, "could not write text index");
    file.Flush();
    if (file.Failed())
        Logger.Error(KErrorIo, "could not write text index");
    return position;
}

namespace
{

uint64_t VarintBytes(uint64_t v)
{
    uint64_t n = 1;
    for (; v >= 128; v >>= 7)
        n++;
    return n;
}

} // namespace

void TTextIndexNode::Measure(unsigned positionWidth, bool isRoot)
{
    std::sort(positions, positions + positionCount);
    positionCount = uint32_t(std::unique(positions, positions + positionCount) - positions);
    // The text as COutputFile::WriteString stores it: a length byte, or 255 and a u32, then
    // the UTF-8 bytes.
    const uint64_t textBytes = TText(textUnits, textLength).ToUtf8().size();
    recordBytes = (textBytes <= 254 ? 1 : 5) + textBytes + 4 + uint64_t(positionCount) * positionWidth + 4 +
                  uint64_t(childCount) * positionWidth + (isRoot ? 4 : 0) + VarintBytes(total);
    subtreeBytes = recordBytes;
    for (uint32_t j = 0; j < childCount; j++)
    {
        children[j].Measure(positionWidth, false);
        subtreeBytes += children[j].subtreeBytes;
    }
}

uint32_t TTextIndexNode::Write(COutputFile& file, bool isRoot, uint64_t start) const
{
    file.WriteString(TText(textUnits, textLength));
    file.WriteUint32(positionCount);
    for (uint32_t i = 0; i < positionCount; i++)
        file.WritePosition(positions[i]);
    file.WriteUint32(childCount);
    uint64_t child = start + recordBytes;
    for (uint32_t j = 0; j < childCount; j++)
    {
        file.WritePosition(child);
        child += children[j].subtreeBytes;
    }
    if (isRoot)
        file.WriteUint32(0xFFFFFFFF);
    file.WriteVarint(total);
    if (file.Failed())
        return KErrorIo;
    child = start + recordBytes;
    for (uint32_t j = 0; j < childCount; j++)
    {
        if (const uint32_t result = children[j].Write(file, false, child))
            return result;
        child += children[j].subtreeBytes;
    }
    return file.Failed() ? uint32_t(KErrorIo) : 0;
}

} // namespace Galdrimon
