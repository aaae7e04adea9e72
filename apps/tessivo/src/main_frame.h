#pragma once
// Tessivo's frame: the library started, a sensor chosen and opened, and the
// control and scan dialogs placed over an empty view.
#include <QMainWindow>
#include <QString>
#include <QStringList>

class CDemoCtlDlg;

class CDemoView final : public QWidget {
public:
    explicit CDemoView(QWidget* parent) : QWidget(parent) {}
};

class CMainFrame final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr char kUnnamed[] = "<Unnamed>";
    CMainFrame();
    ~CMainFrame() override;

    // The start: false when the program is to end (no sensor could be
    // opened); a library that does not start leaves an empty frame.
    bool OnCreate();
    // 1 when a sensor is open.
    int ChooseSensor();
    // The control dialog at the client area's top right, the scan dialog at
    // its top left; `show` shows both and gives the control dialog the focus.
    void PlaceWindows(bool show);

    CDemoCtlDlg* Control() const { return m_control; }
    CDemoView* View() const { return m_view; }
    const QString& SensorName() const { return m_sensorName; }
    void ShowAbout();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CDemoView* m_view = nullptr;
    CDemoCtlDlg* m_control = nullptr;
    QString m_sensorName;
    bool m_libraryOpen = false;
};
