#pragma once
// The capture program's frame: the "Settings" menu with the four image
// magnifications ("Set Image Dpi") and the output file, the status bar whose
// first pane names the file a save writes, and the capture view.
#include <QMainWindow>

#include "capture_view.h"

class QAction;
class QLabel;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame();

    // 0 "250 DPI" to 3 "1000 DPI" (maximised; the others shown normal);
    // an index above 3 is ignored.
    void OnImageDpi(int index);
    // Asks for the output file and makes it the one saves write.
    void OnOutputImageFile();
    void OnAbout();

    int Zoom() const { return m_zoom; }
    CCaptureView& View() { return *m_view; }
    QLabel& PathPane() { return *m_pathPane; }
    QAction* DpiAction(int index) const { return m_dpi[index]; }

private:
    int m_zoom = 0;
    CCaptureView* m_view;
    QLabel* m_pathPane;
    QAction* m_dpi[4] = {};
};

// The application: the frame, made and shown.
class CPictavoApp {
public:
    bool InitInstance();
    CMainFrame* Frame() const { return m_frame.get(); }

private:
    std::unique_ptr<CMainFrame> m_frame;
};
