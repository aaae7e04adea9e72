#pragma once
// "Select Database Type": the default database, an existing one, or a new
// one in a chosen folder.
#include <QDialog>
#include <QString>

class QButtonGroup;

class CSelectDatabaseDlg : public QDialog {
    Q_OBJECT
public:
    enum Choice { kDefault, kExisting, kNew };
    explicit CSelectDatabaseDlg(QWidget* parent = nullptr);
    int Choice() const;
    QButtonGroup& Choices() { return *m_choices; }

private:
    QButtonGroup* m_choices;
};

// The database path of a choice: the default one, a file picked in the
// Open dialog, or "QVDataBase.dat" in a picked folder; the default one (the
// person told) when nothing is picked.
QString DatabasePathFor(int choice, QWidget* parent);
