#include "wizard_sheet.h"

#include <QFrame>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>

#include "apps/common/dlu.h"
#include "apps/common/prompts.h"
#include "add_sensor_page.h"
#include "delete_sensor_page.h"
#include "wizard_pages.h"

namespace {

// A page's dialog: 408 x 212 units.
const QSize kPageSize(apps::dluX(408), apps::dluY(212));
const int kButtonWidth = apps::dluX(50), kButtonHeight = apps::dluY(14);
const int kMargin = apps::dluX(7);

const char* const kTexts[26] = {
    nullptr,
    nullptr,
    "The Quorvanel Korvell has not completed. If you quit now, you may run this application at a later time.\n"
    "Are you sure you want to exit this application without continuing?",
    "Welcome to the Quorvanel Korvell Program. This program allows you to add and remove sensors from your system.",
    "Please select one of the following options:",
    "Add a New Sensor",
    "Delete an Existing Sensor",
    "Edit an Existing Sensor's Parameters",
    "Exit",
    "Please attach the new sensor to the system if you have not already done so. (This may require you to reboot. "
    "If so, select 'Cancel' and simply restart this wizard after rebooting.)",
    "Please select the type of sensor you want to add.",
    "USB",
    "Serial (RS 232)",
    "Please select the orientation of the sensor.",
    "Please place your finger on the new sensor.",
    "Please enter a name for this sensor by which applications will use to reference it. (If there is ONLY 1 sensor "
    "in your system, you should leave this blank.)",
    "No new sensors detected!",
    "Congratulations! You have successfully added a new sensor to your system. Press 'Back' to return to the "
    "beginning, or 'Finish' to exit the application.",
    "Failed to open your new sensor! Please make sure it is connected to the system properly and then restart this "
    "wizard. Press 'Back' to return to the beginning, or 'Cancel' to exit the application.",
    "Please select the sensor you would like to delete from the system.",
    "Are you sure you want to delete this sensor?",
    "Delete Sensor",
    "Refresh",
    "Failed to delete the specified sensor. Please contact your system administrator for help.",
    "Sensor Number",
    "Sensor Name",
};

QPushButton* MakeButton(QWidget* parent, const char* text, const char* name) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

CWizardSheet::CWizardSheet(const QString& applicationTitle)
    : QDialog(nullptr), m_applicationTitle(applicationTitle), m_stack(new QStackedWidget(this)) {
    setWindowTitle("Quorvanel");
    m_stack->setGeometry(QRect(QPoint(0, 0), kPageSize));
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, kPageSize.height(), kPageSize.width(), 2);
    const int buttonsY = kPageSize.height() + kMargin;
    setFixedSize(kPageSize.width(), buttonsY + kButtonHeight + kMargin);

    m_back = MakeButton(this, "< &Back", "back");
    m_next = MakeButton(this, "&Next >", "next");
    m_finish = MakeButton(this, "Finish", "finish");
    m_cancel = MakeButton(this, "Cancel", "cancel");
    m_help = MakeButton(this, "Help", "help");
    const int helpX = width() - kMargin - kButtonWidth;
    const int cancelX = helpX - kMargin - kButtonWidth;
    const int nextX = cancelX - kMargin - kButtonWidth;
    m_help->setGeometry(helpX, buttonsY, kButtonWidth, kButtonHeight);
    m_cancel->setGeometry(cancelX, buttonsY, kButtonWidth, kButtonHeight);
    m_next->setGeometry(nextX, buttonsY, kButtonWidth, kButtonHeight);
    m_finish->setGeometry(nextX, buttonsY, kButtonWidth, kButtonHeight);
    m_back->setGeometry(nextX - kButtonWidth, buttonsY, kButtonWidth, kButtonHeight);
    m_finish->hide();
    m_help->hide();
    ApplyButtons(0);

    connect(m_back, &QPushButton::clicked, this, &CWizardSheet::OnBack);
    connect(m_next, &QPushButton::clicked, this, &CWizardSheet::OnNext);
    connect(m_finish, &QPushButton::clicked, this, &CWizardSheet::OnFinish);
    connect(m_cancel, &QPushButton::clicked, this, &CWizardSheet::reject);
}

CWizardSheet::~CWizardSheet() = default;

std::unique_ptr<CWizardSheet> CWizardSheet::MakeWizard(const QString& applicationTitle) {
    auto sheet = std::make_unique<CWizardSheet>(applicationTitle);
    sheet->LoadTexts();
    sheet->AddPage(new CWizardWelcome(sheet.get()));
    sheet->AddPage(new CWizardSensorType(sheet.get()));
    sheet->AddPage(new CWizardAddSensorName(sheet.get()));
    sheet->AddPage(new CWizardDeleteSensor(sheet.get()));
    sheet->AddPage(new CWizardSuccess(sheet.get()));
    sheet->AddPage(new CWizardFailure(sheet.get()));
    return sheet;
}

bool CWizardSheet::LoadTexts() {
    for (int id = 2; id <= 25; ++id) m_texts[id] = QString::fromUtf8(kTexts[id]);
    return true;
}

const QString& CWizardSheet::Text(int id) const {
    static const QString kNone;
    return id >= 0 && id < int(m_texts.size()) ? m_texts[id] : kNone;
}

void CWizardSheet::AddPage(CWizardPage* page) {
    m_pages.push_back(page);
    m_stack->addWidget(page);
    if (m_pages.size() == 1) Activate(0);
}

CWizardPage* CWizardSheet::Page(int id) const {
    for (CWizardPage* page : m_pages)
        if (page->DialogId() == id) return page;
    return nullptr;
}

CWizardPage* CWizardSheet::ActivePage() const { return static_cast<CWizardPage*>(m_stack->currentWidget()); }

int CWizardSheet::ActivePageId() const { return ActivePage() ? ActivePage()->DialogId() : 0; }

void CWizardSheet::SetWizardButtons(uint32_t flags) {
    QMetaObject::invokeMethod(this, [this, flags] { ApplyButtons(flags); }, Qt::QueuedConnection);
}

void CWizardSheet::PressButton(Button button) {
    QMetaObject::invokeMethod(
        this,
        [this, button] {
            if (button == kBack) OnBack();
            if (button == kNext) OnNext();
            if (button == kFinish) OnFinish();
        },
        Qt::QueuedConnection);
}

void CWizardSheet::ShowCancel(bool shown) { m_cancel->setVisible(shown); }

void CWizardSheet::ApplyButtons(uint32_t flags) {
    m_buttons = flags;
    m_back->setEnabled(flags & kBack);
    const bool finish = flags & kFinish;
    m_next->setVisible(!finish);
    m_next->setEnabled(flags & kNext);
    m_finish->setVisible(finish);
}

QPoint CWizardSheet::CentredPosition(QSize sheet, QSize screen, QPoint current) {
    if (screen.width() < sheet.width()) return current;
    const int x = screen.width() / 2 - sheet.width() / 2;
    const int y = sheet.height() < screen.height() ? screen.height() / 2 - sheet.height() / 2 : 0;
    return QPoint(x, y);
}

void CWizardSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_firstShow) return;
    m_firstShow = false;
    m_help->hide();
    setWindowTitle(m_applicationTitle);
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(CentredPosition(frameGeometry().size(), screen->geometry().size(), pos()));
}

void CWizardSheet::reject() {
    if (apps::prompts().message(this, Text(2), m_applicationTitle, apps::Buttons::YesNo, apps::Icon::Question) ==
        apps::Answer::Yes)
        QDialog::reject();
}

void CWizardSheet::Activate(int index) {
    if (index < 0 || index >= int(m_pages.size())) return;
    CWizardPage* page = m_pages[index];
    m_stack->setCurrentWidget(page);
    if (!page->Created()) {
        page->MarkCreated();
        page->OnCreate();
    }
    page->OnSetActive();
}

void CWizardSheet::GoTo(int id) {
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i]->DialogId() == id) Activate(int(i));
}

void CWizardSheet::OnBack() {
    CWizardPage* page = ActivePage();
    if (!page) return;
    const int target = page->OnWizardBack();
    if (target == CWizardPage::kStay) return;
    if (target != CWizardPage::kNextInOrder) return GoTo(target);
    const int index = m_stack->currentIndex();
    if (index > 0) Activate(index - 1);
}

void CWizardSheet::OnNext() {
    CWizardPage* page = ActivePage();
    if (!page) return;
    const int target = page->OnWizardNext();
    if (target == CWizardPage::kStay) return;
    if (target != CWizardPage::kNextInOrder) return GoTo(target);
    Activate(m_stack->currentIndex() + 1);
}

void CWizardSheet::OnFinish() {
    CWizardPage* page = ActivePage();
    if (!page) return;
    if (page->OnWizardFinish()) accept();
}

CWizardPage::CWizardPage(CWizardSheet* sheet, int dialogId) : QWidget(nullptr), m_pSheet(sheet), m_dialogId(dialogId) {
    setFixedSize(kPageSize);
}

void CWizardPage::paintEvent(QPaintEvent*) {
    static const QImage side(":/assets/side129.png");
    QPainter painter(this);
    painter.drawImage(0, 0, side);
}
