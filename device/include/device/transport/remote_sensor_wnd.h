#pragma once
// The statistics window of the remote sensor server: the server's address
// and port, a connection status text and the numbers of bytes sent and
// received.
//
// The window object keeps the texts in a model of its own, under a lock, and
// runs a window thread that hands every change to a view. The server's
// thread only changes the model and wakes the window thread, so it never
// waits for a user interface. The view decides what a window is: the
// headless view (tests, processes without a display) only keeps what it was
// shown; the Qt view (device/remote_qt) shows a widget, made and changed on
// the program's GUI thread.
//
// Threads: every member may be called from any thread but the window
// thread; the destructor must not run on the window thread.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/status.h"

namespace plat {
class Thread;
}

struct QVRemoteSensorTexts {
    std::string address = "0.0.0.0";  // a placeholder until `Start`
    std::string port = "1000";
    std::string status = "Waiting Connect...";
    std::string sent = "0 bytes.";
    std::string received = "0";

    bool operator==(const QVRemoteSensorTexts&) const = default;
};

// What a window looks like to its window thread: made once, then shown each
// change of the texts, then taken down. All three run on the window thread.
class IQVRemoteSensorView {
public:
    virtual ~IQVRemoteSensorView() = default;
    // false when no window can be made; the window thread then ends.
    virtual bool Create(const QVRemoteSensorTexts& texts) = 0;
    virtual void Update(const QVRemoteSensorTexts& texts) = 0;
    virtual void Destroy() = 0;
};

// Keeps what it was shown, for tests and for processes without a display.
class CQVHeadlessRemoteSensorView final : public IQVRemoteSensorView {
public:
    // `canCreate` false plays a window that cannot be made.
    explicit CQVHeadlessRemoteSensorView(bool canCreate = true) : m_canCreate(canCreate) {}

    bool Create(const QVRemoteSensorTexts& texts) override;
    void Update(const QVRemoteSensorTexts& texts) override;
    void Destroy() override;

    // What the window shows now; nothing before it was made or after it went.
    bool shown() const;
    QVRemoteSensorTexts texts() const;

private:
    const bool m_canCreate;
    mutable std::mutex m_lock;
    bool m_shown = false;
    QVRemoteSensorTexts m_texts;
};

// Makes the view of every statistics window the stack creates. Without
// one, windows are headless; a GUI program installs its own at start-up.
using QVRemoteSensorViewMaker = std::function<std::unique_ptr<IQVRemoteSensorView>()>;
void QVSetRemoteSensorViewMaker(QVRemoteSensorViewMaker maker);
std::unique_ptr<IQVRemoteSensorView> QVMakeRemoteSensorView();

class CQVRemoteSensorWnd {
public:
    explicit CQVRemoteSensorWnd(std::unique_ptr<IQVRemoteSensorView> view);
    // Closes the window and returns once its thread has ended.
    virtual ~CQVRemoteSensorWnd();
    CQVRemoteSensorWnd(const CQVRemoteSensorWnd&) = delete;
    CQVRemoteSensorWnd& operator=(const CQVRemoteSensorWnd&) = delete;

    // Starts the window thread showing `address` and `port`: 0, or -127 when
    // the window already exists (nothing changes then) or no thread can be
    // started. A window that has been closed may be started again.
    virtual QVStatus Start(const std::string& address, uint32_t port);
    // Takes the window down; its thread ends.
    virtual void Close();
    // The values show the bare numbers.
    virtual void SetByteCounts(uint64_t sent, uint64_t received);
    virtual void SetStatusText(const std::string& text);

    // The model's texts, as the window shows them once its thread has caught up.
    QVRemoteSensorTexts texts() const;
    // 2 while the window thread runs, 0 when it has ended.
    uint32_t threadState() const;
    IQVRemoteSensorView& view() { return *m_view; }

private:
    void Run();
    void Post(bool close);

    std::unique_ptr<IQVRemoteSensorView> m_view;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    QVRemoteSensorTexts m_texts;
    bool m_running = false;  // from Start until the window thread ends
    bool m_changed = false;
    bool m_closing = false;
    std::unique_ptr<plat::Thread> m_thread;
};
