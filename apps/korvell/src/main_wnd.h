#pragma once
// The set-up program: its application object and the background window
// that runs the wizard. The window covers the screen in bands from blue to
// black with the program's title, unless "FullScreen" (HKLM
// "Software\Quorvanel\Korvell\Settings") is 0: then only the wizard is seen.
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

class CMainWnd;
class CWizardSheet;

class CWizardApp {
public:
    CWizardApp();
    // Makes the main window and starts the wizard once the event loop runs;
    // false when the window cannot be made.
    bool InitInstance();
    const QString& Title() const { return m_title; }
    CMainWnd& MainWnd();

private:
    QString m_title;
    std::unique_ptr<CMainWnd> m_mainWnd;
};

class CMainWnd : public QWidget {
    Q_OBJECT
public:
    CMainWnd();
    bool CreateWnd(CWizardApp* app);
    bool FullScreen() const { return m_fullScreen; }

    // The background of a window of `size`: 256 bands of height / 256 rows
    // from RGB(0, 0, 255) down to black, the rows left over black.
    static QImage Background(QSize size);

    // Builds the wizard, runs it and ends the program's event loop.
    void OnStartWizard();
    // For tests: what builds the wizard (by default the program's sheet).
    std::function<std::unique_ptr<CWizardSheet>(CMainWnd*)> makeWizard;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CWizardApp* m_pApp = nullptr;
    QFont m_titleFont;
    bool m_fullScreen = true;
};
