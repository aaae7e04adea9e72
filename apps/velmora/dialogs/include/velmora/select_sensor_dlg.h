#pragma once
// "Select Sensor to Attach to": a list of sensor names; OK or a double
// click takes the selected one.
#include <QDialog>
#include <QString>
#include <QStringList>

class QListWidget;

class CSelectSensorDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSelectSensorDlg(QWidget* parent = nullptr);

    // FirstSelected: the first name starts selected and OK without a
    // selection does nothing. NoneSelected: nothing starts selected and OK
    // without a selection ends the dialog with an empty name.
    enum class Start { FirstSelected, NoneSelected };

    // Runs the dialog over `names`; the chosen name, or an empty one when
    // the dialog was closed without OK.
    QString ChooseFrom(const QStringList& names, Start start = Start::FirstSelected);

    QListWidget& List() { return *m_list; }
    const QString& Chosen() const { return m_chosen; }

public slots:
    // Takes the selected name and ends with OK; nothing when none is selected.
    void OnOK();

private:
    QListWidget* m_list;
    QString m_chosen;
    Start m_start = Start::FirstSelected;
};
