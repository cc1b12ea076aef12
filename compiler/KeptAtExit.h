// Data left to the end of the process rather than freed: a program whose process ends right
// after its run gives all its memory back at once, and freeing large structures piece by
// piece first (a route graph's objects one by one) only adds to its time.
#pragma once

#include <exception>
#include <memory>
#include <new>
#include <utility>

namespace Galdrimon
{

// Keeps `data` until the process ends, reachable, so that leak checkers report no leak; what
// the call before kept is freed now, so that a run that makes several maps holds the data of
// one at a time. Safe from several threads.
void KeepLastUntilExit(std::shared_ptr<void> data);

/*
At the end of its scope, hands `data` over to KeepLastUntilExit when `keep` is set and the
scope ends normally; otherwise (or when the handing over fails for want of memory) `data` is
freed with its owner as usual. A scope left by an exception frees it, as a program going on
after a failure may need the memory.
*/
template <class T>
class TKeptAtExit
{
public:
    TKeptAtExit(bool keep, T& data) : m_keep(keep), m_data(data), m_exceptions(std::uncaught_exceptions()) {}
    TKeptAtExit(const TKeptAtExit&) = delete;
    TKeptAtExit& operator=(const TKeptAtExit&) = delete;
    ~TKeptAtExit()
    {
        if (!m_keep || std::uncaught_exceptions() != m_exceptions)
            return;
        try
        {
            KeepLastUntilExit(std::make_shared<T>(std::move(m_data)));
        }
        catch (const std::bad_alloc&)
        {
        }
    }

private:
    bool m_keep;
    T& m_data;
    int m_exceptions;
};

} // namespace Galdrimon
