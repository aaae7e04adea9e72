#include "select_database_dlg.h"

#include <QButtonGroup>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>

#include "apps/common/dlu.h"
#include "apps/common/prompts.h"
#include "client_dlg.h"

namespace {

using Control = apps::DialogControl;
constexpr Control kChoices[] = {
    {"Use &Default Database Path (C:\\QVDatabase.dat)", 1018, 14, 12, 180, 10},
    {"Open &Existing Database", 1020, 14, 28, 180, 10},
    {"Create &New Database", 1023, 14, 44, 180, 10},
};
constexpr Control kOk{"OK", 1, 76, 64, 50, 14};
constexpr int kWidth = 202, kHeight = 86;

}  // namespace

CSelectDatabaseDlg::CSelectDatabaseDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Select Database Type");
    setFixedSize(apps::dluX(kWidth), apps::dluY(kHeight));
    m_choices = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(kChoices[i].text, this);
        radio->setObjectName(QString("radio%1").arg(kChoices[i].id));
        radio->setGeometry(apps::dlu(kChoices[i].x, kChoices[i].y, kChoices[i].width, kChoices[i].height));
        m_choices->addButton(radio, i);
    }
    m_choices->button(kDefault)->setChecked(true);
    auto* ok = new QPushButton(kOk.text, this);
    ok->setObjectName("button1");
    ok->setGeometry(apps::dlu(kOk.x, kOk.y, kOk.width, kOk.height));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

int CSelectDatabaseDlg::Choice() const { return m_choices->checkedId(); }

QString DatabasePathFor(int choice, QWidget* parent) {
    QString path;
    if (choice == CSelectDatabaseDlg::kExisting) {
        // The Open dialog's default extension (".hex") only names a file
        // typed without one; the filter shows the databases.
        path = apps::prompts().openFile(parent, "Open", QString(), "Database Files (*.dat)");
    } else if (choice == CSelectDatabaseDlg::kNew) {
        const QString folder = apps::prompts().folder(parent, "Select a Local Drive or Network Drive", QString());
        if (!folder.isEmpty()) path = QDir(folder).filePath("QVDataBase.dat");
    } else {
        return CClientDlg::kDefaultDatabase;
    }
    if (path.isEmpty()) {
        apps::prompts().message(parent, "Default database path will be used (C:\\QVDataBase.dat).", "Polymora",
                                apps::Buttons::Ok, apps::Icon::Information);
        return CClientDlg::kDefaultDatabase;
    }
    return path;
}
