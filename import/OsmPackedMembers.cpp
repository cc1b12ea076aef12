#include "import/OsmPackedMembers.h"

#include "base/Result.h"
#include "base/ThreadPool.h"
#include "platform/File.h"

#include <atomic>
#include <stdexcept>

namespace Galdrimon
{

namespace
{
std::atomic<size_t> SpillThreshold{size_t(1) << 20};
} // namespace

void COsmPackedMembers::SetSpillBytes(size_t bytes)
{
    SpillThreshold.store(bytes);
}

size_t COsmPackedMembers::SpillBytes()
{
    return SpillThreshold.load();
}

struct COsmPackedMembers::TBehind
{
    int file = -1;
    size_t queued = 0;
    std::shared_ptr<CThreadPool::TJob> job;
    // Set by a write that failed (read once it has been waited for).
    bool failed = false;
};

COsmPackedMembers::COsmPackedMembers() = default;

COsmPackedMembers::~COsmPackedMembers()
{
    DropBehind();
    DropFile();
}

void COsmPackedMembers::WriteAsPacked()
{
    if (m_behind || IsSpilled() || CThreadPool::Shared().Size() <= 1)
        return;
    const int file = Platform::OpenUnnamedTemporaryFile();
    if (file < 0)
        return;
    m_behind = std::make_unique<TBehind>();
    m_behind->file = file;
    WriteBehind();
}

void COsmPackedMembers::WriteBehind()
{
    const size_t ready = (m_bytes.Size() - m_behind->queued) / KBehindBytes * KBehindBytes;
    if (ready == 0)
        return;
    // One stretch at a time.
    WaitBehind();
    if (m_behind->failed)
    {
        DropBehind();
        return;
    }
    TBehind* const behind = m_behind.get();
    const uint8_t* const data = m_bytes.Data() + behind->queued;
    const int64_t offset = int64_t(behind->queued);
    behind->job = CThreadPool::Shared().StartInBackground([behind, data, ready, offset] {
        if (!Platform::WriteFileAt(behind->file, data, ready, offset))
            behind->failed = true;
    });
    behind->queued += ready;
}

void COsmPackedMembers::WaitBehind()
{
    if (!m_behind || !m_behind->job)
        return;
    CThreadPool::Shared().WaitQuietly(m_behind->job);
    m_behind->job.reset();
}

void COsmPackedMembers::DropBehind()
{
    if (!m_behind)
        return;
    WaitBehind();
    Platform::CloseFile(m_behind->file);
    m_behind.reset();
}

void COsmPackedMembers::DropFile()
{
    Platform::CloseFile(m_file);
    m_file = -1;
    m_spilledBytes = 0;
}

COsmPackedMembers::TRun COsmPackedMembers::Pack(std::span<const TOsmMember> members)
{
    Load();
    if (members.size() > UINT32_MAX)
        throw std::length_error("relation members beyond 32 bits");
    // At most ten bytes a member (nine of the varint, one of the low bits), written through a
    // pointer rather than pushed onto the vector a byte at a time: the reading thread packs
    // every relation's members (the 385 MB input's 1.45 million took it 14 to 20 ms, 13 to 14
    // ms so; what is left is mostly the first reads of the members, which a worker wrote).
    const size_t most = members.size() * 10;
    if (m_scratch.size() < most)
        m_scratch.resize(most);
    uint8_t* const start = m_scratch.data();
    uint8_t* out = start;
    int64_t previous = 0;
    uint64_t previousLow = 0;
    for (const TOsmMember member : members)
    {
        // The identifier (or wide place) is the member's top 56 bits, signed: any difference
        // of two fits in 57 bits, its zigzag form and the flag in 58.
        const int64_t id = int64_t(member.bits) >> 8;
        const uint64_t low = member.bits & 0xFF;
        const int64_t delta = id - previous;
        const uint64_t zigzag = (uint64_t(delta) << 1) ^ uint64_t(delta >> 63);
        uint64_t value = zigzag << 1 | (low != previousLow ? 1 : 0);
        for (; value >= 0x80; value >>= 7)
            *out++ = uint8_t(value | 0x80);
        *out++ = uint8_t(value);
        if (low != previousLow)
            *out++ = uint8_t(low);
        previous = id;
        previousLow = low;
    }
    const size_t size = size_t(out - start);
    if (size > UINT32_MAX)
        throw std::length_error("relation members beyond 32 bits");
    TRun run;
    run.offset = m_bytes.Size();
    run.count = uint32_t(members.size());
    run.size = uint32_t(size);
    // Growing moves the runs' pages, which a write under way reads.
    if (m_behind && size > m_bytes.Capacity() - m_bytes.Size())
        WaitBehind();
    m_bytes.Append(start, size);
    if (m_behind)
        WriteBehind();
    return run;
}

void COsmPackedMembers::Unpack(const TRun& run, std::vector<TOsmMember>& members) const
{
    const uint8_t* p = nullptr;
    // A spilled run is read from the file into the calling thread's buffer.
    thread_local std::vector<uint8_t> buffer;
    if (IsSpilled())
    {
        if (run.offset > m_spilledBytes || run.size > m_spilledBytes - run.offset)
            throw std::logic_error("relation members not in the store");
        buffer.resize(run.size);
        if (Platform::ReadFileAt(m_file, buffer.data(), run.size, int64_t(run.offset)) != int64_t(run.size))
            throw TResult(KErrorIo);
        p = buffer.data();
    }
    else
    {
        if (run.offset > m_bytes.Size() || run.size > m_bytes.Size() - run.offset)
            throw std::logic_error("relation members not in the store");
        p = m_bytes.Data() + run.offset;
    }
    members.clear();
    members.reserve(run.count);
    const uint8_t* const end = p + run.size;
    int64_t previous = 0;
    uint64_t low = 0;
    while (p < end)
    {
        uint64_t value = 0;
        for (unsigned shift = 0; p < end; shift += 7)
        {
            const uint8_t byte = *p++;
            value |= uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                break;
        }
        if ((value & 1) && p < end)
            low = *p++;
        const uint64_t zigzag = value >> 1;
        const int64_t delta = int64_t(zigzag >> 1) ^ -int64_t(zigzag & 1);
        previous = int64_t(uint64_t(previous) + uint64_t(delta));
        members.push_back({uint64_t(previous) << 8 | low});
    }
}

bool COsmPackedMembers::Spill(size_t minimumBytes)
{
    if (IsSpilled() || m_bytes.Size() < minimumBytes || m_bytes.Empty())
        return false;
    int file = -1;
    if (m_behind)
    {
        // The file written so far, with the bytes packed since its last stretch.
        WaitBehind();
        const size_t queued = m_behind->queued;
        if (!m_behind->failed &&
            Platform::WriteFileAt(m_behind->file, m_bytes.Data() + queued, m_bytes.Size() - queued, int64_t(queued)))
        {
            file = m_behind->file;
            m_behind.reset();
        }
        else
            DropBehind();
    }
    if (file < 0)
    {
        file = Platform::OpenUnnamedTemporaryFile();
        if (file < 0)
            return false;
        if (!Platform::WriteFileAt(file, m_bytes.Data(), m_bytes.Size(), 0))
        {
            Platform::CloseFile(file);
            return false;
        }
    }
    m_file = file;
    m_spilledBytes = m_bytes.Size();
    m_bytes.Reset();
    std::vector<uint8_t>().swap(m_scratch);
    return true;
}

void COsmPackedMembers::Load()
{
    if (!IsSpilled())
        return;
    m_bytes.Resize(m_spilledBytes);
    if (Platform::ReadFileAt(m_file, m_bytes.Data(), m_spilledBytes, 0) != int64_t(m_spilledBytes))
    {
        // Still in its file, as before.
        m_bytes.Reset();
        throw TResult(KErrorIo);
    }
    DropFile();
}

} // namespace Galdrimon
