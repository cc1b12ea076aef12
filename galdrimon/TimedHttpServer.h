// CTimedHttpServer: cpp-httplib's HTTP/1.1 server with the connection handling a public
// map server needs, and the parsing, routing and responses left to the library.
//
// The library's own connection loop bounds each read of a socket, not a whole request, so a
// client that sends one byte a second would hold a worker for ever. Here each connection
// runs through a stream with deadlines:
//   - idle: a connection waits at most idleTimeout for the first byte of its next request
//     (and less while the server stops);
//   - request: from that first byte the whole request (head and body) must arrive within
//     requestTimeout, however the bytes trickle in;
//   - write: each write waits at most writeTimeout for the client to take bytes.
// A connection that runs out of time is closed without an answer, and so is one after an
// answer with status 400 or above. At most KMaximumRequests requests go over one connection.
// The server keeps its logger slot for itself.
//
// Workers: a fixed pool of threads, one connection each. While connections wait for a worker,
// a worker closes its connection after the answer instead of keeping it open for the next
// request, so that idle keep-alive connections cannot hold the workers from the others.
//
// Threads: the handlers run on the workers, at most threads of them at a time; a handler may
// use WorkerIndex() to find state that belongs to its worker alone. stop() (from any thread)
// ends listen() after the requests in flight are answered.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>

namespace Galdrimon::Program
{

class CConnectionQueue;

struct TServerTimeouts
{
    std::chrono::milliseconds idle{5000};
    std::chrono::milliseconds request{5000};
    std::chrono::milliseconds write{5000};
};

class CTimedHttpServer : public httplib::Server
{
public:
    CTimedHttpServer(size_t threads, const TServerTimeouts& timeouts);
    ~CTimedHttpServer() override;

    static constexpr int KMaximumRequests = 100;

    size_t Threads() const { return m_threads; }
    /*
    Binds to the host and port (0: any free port) with a listen queue of KListenQueue
    connections; returns the port, or -1 when it cannot. The library's own queue holds 5,
    which a few dozen clients connecting at once overflow: the connections it drops are tried
    again by the clients' systems only after a second.
    */
    int Bind(const std::string& host, int port);
    static constexpr int KListenQueue = 1024;
    // The index (0 to Threads() - 1) of the worker the calling thread is; -1 on any other
    // thread.
    static int WorkerIndex();

private:
    bool process_and_close_socket(socket_t sock) override;

    size_t m_threads;
    TServerTimeouts m_timeouts;
    // Made by the library through new_task_queue and owned by it while listen() runs.
    std::atomic<CConnectionQueue*> m_queue{nullptr};
};

} // namespace Galdrimon::Program
