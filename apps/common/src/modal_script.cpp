#include "apps/common/modal_script.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

namespace apps {

void whenModal(std::function<void(QWidget* modal)> answer, int limitMs) {
    auto* timer = new QTimer(qApp);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, since, limitMs, answer = std::move(answer)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal || since->elapsed() > limitMs) {
            timer->stop();
            timer->deleteLater();
            if (modal) answer(modal);
        }
    });
    timer->start(5);
}

}  // namespace apps
