#pragma once
// The statistics window of the remote sensor server as a Qt widget.
//
// Qt widgets live on the thread of the QApplication, so the window thread
// never touches one: each call queues its work to the GUI thread and
// returns, and a GUI thread that is busy delays the picture, never the
// server. The window is a small top-level widget that stays on top, at
// (0, 20), 350 x 210, with its group boxes, labels and values at the
// places the dialog has always had.
#include <memory>

#include "device/transport/remote_sensor_wnd.h"

class QWidget;

class CQVQtRemoteSensorView final : public IQVRemoteSensorView {
public:
    CQVQtRemoteSensorView();
    ~CQVQtRemoteSensorView() override;

    // false without a QApplication.
    bool Create(const QVRemoteSensorTexts& texts) override;
    void Update(const QVRemoteSensorTexts& texts) override;
    void Destroy() override;

    // GUI thread only: the window once the GUI thread has made it; null
    // before and after.
    QWidget* widget() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

// Every statistics window the stack makes from now on is a Qt one. Call on
// the GUI thread once the QApplication exists.
void QVUseQtRemoteSensorViews();
