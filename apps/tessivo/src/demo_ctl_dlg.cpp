#include "demo_ctl_dlg.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>

#include "apps/common/dlu.h"
#include "apps/common/gui_thread.h"
#include "apps/common/prompts.h"
#include "scan_dlg.h"
#include "settings_sheet.h"
#include "template_key.h"
#include "user_dlgs.h"

namespace {

constexpr int kWidth = 330, kHeight = 328;

// The row of the external list, which owns its template.
class ExternalRow final : public QTreeWidgetItem {
public:
    explicit ExternalRow(std::shared_ptr<ExternalTemplate> item) : m_item(std::move(item)) {
        setText(0, QString::fromLatin1(m_item->userId));
        setText(1, QString::number(m_item->finger));
        setText(2, m_item->kind == 1 ? "Sml" : m_item->kind == 2 ? "Lrg" : "");
    }
    const std::shared_ptr<ExternalTemplate>& Item() const { return m_item; }

private:
    std::shared_ptr<ExternalTemplate> m_item;
};

QByteArray Latin1(const QString& text) { return text.toLatin1(); }

}  // namespace

CDemoCtlDlg::CDemoCtlDlg(QWidget* frame) : QDialog(frame) {
    // A pane of the frame, not a window of its own.
    setWindowFlags(Qt::Widget);
    setObjectName("dialog131");
    setWindowTitle("Tessivo Control");
    setFixedSize(apps::dluX(kWidth), apps::dluY(kHeight));
    // The authentication record: one word of the person's setting, repeated.
    const uint32_t word = AuthenticationWord();
    m_authentication.resize(kAuthenticationBytes);
    for (std::size_t i = 0; i < m_authentication.size(); ++i) m_authentication[i] = uint8_t(word >> (8 * (i % 4)));
    m_settings.authenticationRecord = AuthenticationRecord();

    auto group = [this](const QString& title, int x, int y, int w, int h) {
        auto* box = new QGroupBox(title, this);
        box->setGeometry(apps::dlu(x, y, w, h));
    };
    auto label = [this](const QString& text, int id, int x, int y, int w) {
        auto* l = new QLabel(text, this);
        if (id) l->setObjectName(QString("static%1").arg(id));
        l->setGeometry(apps::dlu(x, y, w, 8));
        return l;
    };
    group("Internal Database", 7, 4, 200, 112);
    m_users = new QTreeWidget(this);
    m_users->setObjectName("list1015");
    m_users->setGeometry(apps::dlu(14, 16, 130, 78));
    MakeButton("...", kDatabaseMore, 176, 14, 24, 12);
    MakeButton("Delete", kDeleteUser, 150, 30, 50);
    MakeButton("Delete All", kDeleteAllUsers, 150, 46, 50);
    MakeButton("Details", kDetails, 150, 62, 50);
    MakeButton("Export Tmplts", kExport, 150, 78, 50);
    label("Users:", 0, 14, 100, 24);
    m_userCount = label("0", 1021, 40, 100, 24);
    m_disabled = label("Disabled", 1042, 90, 100, 40);

    group("External Templates", 7, 120, 200, 104);
    m_external = new QTreeWidget(this);
    m_external->setObjectName("list1023");
    m_external->setGeometry(apps::dlu(14, 132, 130, 72));
    MakeButton("...", kExternalMore, 176, 130, 24, 12);
    MakeButton("Delete", kDeleteExternal, 150, 146, 50);
    MakeButton("Delete All", kDeleteAllExternal, 150, 162, 50);
    MakeButton("Import To DB", kImport, 150, 178, 50);
    label("Templates:", 0, 14, 210, 40);
    m_externalCount = label("0", 1022, 56, 210, 24);

    group("Enrollment", 214, 4, 110, 34);
    MakeButton("Enroll", kEnrollButton, 222, 16, 64);
    MakeButton("...", kEnrollMore, 292, 16, 24);
    group("Identification", 214, 42, 110, 98);
    MakeButton("Identify", kIdentifyButton, 222, 54, 94);
    MakeButton("Identify Image", kIdentifyImage, 222, 70, 94);
    MakeButton("Validate ID", kValidateButton, 222, 86, 94);
    MakeButton("Verify", kVerifyButton, 222, 102, 94);
    MakeButton("Verify Image", kVerifyImage, 222, 118, 94);
    group("Data Capture", 214, 144, 110, 62);
    MakeButton("Acquire Image", kAcquireButton, 222, 156, 64);
    MakeButton("...", kCaptureMore, 292, 156, 24);
    m_bufferedLabel = label("Images Buffered", 0, 222, 176, 60);
    m_bufferedCount = label("0", 1026, 284, 176, 20);
    MakeButton("Empty", kEmptyBuffer, 222, 188, 40, 12);
    MakeButton("Cancel Operation", kCancelButton, 214, 212, 110);
    MakeButton("Change Settings", kChangeSettings, 214, 228, 110);

    m_log = new QListWidget(this);
    m_log->setObjectName("list1036");
    m_log->setGeometry(apps::dlu(7, 246, 262, 76));
    m_log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MakeButton("Clear", kClearLog, 274, 246, 50);

    for (QTreeWidget* list : {m_users, m_external}) {
        list->setRootIsDecorated(false);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setAllColumnsShowFocus(true);
        list->header()->setStretchLastSection(true);
        list->header()->setSectionsMovable(false);
        connect(list, &QTreeWidget::itemSelectionChanged, this, [this, list] { SelectionChanged(list); });
    }

    connect(&Button(kEnrollButton), &QPushButton::clicked, this, &CDemoCtlDlg::OnEnroll);
    connect(&Button(kIdentifyButton), &QPushButton::clicked, this, &CDemoCtlDlg::OnIdentify);
    connect(&Button(kIdentifyImage), &QPushButton::clicked, this, &CDemoCtlDlg::OnIdentifyImage);
    connect(&Button(kValidateButton), &QPushButton::clicked, this, &CDemoCtlDlg::OnValidate);
    connect(&Button(kVerifyButton), &QPushButton::clicked, this, &CDemoCtlDlg::OnVerify);
    connect(&Button(kVerifyImage), &QPushButton::clicked, this, &CDemoCtlDlg::OnVerifyImage);
    connect(&Button(kAcquireButton), &QPushButton::clicked, this, &CDemoCtlDlg::OnAcquire);
    connect(&Button(kCancelButton), &QPushButton::clicked, this, [this] { CancelOperation(false); });
    connect(&Button(kDeleteUser), &QPushButton::clicked, this, &CDemoCtlDlg::OnDeleteUsers);
    connect(&Button(kDeleteAllUsers), &QPushButton::clicked, this, &CDemoCtlDlg::OnDeleteAllUsers);
    connect(&Button(kDetails), &QPushButton::clicked, this, &CDemoCtlDlg::OnDetails);
    connect(&Button(kExport), &QPushButton::clicked, this, &CDemoCtlDlg::OnDetails);
    connect(&Button(kDeleteExternal), &QPushButton::clicked, this, &CDemoCtlDlg::OnDeleteExternal);
    connect(&Button(kDeleteAllExternal), &QPushButton::clicked, this, &CDemoCtlDlg::OnDeleteAllExternal);
    connect(&Button(kImport), &QPushButton::clicked, this, &CDemoCtlDlg::OnImport);
    connect(&Button(kClearLog), &QPushButton::clicked, this, &CDemoCtlDlg::OnClearLog);
    connect(&Button(kEmptyBuffer), &QPushButton::clicked, this, &CDemoCtlDlg::OnEmptyBuffer);
    connect(&Button(kChangeSettings), &QPushButton::clicked, this,
            [this] { ShowSettingsSheet(CSettingsPropSht::kEnrollPage); });
    connect(&Button(kEnrollMore), &QPushButton::clicked, this,
            [this] { ShowSettingsSheet(CSettingsPropSht::kEnrollPage); });
    connect(&Button(kExternalMore), &QPushButton::clicked, this,
            [this] { ShowSettingsSheet(CSettingsPropSht::kEnrollPage); });
    connect(&Button(kDatabaseMore), &QPushButton::clicked, this,
            [this] { ShowSettingsSheet(CSettingsPropSht::kDatabasePage); });
    connect(&Button(kCaptureMore), &QPushButton::clicked, this,
            [this] { ShowSettingsSheet(CSettingsPropSht::kAcquirePage); });

    m_liftTimer.setInterval(50);
    connect(&m_liftTimer, &QTimer::timeout, this, &CDemoCtlDlg::OnLiftTimer);
    m_startTimer.setSingleShot(true);
    connect(&m_startTimer, &QTimer::timeout, this, [this] { BeginAcquisition(m_pendingMode); });
    m_scan = new CScanDlg(parentWidget() ? parentWidget() : this);
    SetLive(true);
}

CDemoCtlDlg::~CDemoCtlDlg() {
    SetLive(false);
    if (!m_shutDown) CancelOperation(true);
    StopPollThread();
    if (m_notificationRegistered) QVSetAsyncNotificationCallback(nullptr, this);
}

QPushButton* CDemoCtlDlg::MakeButton(const QString& text, Control id, int x, int y, int width, int height) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString("button%1").arg(int(id)));
    button->setGeometry(apps::dlu(x, y, width, height));
    m_buttons.push_back(button);
    return button;
}

QPushButton& CDemoCtlDlg::Button(Control id) const {
    const QString name = QString("button%1").arg(int(id));
    for (QPushButton* b : m_buttons)
        if (b->objectName() == name) return *b;
    return *m_buttons.front();
}

void CDemoCtlDlg::OnInitDialog() {
    if (!LoadDemoSettings(m_settings))
        LogResult("ERROR: Could not open registry, using default values for settings", false);
    m_settingsLoaded = true;
    m_settings.authenticationRecord = AuthenticationRecord();

    const QFontMetrics metrics(m_users->font());
    m_users->setHeaderLabels({"User ID", "# Fingers"});
    m_users->setColumnWidth(0, m_users->viewport()->width() * 2 / 3);
    m_external->setHeaderLabels({"User ID", "Fngr #", "Type"});
    m_external->setColumnWidth(0, metrics.horizontalAdvance("User Id Name"));
    m_external->setColumnWidth(1, metrics.horizontalAdvance("Fngr #   "));

    if (!m_settings.dbName.isEmpty() && !m_settings.disableIntDb && OpenDatabase(true) != QV_LIB_OK) {
        apps::prompts().message(this,
                                QString("The specified database %1 could not be opened. Database will be disabled. "
                                        "User investigation required.")
                                    .arg(m_settings.dbName),
                                "Tessivo", apps::Buttons::Ok, apps::Icon::Error);
        // Disabled for this run; saved only when settings are applied.
        m_settings.disableIntDb = 1;
    }
    UpdateControls();
    if (m_settings.enblProcessAsyncNotifications) RegisterNotification(true);
    if (m_settings.enblPublicEncryptionForExtTmplts) HandOverTemplateKey(true);
}

// The database.

QVLibStatus CDemoCtlDlg::OpenDatabase(bool showErrors) {
    if (m_databaseOpen) return QV_LIB_DB_ALREADY_OPEN;
    // The record holds kAuthenticationBytes: a larger stored size passes it whole.
    const uint32_t authSize = std::min<uint32_t>(m_settings.sizeAuthenticationRec, kAuthenticationBytes);
    const bool authenticate = m_settings.enableAuthentication && m_settings.authenticationRecord;
    const uint32_t size = m_settings.useSysDfltOpenSize ? m_settings.altDbOpenSize
                                                        : QVGetDatabaseSize(10, 0, 2, authenticate ? authSize : 0);
    if (m_settings.dbName.isEmpty()) return QV_LIB_DB_INVALID_PATH;
    const QByteArray name = m_settings.dbName.toLocal8Bit();
    const QVLibStatus status =
        QVOpenDatabase(name.constData(), m_settings.dbAccessMode, size,
                       authenticate ? m_settings.authenticationRecord : nullptr, authenticate ? authSize : 0);
    if (status != QV_LIB_OK) {
        LogResult("FAILURE - CDemoCtlDlg::OpenDatabase, QVOpenDatabase()", false, status);
        if (showErrors) DatabaseErrorText(status);
        return status;
    }
    m_databaseOpen = true;
    if (!PopulateInternalDbListCtl()) {
        CloseDatabase();
        apps::prompts().message(this,
                                "CDemoCtlDlg::OpenDatabase, call to PopulateInternalDbListCtl() failed, closed "
                                "database.",
                                "Error Opening Database File", apps::Buttons::Ok, apps::Icon::Error);
        return QV_LIB_FUNCTION_FAILED;
    }
    return QV_LIB_OK;
}

void CDemoCtlDlg::CloseDatabase() {
    if (!m_databaseOpen) return;
    QVCloseDatabase();
    m_users->clear();
    m_databaseOpen = false;
}

int CDemoCtlDlg::PopulateInternalDbListCtl() {
    if (!m_databaseOpen) return 0;
    QVUserList* list = QVGetListOfAllUsers();
    if (!list) {
        apps::prompts().message(this, "CDemoCtlDlg::PopulateInternalDbListCtl, call to QVGetListOfAllUsers() failed.",
                                "Error", apps::Buttons::Ok, apps::Icon::Error);
        return 0;
    }
    m_users->clear();
    for (uint32_t i = 0; i < list->count; ++i) {
        char id[24];
        CopyUserId(id, list->userIds[i]);
        QVUserInfo info{};
        info.size = sizeof info;
        if (QVGetUserInfo(id, &info) == QV_LIB_OK) SetUserRow(info);
    }
    QVReleaseUserList(list);
    return 1;
}

QString CDemoCtlDlg::DatabaseErrorMessage(QVLibStatus status) {
    switch (status) {
        case -256:
        case -107:
            return "Access was denied to the requtested database file. Possibly another application has opened the "
                   "databasein a mode other than SHARED, or another application has already opened the requested "
                   "database as shared and this application is attempting to use the requested database as "
                   "EXCLUSIVE. Check the  \"Access Mode\" settings on the \"Database\" settings tab.";
        case -255: return "There is a database file already open.";
        case -254: return "The requested database file was not found.";
        case -253:
        case -104: return "The database file is corrupt.";
        case -251: return "An error occurred while trying to read the requested database file.";
        case -250: return "An error occurred while trying to decipher the requested database file.";
        case -248:
            return "An authentication error was encountered while trying to open the requested database. Either the "
                   "database file is not being opened by the application with a valid authentication certificate, "
                   "or the database file does not require an authentication certificate and the application is "
                   "trying to apply an authentication certificate during the open request. Check the \"Enable "
                   "authentication certificate usage\" setting on the \"Database\" settings tab.";
        case -247:
            return "An invalid access mode was specified by the application while trying to open the requested "
                   "database file.";
        case -246: return "Could not create the requested database disk file.";
        case -245: return "The requeted database name is not valid.";
        case -113: return "The database file contains an invalid CRC error.";
        case -105: return "This QV version does not suppport the requested database version.";
        default: return {};
    }
}

void CDemoCtlDlg::DatabaseErrorText(QVLibStatus status) {
    const QString text = DatabaseErrorMessage(status);
    if (!text.isEmpty())
        apps::prompts().message(this, text, "Error Opening Database File", apps::Buttons::Ok, apps::Icon::Error);
}

void CDemoCtlDlg::SetUserRow(const QVUserInfo& info) {
    char id[24];
    CopyUserId(id, info.userId);
    const QString name = QString::fromLatin1(id);
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < m_users->topLevelItemCount() && !row; ++i)
        if (m_users->topLevelItem(i)->text(0) == name) row = m_users->topLevelItem(i);
    if (!row) row = new QTreeWidgetItem(m_users);
    row->setText(0, name);
    row->setText(1, QString::number(info.fingerCount));
}

// Logging: newest first.
void CDemoCtlDlg::LogResult(const QString& text, bool withMode, std::optional<QVLibStatus> status) {
    const QString mode = withMode ? (m_settings.apiEventMsgMode == 1 ? ", CALLBK" : ", POLLED") : QString();
    const QString code = status ? QString(", QVRtnCode == %1").arg(*status) : QString();
    // The list scrolls sideways as far as its longest line reaches.
    m_log->insertItem(0, QString("%1%2%3.").arg(text, mode, code));
}

void CDemoCtlDlg::OnClearLog() {
    m_log->clear();
    if (m_operation == kNone) UpdateControls();
}

void CDemoCtlDlg::OnEmptyBuffer() {
    m_buffered.clear();
    UpdateControls();
}

// The control states.

void CDemoCtlDlg::UpdateControls() {
    const int users = m_users->topLevelItemCount();
    const int usersSelected = int(m_users->selectedItems().size());
    const int external = m_external->topLevelItemCount();
    const int externalSelected = int(m_external->selectedItems().size());
    const bool usable = !m_settings.disableIntDb && m_databaseOpen && users > 0;
    const bool buffered = !m_buffered.empty();
    const struct {
        Control id;
        bool enabled;
    } states[] = {
        {kEnrollButton, true},
        {kAcquireButton, true},
        {kChangeSettings, true},
        {kEnrollMore, true},
        {kExternalMore, true},
        {kDatabaseMore, true},
        {kCaptureMore, true},
        {kClearLog, true},
        {kEmptyBuffer, true},
        {kIdentifyButton, usable},
        {kIdentifyImage, usable && buffered},
        {kValidateButton, usable && usersSelected == 1},
        {kVerifyButton, externalSelected > 0},
        {kVerifyImage, externalSelected > 0 && buffered},
        {kCancelButton, false},
        {kDeleteUser, usersSelected > 0},
        {kDeleteAllUsers, users > 0},
        {kDeleteExternal, externalSelected > 0},
        {kDeleteAllExternal, external > 0},
        {kDetails, usersSelected == 1},
        {kExport, usersSelected == 1},
        {kImport, externalSelected > 0 && !m_settings.disableIntDb && m_databaseOpen},
    };
    for (const auto& s : states) Button(s.id).setEnabled(s.enabled);
    m_users->setEnabled(true);
    m_external->setEnabled(true);
    m_userCount->setText(QString::number(users));
    m_externalCount->setText(QString::number(external));
    m_bufferedCount->setText(QString::number(buffered ? 1 : 0));
    m_bufferedLabel->setVisible(m_settings.bufferImages != 0);
    m_bufferedCount->setVisible(m_settings.bufferImages != 0);
    m_disabled->setVisible(m_settings.disableIntDb != 0);
    QMetaObject::invokeMethod(this, &CDemoCtlDlg::FocusSelectedList, Qt::QueuedConnection);
}

void CDemoCtlDlg::FocusSelectedList() {
    if (!m_users->selectedItems().isEmpty())
        m_users->setFocus();
    else if (!m_external->selectedItems().isEmpty())
        m_external->setFocus();
}

void CDemoCtlDlg::SetBusy() {
    for (QPushButton* b : m_buttons) b->setEnabled(false);
    Button(kCancelButton).setEnabled(true);
    m_users->setEnabled(true);
    m_external->setEnabled(true);
}

void CDemoCtlDlg::SetFinished() {
    UpdateControls();
    m_scan->SetPrompt("Operation Finished");
    m_scan->SetFingerText({});
    emit Finished();
}

void CDemoCtlDlg::SelectionChanged(QTreeWidget* list) {
    QTreeWidget* other = list == m_users ? m_external : m_users;
    if (!list->selectedItems().isEmpty() && !other->selectedItems().isEmpty()) {
        const QSignalBlocker quiet(other);
        other->clearSelection();
    }
    if (m_operation == kNone && !m_startTimer.isActive() && !m_liftTimer.isActive()) UpdateControls();
}

// The external templates.

std::shared_ptr<ExternalTemplate> CDemoCtlDlg::ExternalItem(int row) const {
    auto* item = static_cast<ExternalRow*>(m_external->topLevelItem(row));
    return item ? item->Item() : nullptr;
}

void CDemoCtlDlg::AddExternalTemplate(std::shared_ptr<ExternalTemplate> item) {
    m_external->addTopLevelItem(new ExternalRow(std::move(item)));
}

std::vector<std::shared_ptr<ExternalTemplate>> CDemoCtlDlg::SelectedExternal() const {
    std::vector<std::shared_ptr<ExternalTemplate>> selected;
    for (int i = 0; i < m_external->topLevelItemCount(); ++i)
        if (m_external->topLevelItem(i)->isSelected()) selected.push_back(ExternalItem(i));
    return selected;
}

void CDemoCtlDlg::OnImport() {
    if (!m_databaseOpen) {
        LogResult("There is no internal database open to import to, operation terminating", false);
        return;
    }
    const auto selected = SelectedExternal();
    if (selected.empty()) {
        LogResult("There are no selected external templates to import, operation terminating", false);
        return;
    }
    for (const auto& item : selected) {
        const QString id = QString::fromLatin1(item->userId);
        QVUserInfo info{};
        info.size = sizeof info;
        bool has = false;
        if (QVGetUserInfo(item->userId, &info) == QV_LIB_OK)
            for (uint32_t i = 0; i < info.fingerCount && i < 10; ++i) has |= info.fingers[i] == item->finger;
        if (has &&
            apps::prompts().message(this,
                                    QString("The target User ID \"%1\" has an existing template for finger "
                                            "%2...Overwrite?")
                                        .arg(id)
                                        .arg(item->finger),
                                    "Import To DB", apps::Buttons::YesNo, apps::Icon::Question) != apps::Answer::Yes) {
            LogResult(QString("Finger %1 for User ID \"%2\" was not imported").arg(item->finger).arg(id), false);
            continue;
        }
        const QVLibStatus status = QVImportTemplate(item->userId, item->finger, item->bytes.data(), 1);
        if (status != QV_LIB_OK) {
            LogResult(QString("Import Error...External template with User ID \"%1\", finger number %2 could not be "
                              "imported, Return error code is %3")
                          .arg(id)
                          .arg(item->finger)
                          .arg(status),
                      false);
            continue;
        }
        LogResult(QString("Successful Import of External template with User ID \"%1\", finger number %2..")
                      .arg(id)
                      .arg(item->finger),
                  false);
        info = {};
        info.size = sizeof info;
        if (QVGetUserInfo(item->userId, &info) == QV_LIB_OK) SetUserRow(info);
    }
    LogResult("Import operation complete..", false);
    UpdateControls();
}

QVLibStatus CDemoCtlDlg::ExportTemplate(const char* userId, uint16_t finger) {
    uint32_t size = 0;
    QVLibStatus status = QVGetSizeOfExportTemplate(userId, finger, &size);
    std::vector<uint8_t> record;
    uint32_t written = 0;
    if (status == QV_LIB_OK) {
        record.resize(size);
        status = QVExportTemplate(userId, finger, record.data(), size, &written);
    }
    if (status == QV_LIB_OK) {
        auto item = std::make_shared<ExternalTemplate>();
        CopyUserId(item->userId, userId);
        item->finger = finger;
        record.resize(std::min(written, size));
        if (record.size() > 400) {
            item->kind = 2;
            item->bytes = std::move(record);
        } else {
            item->kind = 1;
            const uint32_t smallSize = QVGetSmallTemplateSize(nullptr);
            item->bytes.resize(smallSize);
            uint32_t smallWritten = 0;
            status = QVConvertToSmallTemplate(record.data(), item->bytes.data(), smallSize, &smallWritten);
            item->bytes.resize(std::min(smallWritten, smallSize));
        }
        if (status == QV_LIB_OK) AddExternalTemplate(std::move(item));
    }
    UpdateControls();
    LogResult("Export operation complete..", false);
    return status;
}

// Deleting.

void CDemoCtlDlg::OnDeleteUsers() {
    if (apps::prompts().message(this,
                                "You are about to delete the selected users and their associated templates from the "
                                "database. Continue?",
                                "Confirm Delete", apps::Buttons::YesNo, apps::Icon::Question) != apps::Answer::Yes)
        return;
    for (QTreeWidgetItem* row : m_users->selectedItems()) {
        QVDeleteUser(Latin1(row->text(0)).constData());
        delete row;
    }
    UpdateControls();
}

void CDemoCtlDlg::OnDeleteAllUsers() {
    if (apps::prompts().message(this,
                                "You are about to delete ALL users, and their associated templates, from the "
                                "database. Continue?",
                                "Confirm Delete", apps::Buttons::YesNo, apps::Icon::Question) != apps::Answer::Yes)
        return;
    m_users->clear();
    QVDeleteAllUsers();
    UpdateControls();
}

void CDemoCtlDlg::OnDeleteExternal() {
    if (apps::prompts().message(this, "You are about to delete the selected external template(s). Continue?",
                                "Confirm Delete", apps::Buttons::YesNo, apps::Icon::Question) != apps::Answer::Yes)
        return;
    qDeleteAll(m_external->selectedItems());
    UpdateControls();
}

void CDemoCtlDlg::OnDeleteAllExternal() {
    if (apps::prompts().message(this, "You are about to delete the selected external template(s). Continue?",
                                "Confirm Delete", apps::Buttons::YesNo, apps::Icon::Question) != apps::Answer::Yes)
        return;
    m_external->clear();
    UpdateControls();
}

void CDemoCtlDlg::OnDetails() {
    const auto selected = m_users->selectedItems();
    if (selected.size() != 1) {
        apps::prompts().message(this, "There must be a selected User Id from the internal database to show details",
                                "Tessivo", apps::Buttons::Ok, apps::Icon::Information);
        return;
    }
    QTreeWidgetItem* row = selected.front();
    if (row->text(0).isEmpty()) {
        apps::prompts().message(this, "An error occurred while trying to display details on the selected User Id.",
                                "Tessivo", apps::Buttons::Ok, apps::Icon::Error);
        return;
    }
    CUserDetailsDlg::Target target;
    CopyUserId(target.userId, Latin1(row->text(0)).constData());
    CUserDetailsDlg details(
        target, [this](const char* id, uint16_t finger) { return ExportTemplate(id, finger); }, this);
    details.exec();
    if (target.deleteUser) {
        QVDeleteUser(target.userId);
        delete row;
    } else {
        QVUserInfo info{};
        info.size = sizeof info;
        if (QVGetUserInfo(target.userId, &info) == QV_LIB_OK)
            SetUserRow(info);
        else
            apps::prompts().message(this, "An error occurred while trying to retreive data for the selected User Id.",
                                    "Tessivo", apps::Buttons::Ok, apps::Icon::Error);
    }
    UpdateControls();
}

// Settings.

void CDemoCtlDlg::ShowSettingsSheet(int startPage) {
    DemoSettings copy = m_settings;
    CSettingsPropSht sheet(copy, this, startPage);
    if (!sheet.Run()) return;
    ApplySettings(copy);
}

int CDemoCtlDlg::ApplySettings(const DemoSettings& changed) {
    const bool reopen = !m_settings.SameDatabase(changed);
    const bool notificationsChanged = m_settings.enblProcessAsyncNotifications != changed.enblProcessAsyncNotifications;
    if (reopen) CloseDatabase();
    m_settings = changed;
    int result = 1;
    if (reopen && !m_settings.disableIntDb && OpenDatabase(true) != QV_LIB_OK) {
        apps::prompts().message(this,
                                QString("The specified database %1 could not be opened. Database will be  disabled. "
                                        "Templates will be exported during enroll operations. User investigation "
                                        "required.")
                                    .arg(m_settings.dbName),
                                "Tessivo", apps::Buttons::Ok, apps::Icon::Error);
        m_settings.disableIntDb = 1;
        m_settings.exportEnrollTmplt = 1;
        result = 0;
    } else {
        if (notificationsChanged) RegisterNotification(m_settings.enblProcessAsyncNotifications != 0);
        HandOverTemplateKey(m_settings.enblPublicEncryptionForExtTmplts != 0);
    }
    if (!SaveDemoSettings(m_settings)) LogResult("ERROR: Saving registry values, Could not open registry..", false);
    UpdateControls();
    return result;
}

void CDemoCtlDlg::HandOverTemplateKey(bool on) {
    const std::optional<std::string> key = on ? TemplateKeyText() : std::nullopt;
    tessivo::SetExternalTemplateKey(key ? key->c_str() : nullptr, 1);
}

// Notifications of the library's thread: the reload is the GUI thread's.

void CDemoCtlDlg::RegisterNotification(bool on) {
    if (QVSetAsyncNotificationCallback(on ? &CDemoCtlDlg::OnAsyncNotification : nullptr, this) == QV_LIB_OK)
        m_notificationRegistered = on;
}

void CDemoCtlDlg::OnAsyncNotification(void* context, QVAPIMsg* event) {
    if (event && event->type == QV_LIB_MSG_DATABASE_CHANGED)
        WithLive(context,
                 [](CDemoCtlDlg& self) { apps::onGuiThread(&self, [&self] { self.ReloadAfterNotification(); }); });
    QVReleaseMessage(event);
}

void CDemoCtlDlg::ReloadAfterNotification() {
    if (!m_databaseOpen) return;
    PopulateInternalDbListCtl();
    LogResult("***DATABASE MODIFIED BY ANOTHER APPLICATION, INFORMATION IN LIST WAS RELOADED***", false);
    if (m_operation == kNone) UpdateControls();
}

// The end.

void CDemoCtlDlg::Shutdown() {
    if (m_shutDown) return;
    CancelOperation(true);
    StopPollThread();
    if (m_notificationRegistered) RegisterNotification(false);
    CloseDatabase();
    m_users->clear();
    m_external->clear();
    m_buffered.clear();
    m_shutDown = true;
}

void CDemoCtlDlg::closeEvent(QCloseEvent* event) {
    // The frame closes the program; the dialog stays with it.
    event->ignore();
}
