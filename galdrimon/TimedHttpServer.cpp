#include "galdrimon/TimedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Galdrimon::Program
{

namespace
{

using TClock = std::chrono::steady_clock;

thread_local int t_workerIndex = -1;
// The status of the last answer the calling worker wrote.
thread_local int t_lastStatus = 0;

// Waits until the socket is readable (or writable) or the time is up; true when it is. A time
// already up still looks once, so that bytes already there are seen.
bool WaitFor(int socket, short events, TClock::time_point until)
{
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - TClock::now()).count();
        pollfd entry{socket, events, 0};
        const int ready = poll(&entry, 1, int(std::clamp<long long>(left, 0, 1000000)));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

void AddressOf(int socket, bool remote, std::string& ip, int& port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int got = remote ? getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                           : getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ip.clear();
    port = 0;
    if (got != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
    {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    }
    else if (address.ss_family == AF_INET6)
    {
        const auto& in = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &in.sin6_addr, text, sizeof text);
        port = ntohs(in.sin6_port);
    }
    ip = text;
}

// A connection's socket as the library's stream, with the deadlines of the header: reads
// fail once the request's deadline has passed, writes once the client has taken nothing for
// the write timeout. Reads are buffered, as the library reads the request head a byte at a
// time.
class CDeadlineStream : public httplib::Stream
{
public:
    CDeadlineStream(int socket, std::chrono::milliseconds writeTimeout) :
        m_socket(socket), m_writeTimeout(writeTimeout)
    {
    }

    void SetReadDeadline(TClock::time_point deadline) { m_readDeadline = deadline; }
    bool HasBufferedBytes() const { return m_position < m_buffer.size(); }

    bool is_readable() const override { return HasBufferedBytes() || WaitFor(m_socket, POLLIN, m_readDeadline); }
    bool is_writable() const override
    {
        return WaitFor(m_socket, POLLOUT, TClock::now() + m_writeTimeout);
    }

    ssize_t read(char* ptr, size_t size) override
    {
        if (!HasBufferedBytes())
        {
            if (!WaitFor(m_socket, POLLIN, m_readDeadline))
                return -1;
            m_buffer.resize(KBufferSize);
            ssize_t got;
            do
                got = recv(m_socket, m_buffer.data(), m_buffer.size(), 0);
            while (got < 0 && errno == EINTR);
            if (got <= 0)
            {
                m_buffer.clear();
                m_position = 0;
                return got;
            }
            m_buffer.resize(size_t(got));
            m_position = 0;
        }
        const size_t count = std::min(size, m_buffer.size() - m_position);
        std::copy(m_buffer.begin() + ptrdiff_t(m_position), m_buffer.begin() + ptrdiff_t(m_position + count), ptr);
        m_position += count;
        return ssize_t(count);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        ssize_t sent;
        do
            sent = send(m_socket, ptr, size, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { AddressOf(m_socket, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { AddressOf(m_socket, false, ip, port); }
    socket_t socket() const override { return m_socket; }

private:
    static constexpr size_t KBufferSize = 4096;
    int m_socket;
    std::chrono::milliseconds m_writeTimeout;
    TClock::time_point m_readDeadline = TClock::now();
    std::vector<char> m_buffer;
    size_t m_position = 0;
};

} // namespace

// The workers: a fixed number of threads taking connections in the order they came, and the
// number of connections still waiting for one.
class CConnectionQueue : public httplib::TaskQueue
{
public:
    explicit CConnectionQueue(size_t threads)
    {
        for (size_t i = 0; i < threads; i++)
            m_threads.emplace_back([this, i] { Work(int(i)); });
    }

    void enqueue(std::function<void()> job) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            m_waiting = m_jobs.size();
        }
        m_condition.notify_one();
    }

    // Answers the connections already taken and waiting, then ends the workers.
    void shutdown() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_condition.notify_all();
        for (auto& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

    size_t Waiting() const { return m_waiting; }

private:
    void Work(int index)
    {
        t_workerIndex = index;
        for (;;)
        {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_condition.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                m_waiting = m_jobs.size();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<std::function<void()>> m_jobs;
    std::atomic<size_t> m_waiting{0};
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

CTimedHttpServer::CTimedHttpServer(size_t threads, const TServerTimeouts& timeouts) :
    m_threads(std::max<size_t>(threads, 1)), m_timeouts(timeouts)
{
    new_task_queue = [this] {
        auto* queue = new CConnectionQueue(m_threads);
        m_queue = queue;
        return queue;
    };
    // The library's own limits on each read and write; the deadlines above come first.
    set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(timeouts.request).count() + 1);
    set_write_timeout(std::chrono::duration_cast<std::chrono::seconds>(timeouts.write).count() + 1);
    set_keep_alive_timeout(std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(timeouts.idle).count()));
    set_keep_alive_max_count(KMaximumRequests);
    // No request of the map server has a body.
    set_payload_max_length(65536);
    set_logger([](const httplib::Request&, const httplib::Response& response) { t_lastStatus = response.status; });
}

CTimedHttpServer::~CTimedHttpServer() = default;

int CTimedHttpServer::Bind(const std::string& host, int port)
{
    if (port == 0)
        port = bind_to_any_port(host);
    else if (!bind_to_port(host, port))
        port = -1;
    // Listening again on a listening socket sets the length of its queue.
    if (port >= 0 && ::listen(svr_sock_, KListenQueue) != 0)
        port = -1;
    return port;
}

int CTimedHttpServer::WorkerIndex()
{
    return t_workerIndex;
}

bool CTimedHttpServer::process_and_close_socket(socket_t sock)
{
    CDeadlineStream stream(sock, m_timeouts.write);
    bool answered = true;
    for (int i = 0; i < KMaximumRequests; i++)
    {
        // The first byte of the next request: wait in short steps, to notice the server
        // stopping. A stopping server still answers a request that is already there.
        const auto idleEnd = TClock::now() + m_timeouts.idle;
        bool readable = stream.HasBufferedBytes();
        while (!readable)
        {
            const bool stopping = svr_sock_ == INVALID_SOCKET;
            const auto step = stopping ? TClock::now() : std::min(idleEnd, TClock::now() + std::chrono::milliseconds(100));
            stream.SetReadDeadline(step);
            readable = stream.is_readable();
            if (!readable && (stopping || TClock::now() >= idleEnd))
                break;
        }
        if (!readable)
            break;
        stream.SetReadDeadline(TClock::now() + m_timeouts.request);
        const CConnectionQueue* queue = m_queue;
        const bool closeAfter = i + 1 == KMaximumRequests || svr_sock_ == INVALID_SOCKET ||
                                (queue && queue->Waiting() > 0);
        bool closedByClient = false;
        t_lastStatus = 0;
        answered = process_request(stream, closeAfter, closedByClient, nullptr);
        // After a refused request the rest of what the client sent cannot be trusted to
        // start a request (a request line the library could not read leaves its headers).
        if (!answered || closedByClient || closeAfter || t_lastStatus >= 400)
            break;
    }
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return answered;
}

} // namespace Galdrimon::Program
