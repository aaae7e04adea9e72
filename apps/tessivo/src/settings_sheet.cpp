#include "settings_sheet.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTabWidget>

#include "apps/common/dlu.h"
#include "apps/common/prompts.h"

namespace {

constexpr int kPageWidth = 230, kPageHeight = 150;

template <typename Control>
Control* Make(QWidget* page, const QString& text, int id, int x, int y, int width, int height) {
    auto* control = new Control(text, page);
    if (id) control->setObjectName(QString("%1%2").arg(Control::staticMetaObject.className() + 1).arg(id));
    control->setGeometry(apps::dlu(x, y, width, height));
    return control;
}

QLineEdit* MakeEdit(QWidget* page, int id, int x, int y, int width, int digits) {
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QString("edit%1").arg(id));
    edit->setGeometry(apps::dlu(x, y, width, 12));
    if (digits) {
        edit->setMaxLength(digits);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    }
    return edit;
}

void Group(QWidget* page, const QString& title, int x, int y, int width, int height) {
    auto* group = new QGroupBox(title, page);
    group->setGeometry(apps::dlu(x, y, width, height));
    group->lower();
}

void Exclusive(QWidget* page, QRadioButton* a, QRadioButton* b) {
    auto* buttons = new QButtonGroup(page);
    buttons->addButton(a);
    buttons->addButton(b);
}

}  // namespace

CSettingsPage::CSettingsPage(DemoSettings& target, DemoSettings& working, const QString& title)
    : m_target(target), m_working(working), m_title(title) {
    setFixedSize(apps::dluX(kPageWidth), apps::dluY(kPageHeight));
}

bool CSettingsPage::OnKillActive() {
    Read();
    const QString refusal = Check();
    if (refusal.isEmpty()) return true;
    apps::prompts().message(this, refusal, "Settings", apps::Buttons::Ok, apps::Icon::Warning);
    return false;
}

bool CSettingsPage::OnApply() {
    if (!OnKillActive()) return false;
    m_target = m_working;
    SetModified(false);
    m_applied = true;
    return true;
}

void CSettingsPage::OnOK() {
    Read();
    m_target = m_working;
}

void CSettingsPage::SetModified(bool modified) {
    if (m_modified == modified) return;
    m_modified = modified;
    emit ModifiedChanged();
}

void CSettingsPage::WatchEdit(QLineEdit* edit, std::function<QString()> stored) {
    connect(edit, &QLineEdit::textEdited, this, [this, stored](const QString& text) {
        if (text != stored()) SetModified();
    });
}

void CSettingsPage::WatchButton(QAbstractButton* button) {
    connect(button, &QAbstractButton::clicked, this, [this] { SetModified(); });
}

// Enroll.
CEnrollSttngsPage::CEnrollSttngsPage(DemoSettings& target, DemoSettings& working)
    : CSettingsPage(target, working, "Enroll") {
    Group(this, "Enroll Mode", 7, 7, 216, 42);
    automated = Make<QRadioButton>(this, "Use Automated Enrollment", 1027, 15, 19, 190, 10);
    fromImages = Make<QRadioButton>(this, "Use Acquire Image To Build External Templates", 1033, 15, 33, 200, 10);
    Exclusive(this, automated, fromImages);
    Group(this, "Template Destination", 7, 56, 216, 42);
    intoDatabase = Make<QCheckBox>(this, "Store into internal database", 1026, 15, 68, 190, 10);
    exportTemplates = Make<QCheckBox>(this, "Export to external templates", 1032, 15, 82, 190, 10);
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(automated), static_cast<QAbstractButton*>(fromImages),
          static_cast<QAbstractButton*>(intoDatabase), static_cast<QAbstractButton*>(exportTemplates)})
        WatchButton(b);
}

void CEnrollSttngsPage::OnSetActive() {
    // A stored mode other than the two is shown, and so stored, as 1.
    (m_working.enrollMode == 2 ? fromImages : automated)->setChecked(true);
    intoDatabase->setChecked(m_working.enrollIntoIntDb != 0);
    intoDatabase->setEnabled(m_working.disableIntDb == 0);
    exportTemplates->setChecked(m_working.exportEnrollTmplt != 0);
}

void CEnrollSttngsPage::Read() {
    m_working.enrollMode = fromImages->isChecked() ? 2 : 1;
    m_working.enrollIntoIntDb = intoDatabase->isChecked();
    m_working.exportEnrollTmplt = exportTemplates->isChecked();
}

QString CEnrollSttngsPage::Check() const {
    if (m_working.enrollMode == 1 && !m_working.enrollIntoIntDb && !m_working.exportEnrollTmplt)
        return "Must specify whether to use internal database AND/OR to export templates when using auto enroll "
               "mode. Auto enroll must have one or more destinations to place generated templates.";
    return {};
}

// Database.
CDbSttngsPage::CDbSttngsPage(DemoSettings& target, DemoSettings& working) : CSettingsPage(target, working, "Database") {
    Group(this, "Database File", 7, 7, 216, 30);
    name = MakeEdit(this, 1030, 15, 19, 170, 0);
    name->setMaxLength(DemoSettings::kDbNameEditLimit);
    browse = Make<QPushButton>(this, "...", 1040, 190, 18, 24, 14);
    Group(this, "Access Mode", 7, 42, 105, 42);
    shared = Make<QRadioButton>(this, "Shared", 1038, 15, 54, 80, 10);
    exclusive = Make<QRadioButton>(this, "Exclusive", 1039, 15, 68, 80, 10);
    Exclusive(this, shared, exclusive);
    Group(this, "Sizing", 118, 42, 105, 42);
    auto* later = new QLabel("To Be Added", this);
    later->setGeometry(apps::dlu(126, 60, 90, 8));
    disable = Make<QCheckBox>(this, "Disable use of internal database", 1026, 15, 94, 200, 10);
    authentication = Make<QCheckBox>(this, "Enable authentication certificate usage", 1032, 15, 108, 200, 10);
    WatchEdit(name, [this] { return m_working.dbName; });
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(shared), static_cast<QAbstractButton*>(exclusive),
                               static_cast<QAbstractButton*>(disable), static_cast<QAbstractButton*>(authentication)})
        WatchButton(b);
    connect(disable, &QCheckBox::toggled, this, [this] { EnableStates(); });
    connect(browse, &QPushButton::clicked, this, &CDbSttngsPage::Browse);
}

void CDbSttngsPage::OnSetActive() {
    name->setText(m_working.dbName.left(DemoSettings::kDbNameEditLimit));
    (m_working.dbAccessMode == 2 ? exclusive : shared)->setChecked(true);
    disable->setChecked(m_working.disableIntDb != 0);
    authentication->setChecked(m_working.enableAuthentication != 0);
    EnableStates();
}

void CDbSttngsPage::EnableStates() {
    const bool enabled = !disable->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(shared), static_cast<QWidget*>(exclusive), static_cast<QWidget*>(name),
                       static_cast<QWidget*>(browse), static_cast<QWidget*>(authentication)})
        w->setEnabled(enabled);
}

void CDbSttngsPage::Read() {
    m_working.dbName = name->text();
    m_working.dbAccessMode = exclusive->isChecked() ? 2 : 1;
    m_working.disableIntDb = disable->isChecked();
    m_working.enableAuthentication = authentication->isChecked();
}

QString CDbSttngsPage::Check() const {
    if (!m_working.disableIntDb && m_working.dbName.isEmpty())
        return "A database name must be specified in order to use the database.";
    return {};
}

void CDbSttngsPage::Browse() {
    const QString chosen = apps::prompts().saveFile(this, "Open", name->text(), {});
    if (chosen.isEmpty()) return;
    name->setText(chosen.left(DemoSettings::kDbNameEditLimit));
    if (name->text() != m_working.dbName) SetModified();
}

// Acquire Images.
CAcqrImgsPage::CAcqrImgsPage(DemoSettings& target, DemoSettings& working)
    : CSettingsPage(target, working, "Acquire Images") {
    continuous = Make<QCheckBox>(this, "Continuous Acquire", 1026, 15, 15, 100, 10);
    periodLabel = Make<QLabel>(this, "Period", 0, 30, 31, 30, 8);
    period = MakeEdit(this, 1030, 62, 29, 30, 4);
    buffer = Make<QCheckBox>(this, "Buffer Images", 1032, 15, 52, 100, 10);
    limitLabel = Make<QLabel>(this, "Limit", 0, 30, 68, 30, 8);
    limit = MakeEdit(this, 1031, 62, 66, 20, 2);
    WatchButton(continuous);
    WatchButton(buffer);
    WatchEdit(period, [this] { return QString::number(m_working.timeBetweenImageAcquires); });
    WatchEdit(limit, [this] { return QString::number(m_working.bufferedImageLimit); });
    connect(continuous, &QCheckBox::toggled, this, [this] { EnableStates(); });
    connect(buffer, &QCheckBox::toggled, this, [this] { EnableStates(); });
}

void CAcqrImgsPage::OnSetActive() {
    continuous->setChecked(m_working.continousAcquireImages != 0);
    period->setText(QString::number(m_working.timeBetweenImageAcquires));
    buffer->setChecked(m_working.bufferImages != 0);
    limit->setText(QString::number(m_working.bufferedImageLimit));
    EnableStates();
}

void CAcqrImgsPage::EnableStates() {
    period->setEnabled(continuous->isChecked());
    periodLabel->setEnabled(continuous->isChecked());
    limit->setEnabled(buffer->isChecked());
    limitLabel->setEnabled(buffer->isChecked());
}

void CAcqrImgsPage::Read() {
    m_working.continousAcquireImages = continuous->isChecked();
    m_working.timeBetweenImageAcquires = period->text().toUInt();
    m_working.bufferImages = buffer->isChecked();
    m_working.bufferedImageLimit = limit->text().toUInt();
}

// General.
CGenSttngsPage::CGenSttngsPage(DemoSettings& target, DemoSettings& working)
    : CSettingsPage(target, working, "General") {
    Group(this, "Event Message Mode", 7, 7, 216, 42);
    callback = Make<QRadioButton>(this, "Callback", 1027, 15, 19, 100, 10);
    polled = Make<QRadioButton>(this, "Polled", 1028, 15, 33, 100, 10);
    Exclusive(this, callback, polled);
    templateKey =
        Make<QCheckBox>(this, "Enable public defined encryption for external templates", 1026, 15, 60, 210, 10);
    notifications = Make<QCheckBox>(this, "Process asynchronous notifications", 1032, 15, 76, 200, 10);
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(callback), static_cast<QAbstractButton*>(polled),
          static_cast<QAbstractButton*>(templateKey), static_cast<QAbstractButton*>(notifications)})
        WatchButton(b);
}

void CGenSttngsPage::OnSetActive() {
    (m_working.apiEventMsgMode == 1 ? callback : polled)->setChecked(true);
    templateKey->setChecked(m_working.enblPublicEncryptionForExtTmplts != 0);
    notifications->setChecked(m_working.enblProcessAsyncNotifications != 0);
}

void CGenSttngsPage::Read() {
    m_working.apiEventMsgMode = callback->isChecked() ? 1 : 0;
    m_working.enblPublicEncryptionForExtTmplts = templateKey->isChecked();
    m_working.enblProcessAsyncNotifications = notifications->isChecked();
}

// The sheet.
CSettingsPropSht::CSettingsPropSht(DemoSettings& target, QWidget* parent, int startPage)
    : QDialog(parent), m_working(target) {
    setWindowTitle("Settings");
    m_tabs = new QTabWidget(this);
    m_pages = {new CEnrollSttngsPage(target, m_working), new CDbSttngsPage(target, m_working),
               new CAcqrImgsPage(target, m_working), new CGenSttngsPage(target, m_working)};
    for (CSettingsPage* page : m_pages) {
        m_tabs->addTab(page, page->Title());
        connect(page, &CSettingsPage::ModifiedChanged, this, &CSettingsPropSht::UpdateApply);
    }
    // Room for the largest page under the tabs.
    const QSize page = m_pages[0]->size();
    m_tabs->setGeometry(7, 7, page.width() + 6, page.height() + m_tabs->tabBar()->sizeHint().height() + 6);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    m_buttons->adjustSize();
    m_buttons->move(m_tabs->geometry().right() - m_buttons->width(), m_tabs->geometry().bottom() + 8);
    setFixedSize(m_tabs->geometry().right() + 8, m_buttons->geometry().bottom() + 8);
    connect(&OkButton(), &QPushButton::clicked, this, &CSettingsPropSht::OnOK);
    connect(&CancelButton(), &QPushButton::clicked, this, &QDialog::reject);
    connect(&ApplyButton(), &QPushButton::clicked, this, &CSettingsPropSht::OnApply);
    m_current = startPage >= kEnrollPage && startPage <= kGeneralPage ? startPage : kEnrollPage;
    m_pages[std::size_t(m_current)]->OnSetActive();
    m_tabs->setCurrentIndex(m_current);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CSettingsPropSht::OnTabChanged);
    UpdateApply();
}

bool CSettingsPropSht::Run() {
    exec();
    return Applied();
}

bool CSettingsPropSht::Applied() const {
    for (const CSettingsPage* page : m_pages)
        if (page->Applied()) return true;
    return false;
}

QPushButton& CSettingsPropSht::ApplyButton() const { return *m_buttons->button(QDialogButtonBox::Apply); }
QPushButton& CSettingsPropSht::OkButton() const { return *m_buttons->button(QDialogButtonBox::Ok); }
QPushButton& CSettingsPropSht::CancelButton() const { return *m_buttons->button(QDialogButtonBox::Cancel); }

void CSettingsPropSht::OnTabChanged(int index) {
    if (m_switching) return;
    if (!m_pages[std::size_t(m_current)]->OnKillActive()) {
        // The page that failed its check stays.
        m_switching = true;
        m_tabs->setCurrentIndex(m_current);
        m_switching = false;
        return;
    }
    m_current = index;
    m_pages[std::size_t(m_current)]->OnSetActive();
}

// Apply hands over every modified page, the active one checked first.
void CSettingsPropSht::OnApply() {
    if (!m_pages[std::size_t(m_current)]->OnKillActive()) return;
    for (CSettingsPage* page : m_pages)
        if (page->Modified() && !page->OnApply()) return;
    UpdateApply();
}

// OK as Apply, then every page's controls into the caller's copy.
void CSettingsPropSht::OnOK() {
    if (!m_pages[std::size_t(m_current)]->OnKillActive()) return;
    for (CSettingsPage* page : m_pages)
        if (page->Modified() && !page->OnApply()) return;
    m_pages[std::size_t(m_current)]->OnOK();
    accept();
}

void CSettingsPropSht::UpdateApply() {
    bool modified = false;
    for (const CSettingsPage* page : m_pages) modified |= page->Modified();
    ApplyButton().setEnabled(modified);
}
