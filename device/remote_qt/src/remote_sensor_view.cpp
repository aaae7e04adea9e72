#include "device/remote_qt/remote_sensor_view.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace {

struct Control {
    enum class Kind { Group, Label, Value } kind;
    const char* text;
    int left, top, width, height;
    const char* name;  // values only: which text they show
};

constexpr Control kControls[] = {
    {Control::Kind::Group, "Server Connection Info:", 5, 5, 335, 70, nullptr},
    {Control::Kind::Label, "Server TCP/IP Address:", 15, 30, 180, 17, nullptr},
    {Control::Kind::Value, "", 200, 30, 120, 17, "address"},
    {Control::Kind::Label, "Server TCP/IP Port:", 15, 50, 180, 17, nullptr},
    {Control::Kind::Value, "", 200, 50, 120, 17, "port"},
    {Control::Kind::Group, "Connection Status:", 5, 80, 335, 90, nullptr},
    {Control::Kind::Label, "Status:", 15, 100, 50, 17, nullptr},
    {Control::Kind::Value, "", 70, 100, 200, 17, "status"},
    {Control::Kind::Label, "Number of bytes sent:", 15, 120, 150, 17, nullptr},
    {Control::Kind::Value, "", 200, 120, 130, 17, "sent"},
    {Control::Kind::Label, "Number of bytes received:", 15, 140, 185, 15, nullptr},
    {Control::Kind::Value, "", 200, 140, 130, 15, "received"},
};

void Show(QWidget& window, const QVRemoteSensorTexts& texts) {
    const std::pair<const char*, const std::string*> values[] = {{"address", &texts.address},
                                                                 {"port", &texts.port},
                                                                 {"status", &texts.status},
                                                                 {"sent", &texts.sent},
                                                                 {"received", &texts.received}};
    for (const auto& [name, text] : values)
        if (auto* label = window.findChild<QLabel*>(name, Qt::FindDirectChildrenOnly))
            label->setText(QString::fromStdString(*text));
}

QWidget* MakeWindow(const QVRemoteSensorTexts& texts) {
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    window->setObjectName("Quorvanel Remote Sensor Wnd");
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("Remote Sensor Interface Statistics");
    window->setFixedSize(350, 210);
    window->move(0, 20);
    for (const Control& c : kControls) {
        QWidget* child = nullptr;
        if (c.kind == Control::Kind::Group) {
            child = new QGroupBox(c.text, window);
        } else {
            auto* label = new QLabel(c.text, window);
            if (c.name) label->setObjectName(c.name);
            child = label;
        }
        child->setGeometry(c.left, c.top, c.width, c.height);
        // Groups first, so that the labels inside them stay in front.
        if (c.kind == Control::Kind::Group) child->lower();
    }
    Show(*window, texts);
    window->show();
    window->raise();
    return window;
}

// Runs `work` on the GUI thread, after the calls queued before it.
template <typename Work>
bool OnGuiThread(Work work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    return QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

}  // namespace

struct CQVQtRemoteSensorView::Shared {
    QPointer<QWidget> window;  // touched on the GUI thread only
};

CQVQtRemoteSensorView::CQVQtRemoteSensorView() : m_shared(std::make_shared<Shared>()) {}

CQVQtRemoteSensorView::~CQVQtRemoteSensorView() = default;

bool CQVQtRemoteSensorView::Create(const QVRemoteSensorTexts& texts) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    return OnGuiThread([shared = m_shared, texts] {
        if (!shared->window) shared->window = MakeWindow(texts);
    });
}

void CQVQtRemoteSensorView::Update(const QVRemoteSensorTexts& texts) {
    OnGuiThread([shared = m_shared, texts] {
        if (shared->window) Show(*shared->window, texts);
    });
}

void CQVQtRemoteSensorView::Destroy() {
    OnGuiThread([shared = m_shared] {
        if (shared->window) shared->window->close();
    });
}

QWidget* CQVQtRemoteSensorView::widget() const { return m_shared->window.data(); }

void QVUseQtRemoteSensorViews() {
    QVSetRemoteSensorViewMaker([] { return std::make_unique<CQVQtRemoteSensorView>(); });
}
