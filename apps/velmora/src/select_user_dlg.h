#pragma once
// "Select User ID": the users of the open database; OK (or a double click)
// takes the selected one.
#include <QDialog>
#include <QString>

class QListWidget;

class CSelectUserDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMostUsers = 500;

    explicit CSelectUserDlg(QWidget* parent = nullptr);

    // Fills the list from the database (telling the person when it cannot
    // be read).
    void Fill();
    const QString& UserId() const { return m_userId; }
    QListWidget& List() { return *m_list; }
    void OnOK();

private:
    QListWidget* m_list;
    QString m_userId;
};
