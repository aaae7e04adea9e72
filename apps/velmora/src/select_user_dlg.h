#pragma once
// "Select User ID": the users of the open database; OK (or a double click)
// takes the selected one. The database is the library's, or that of the
// manager given (a client of the library's class).
#include <QDialog>
#include <QString>

class QListWidget;
namespace norvik51 {
class CQVServicesMgr;
}

class CSelectUserDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMostUsers = 500;

    explicit CSelectUserDlg(QWidget* parent = nullptr, norvik51::CQVServicesMgr* manager = nullptr);

    // Fills the list from the database (telling the person when it cannot
    // be read).
    void Fill();
    const QString& UserId() const { return m_userId; }
    QListWidget& List() { return *m_list; }
    void OnOK();

private:
    norvik51::CQVServicesMgr* m_manager;
    QListWidget* m_list;
    QString m_userId;
};
