#include "main_wnd.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>

#include "apps/common/settings.h"
#include "wizard_sheet.h"

namespace {

constexpr char16_t kSettingsKey[] = u"Software\\Quorvanel\\Korvell\\Settings";
constexpr char16_t kFullScreen[] = u"FullScreen";

}  // namespace

CWizardApp::CWizardApp() : m_title("Quorvanel Korvell") {}

bool CWizardApp::InitInstance() {
    m_mainWnd = std::make_unique<CMainWnd>();
    if (!m_mainWnd->CreateWnd(this)) return false;
    QTimer::singleShot(0, m_mainWnd.get(), [this] { m_mainWnd->OnStartWizard(); });
    return true;
}

CMainWnd& CWizardApp::MainWnd() { return *m_mainWnd; }

CMainWnd::CMainWnd() : QWidget(nullptr, Qt::FramelessWindowHint) {}

bool CMainWnd::CreateWnd(CWizardApp* app) {
    m_pApp = app;
    // A settings key that can be neither opened nor created: windowed, and
    // nothing written.
    m_fullScreen = apps::machineDword(kSettingsKey, kFullScreen, 1).value_or(0) != 0;
    setWindowTitle("Quorvanel Korvell Application");
    setCursor(Qt::ArrowCursor);
    m_titleFont = QFont("Times New Roman", 24, QFont::Bold, true);
    if (m_fullScreen) showMaximized();
    return true;
}

QImage CMainWnd::Background(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    const int band = size.height() / 256;
    QPainter painter(&image);
    for (int i = 0; i < 256 && band > 0; ++i) painter.fillRect(0, i * band, size.width(), band, QColor(0, 0, 255 - i));
    return image;
}

void CMainWnd::paintEvent(QPaintEvent*) {
    if (!m_fullScreen) return;
    QPainter painter(this);
    painter.drawImage(0, 0, Background(size()));
    painter.setFont(m_titleFont);
    painter.setPen(Qt::white);
    const QFontMetrics metrics(m_titleFont);
    painter.drawText(10, 10 + metrics.ascent(), m_pApp ? m_pApp->Title() : QString());
}

void CMainWnd::OnStartWizard() {
    std::unique_ptr<CWizardSheet> sheet = makeWizard ? makeWizard(this) : CWizardSheet::MakeWizard(m_pApp->Title());
    if (sheet) sheet->exec();
    QCoreApplication::quit();
}
