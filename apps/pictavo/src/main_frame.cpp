#include "main_frame.h"

#include <QActionGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include "apps/common/prompts.h"
#include "plat/path.h"

namespace {

const char* const kDpiTexts[] = {"250 DPI", "375 DPI", "500 DPI", "1000 DPI"};
// Where the output dialog starts: a folder on the system drive, made first.
constexpr char kImageFolder[] = "C:\\Pictavo Images\\";

}  // namespace

CMainFrame::CMainFrame() {
    setWindowTitle("Pictavo");
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("E&xit", this, &QWidget::close);
    QMenu* settings = menuBar()->addMenu("&Settings");
    QMenu* dpi = settings->addMenu("Set Image Dpi");
    auto* group = new QActionGroup(this);
    for (int i = 0; i < 4; ++i) {
        m_dpi[i] = dpi->addAction(kDpiTexts[i], this, [this, i] { OnImageDpi(i); });
        m_dpi[i]->setCheckable(true);
        group->addAction(m_dpi[i]);
    }
    m_dpi[0]->setChecked(true);
    settings->addAction("&Output Image File", this, &CMainFrame::OnOutputImageFile);
    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction("&About Pictavo...", this, &CMainFrame::OnAbout);

    m_pathPane = new QLabel(this);
    m_pathPane->setObjectName("pane0");
    statusBar()->addWidget(m_pathPane, 1);
    // The keyboard-lock panes of the status bar, which have nothing to show here.
    for (const char* name : {"CAPS", "NUM", "SCRL"}) {
        auto* pane = new QLabel(this);
        pane->setObjectName(name);
        pane->setMinimumWidth(36);
        statusBar()->addPermanentWidget(pane);
    }
    m_view = new CCaptureView(m_zoom, this);
    setCentralWidget(m_view);
    m_view->SetPathPane(m_pathPane);
    resize(640, 400);
}

void CMainFrame::OnImageDpi(int index) {
    if (index < 0 || index > 3) return;
    if (index == 3)
        showMaximized();
    else
        showNormal();
    m_zoom = index;
    m_dpi[index]->setChecked(true);
    m_view->SetZoom(index);
}

void CMainFrame::OnOutputImageFile() {
    CreateDirectoryPath(kImageFolder);
    plat::MappedPath folder;
    const QString start = plat::mapPath(std::u16string(u"C:\\Pictavo Images\\QVImage.bmp"), folder)
                              ? QString::fromStdString(folder.native)
                              : QString("QVImage.bmp");
    QString chosen = apps::prompts().saveFile(this, "Enter Output Filename", start, "Bitmap File (*.BMP)");
    if (chosen.isEmpty()) return;
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += ".BMP";
    m_view->SetOutputPath(chosen);
}

void CMainFrame::OnAbout() {
    QDialog about(this);
    about.setWindowTitle("About Pictavo");
    auto* layout = new QVBoxLayout(&about);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(&about);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    row->addWidget(icon);
    row->addWidget(new QLabel("Pictavo Version 1.0", &about), 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(buttons);
    about.exec();
}

bool CPictavoApp::InitInstance() {
    m_frame = std::make_unique<CMainFrame>();
    m_frame->show();
    return true;
}
