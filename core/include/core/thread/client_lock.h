#pragma once
// The lock a client's calls on one services manager take, so that the calls
// a program makes on the library's callback threads and on its own never run
// inside one manager at once. The manager lets it go while it waits for one
// of those threads to end: the thread may be waiting for the lock.
#include <atomic>
#include <mutex>
#include <thread>

class CQVClientLock {
public:
    void lock() {
        m_mutex.lock();
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void unlock() {
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }
    // Only the holder ever stores its own id, so no other thread reads it.
    bool HeldHere() const { return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

    // Lets the lock go for its lifetime when this thread holds it.
    class Released {
    public:
        explicit Released(CQVClientLock& lock) : m_lock(lock.HeldHere() ? &lock : nullptr) {
            if (m_lock) m_lock->unlock();
        }
        ~Released() {
            if (m_lock) m_lock->lock();
        }
        Released(const Released&) = delete;
        Released& operator=(const Released&) = delete;

    private:
        CQVClientLock* m_lock;
    };

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
};
