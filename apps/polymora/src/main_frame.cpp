#include "main_frame.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "client_dlg.h"

namespace {

constexpr int kFrameWidth = 600, kFrameHeight = 335;
constexpr int kBannerHeight = 99;

}  // namespace

CLogoView::CLogoView(QWidget* parent) : QWidget(parent), m_banner(":/assets/banner130.png") {}

void CLogoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), kBannerHeight), Qt::white);
    painter.drawPixmap(10, 0, m_banner);
    for (int y = kBannerHeight; y < height(); ++y) {
        const int grey = 255 - (y - kBannerHeight) % 256;
        painter.setPen(QColor(grey, grey, grey));
        painter.drawLine(0, y, width() - 1, y);
    }
}

CMainFrame::CMainFrame() {
    setWindowTitle("Polymora");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("&Create New Client", this, &CMainFrame::OnCreateNewClient);
    file->addSeparator();
    file->addAction("E&xit", this, &QWidget::close);
    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction("&About Polymora...", this, &CMainFrame::OnAbout);
    setCentralWidget(new CLogoView(this));
    setFixedSize(kFrameWidth, kFrameHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize room = screen->size();
        move(std::max(0, (room.width() - kFrameWidth) / 2), std::max(0, (room.height() - kFrameHeight) / 2));
    }
}

CMainFrame::~CMainFrame() {
    const std::vector<CClientDlg*> clients = std::move(m_clients);
    for (CClientDlg* client : clients) delete client;
}

CClientDlg* CMainFrame::OnCreateNewClient() {
    auto* client = new CClientDlg(this);
    connect(client, &CClientDlg::Closed, this, &CMainFrame::OnClientClosed, Qt::QueuedConnection);
    if (!client->Create()) {
        client->Shutdown();
        delete client;
        return nullptr;
    }
    m_clients.push_back(client);
    return client;
}

void CMainFrame::OnClientClosed(CClientDlg* client) {
    const auto at = std::find(m_clients.begin(), m_clients.end(), client);
    if (at == m_clients.end()) return;
    m_clients.erase(at);
    client->deleteLater();
}

void CMainFrame::OnAbout() {
    QDialog about(this);
    about.setWindowTitle("About Polymora");
    auto* layout = new QVBoxLayout(&about);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(&about);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    row->addWidget(icon);
    row->addWidget(new QLabel("Polymora Version 1.0", &about), 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(buttons);
    about.exec();
}

bool CPolymoraApp::InitInstance() {
    m_frame = std::make_unique<CMainFrame>();
    m_frame->show();
    return true;
}
