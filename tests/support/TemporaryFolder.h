// A folder of a test's or fuzz target's own in the system's temporary folder, removed with
// everything in it, so that tests leave nothing behind.
//
// The folder goes when the object goes, or when the process ends through exit() before that:
// a death-test child that ends by exit() does not unwind its stack, and one of the
// "threadsafe" style runs the test again from its start, making folders of its own. Each
// folder is removed only by the process that made it, so a child forked from a test (as the
// "fast" death tests are) never removes its parent's folders.
//
// A long-running program (a bench) that may be stopped by a signal calls
// RemoveFoldersOnTermination() once at its start, so that SIGINT, SIGTERM or SIGHUP removes its
// folders before the process ends.
//
// Header only and free of GoogleTest, for the fuzz targets too.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

namespace Galdrimon::Test
{

class CTemporaryFolder
{
public:
    /*
    Makes a new, empty folder "<stem>-XXXXXX" (six random characters) in the temporary folder
    of the system: $TMPDIR, or /tmp without it. Throws std::runtime_error when it cannot.
    */
    explicit CTemporaryFolder(const std::string& stem)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder " + pattern);
        m_path = pattern;
        Registry().Add(m_path);
    }
    ~CTemporaryFolder() { Registry().Remove(m_path); }
    CTemporaryFolder(const CTemporaryFolder&) = delete;
    CTemporaryFolder& operator=(const CTemporaryFolder&) = delete;

    /*
    From now on SIGINT, SIGTERM and SIGHUP end the process with 128 + the signal's number after
    removing every folder it made. The handler only writes the signal's number to a pipe; a
    thread of its own removes the folders and ends the process, as removing files is not
    allowed in a handler. Programs started later through exec get the default actions back.
    */
    static void RemoveFoldersOnTermination()
    {
        static int pipeEnds[2] = {-1, -1};
        if (pipeEnds[0] >= 0 || ::pipe(pipeEnds) != 0)
            return;
        std::thread([] {
            unsigned char signal = 0;
            while (::read(pipeEnds[0], &signal, 1) != 1)
                ;
            Registry().RemoveOwn();
            ::_exit(128 + signal);
        }).detach();
        struct sigaction action = {};
        action.sa_handler = [](int signal) {
            const unsigned char number = static_cast<unsigned char>(signal);
            [[maybe_unused]] const auto written = ::write(pipeEnds[1], &number, 1);
        };
        ::sigemptyset(&action.sa_mask);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            ::sigaction(signal, &action, nullptr);
    }

    const std::string& Path() const { return m_path; }
    // The path of name in the folder.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    // The folders not yet removed, each with the process that made it; what is left when the
    // process exits is removed then.
    class CRegistry
    {
    public:
        ~CRegistry() { RemoveOwn(); }
        // Removes every folder this process made.
        void RemoveOwn()
        {
            std::lock_guard lock(m_mutex);
            for (const auto& [path, owner] : m_folders)
                if (owner == ::getpid())
                    RemoveAll(path);
        }
        void Add(const std::string& path)
        {
            std::lock_guard lock(m_mutex);
            m_folders[path] = ::getpid();
        }
        void Remove(const std::string& path)
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_folders.find(path);
            if (found != m_folders.end() && found->second == ::getpid())
                RemoveAll(path);
            if (found != m_folders.end())
                m_folders.erase(found);
        }

    private:
        static void RemoveAll(const std::string& path)
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::mutex m_mutex;
        std::map<std::string, pid_t> m_folders;
    };
    // Made before the first folder, so destroyed at exit after every folder of static
    // lifetime.
    static CRegistry& Registry()
    {
        static CRegistry registry;
        return registry;
    }

    std::string m_path;
};

} // namespace Galdrimon::Test
