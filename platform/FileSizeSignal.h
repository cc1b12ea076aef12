// Writing files within the file-size limit of the process (RLIMIT_FSIZE) without being ended
// by it: a write beyond the limit sends the writing thread SIGXFSZ, whose default action ends
// the process (with a core dump) before the writer can clean up after itself.
#pragma once

namespace Galdrimon::Platform
{

// While it lives, SIGXFSZ is blocked in the calling thread, so that its writes beyond the
// limit fail (EFBIG) and are reported like any other failed write; a SIGXFSZ that those
// writes raised is taken back when it ends, and the thread's signal mask is restored. A
// thread that blocks SIGXFSZ already keeps it as it is. Any thread, one hold at a time.
class TFileSizeSignalHold
{
public:
    TFileSizeSignalHold() noexcept;
    ~TFileSizeSignalHold();
    TFileSizeSignalHold(const TFileSizeSignalHold&) = delete;
    TFileSizeSignalHold& operator=(const TFileSizeSignalHold&) = delete;

private:
    // Whether the hold blocked the signal, and whether one was pending before it did.
    bool m_blocked = false;
    bool m_wasPending = false;
};

} // namespace Galdrimon::Platform
