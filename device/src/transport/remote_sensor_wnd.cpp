#include "device/transport/remote_sensor_wnd.h"

#include "plat/thread.h"

namespace {

std::mutex g_makerLock;
QVRemoteSensorViewMaker g_maker;

}  // namespace

bool CQVHeadlessRemoteSensorView::Create(const QVRemoteSensorTexts& texts) {
    if (!m_canCreate) return false;
    std::lock_guard guard(m_lock);
    m_shown = true;
    m_texts = texts;
    return true;
}

void CQVHeadlessRemoteSensorView::Update(const QVRemoteSensorTexts& texts) {
    std::lock_guard guard(m_lock);
    if (m_shown) m_texts = texts;
}

void CQVHeadlessRemoteSensorView::Destroy() {
    std::lock_guard guard(m_lock);
    m_shown = false;
    m_texts = {};
}

bool CQVHeadlessRemoteSensorView::shown() const {
    std::lock_guard guard(m_lock);
    return m_shown;
}

QVRemoteSensorTexts CQVHeadlessRemoteSensorView::texts() const {
    std::lock_guard guard(m_lock);
    return m_texts;
}

void QVSetRemoteSensorViewMaker(QVRemoteSensorViewMaker maker) {
    std::lock_guard guard(g_makerLock);
    g_maker = std::move(maker);
}

std::unique_ptr<IQVRemoteSensorView> QVMakeRemoteSensorView() {
    std::lock_guard guard(g_makerLock);
    std::unique_ptr<IQVRemoteSensorView> view = g_maker ? g_maker() : nullptr;
    return view ? std::move(view) : std::make_unique<CQVHeadlessRemoteSensorView>();
}

CQVRemoteSensorWnd::CQVRemoteSensorWnd(std::unique_ptr<IQVRemoteSensorView> view)
    : m_view(view ? std::move(view) : std::make_unique<CQVHeadlessRemoteSensorView>()) {}

CQVRemoteSensorWnd::~CQVRemoteSensorWnd() {
    Close();
    // Joins the window thread, which ends once it has taken the view down.
    m_thread.reset();
}

QVStatus CQVRemoteSensorWnd::Start(const std::string& address, uint32_t port) {
    std::unique_lock guard(m_lock);
    // The flag is set here, not by the window thread, so that two quick
    // calls cannot both start one.
    if (m_running) return QV_FUNCTION_FAILED;
    m_running = true;
    m_texts = QVRemoteSensorTexts{};
    m_texts.address = address;
    m_texts.port = std::to_string(port);
    m_changed = false;
    m_closing = false;
    guard.unlock();
    m_thread.reset();  // the ended thread of a window closed before
    m_thread = plat::Thread::start([this] { Run(); });
    if (m_thread) return QV_OK;
    guard.lock();
    m_running = false;
    return QV_FUNCTION_FAILED;
}

void CQVRemoteSensorWnd::Run() {
    std::unique_lock guard(m_lock);
    const QVRemoteSensorTexts first = m_texts;
    guard.unlock();
    const bool made = m_view->Create(first);
    guard.lock();
    while (made && !m_closing) {
        m_wake.wait(guard, [this] { return m_changed || m_closing; });
        if (m_closing) break;
        m_changed = false;
        const QVRemoteSensorTexts now = m_texts;
        guard.unlock();
        m_view->Update(now);
        guard.lock();
    }
    guard.unlock();
    if (made) m_view->Destroy();
    guard.lock();
    m_running = false;
}

void CQVRemoteSensorWnd::Post(bool close) {
    {
        std::lock_guard guard(m_lock);
        if (close) m_closing = true;
        else m_changed = true;
    }
    m_wake.notify_all();
}

void CQVRemoteSensorWnd::Close() { Post(true); }

void CQVRemoteSensorWnd::SetByteCounts(uint64_t sent, uint64_t received) {
    {
        std::lock_guard guard(m_lock);
        m_texts.sent = std::to_string(sent);
        m_texts.received = std::to_string(received);
    }
    Post(false);
}

void CQVRemoteSensorWnd::SetStatusText(const std::string& text) {
    {
        std::lock_guard guard(m_lock);
        m_texts.status = text;
    }
    Post(false);
}

QVRemoteSensorTexts CQVRemoteSensorWnd::texts() const {
    std::lock_guard guard(m_lock);
    return m_texts;
}

uint32_t CQVRemoteSensorWnd::threadState() const {
    std::lock_guard guard(m_lock);
    return m_running ? 2 : 0;
}
