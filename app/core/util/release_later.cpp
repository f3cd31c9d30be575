#include "core/util/release_later.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kivra::detail {
namespace {

// One thread that frees what it is handed, in order; it frees the rest and
// ends when the process ends.
class Releaser {
  public:
    Releaser() : m_thread([this] { run(); }) {}
    ~Releaser()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void add(std::unique_ptr<Released> value)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(value));
        }
        m_wake.notify_one();
    }

  private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping, and nothing left
            std::unique_ptr<Released> next = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            next.reset();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<Released>> m_queue;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the rest is ready
};

} // namespace

void releaseLater(std::unique_ptr<Released> value) noexcept
{
    // Called from destructors too: when the thread cannot start or the queue
    // cannot grow, the value is simply freed here, at once.
    try {
        static Releaser releaser;
        releaser.add(std::move(value));
    } catch (...) {
    }
}

} // namespace kivra::detail
