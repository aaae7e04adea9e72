#pragma once
// The multi-client program's frame: a fixed 600 x 335 window showing the
// logo view, whose "Create New Client" makes one more client dialog.
#include <QMainWindow>
#include <QWidget>
#include <memory>
#include <vector>

class CClientDlg;

// The client pane: the banner on white, then grey rows shading from white
// to black and starting again.
class CLogoView : public QWidget {
    Q_OBJECT
public:
    explicit CLogoView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_banner;
};

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    // A new client; null when it could not be made (the person was told).
    CClientDlg* OnCreateNewClient();
    void OnClientClosed(CClientDlg* client);
    void OnAbout();

    const std::vector<CClientDlg*>& Clients() const { return m_clients; }

private:
    std::vector<CClientDlg*> m_clients;
};

class CPolymoraApp {
public:
    bool InitInstance();
    CMainFrame* Frame() const { return m_frame.get(); }

private:
    std::unique_ptr<CMainFrame> m_frame;
};
