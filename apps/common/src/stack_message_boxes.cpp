#include "apps/common/stack_message_boxes.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "apps/common/prompts.h"
#include "plat/msgbox.h"

namespace apps {
namespace {

Buttons ButtonsOf(plat::MessageButtons buttons) {
    return buttons == plat::MessageButtons::YesNo ? Buttons::YesNo : Buttons::Ok;
}

Icon IconOf(plat::MessageIcon icon) {
    switch (icon) {
        case plat::MessageIcon::None: return Icon::None;
        case plat::MessageIcon::Information: return Icon::Information;
        case plat::MessageIcon::Question: return Icon::Question;
        case plat::MessageIcon::Warning: return Icon::Warning;
        case plat::MessageIcon::Error: return Icon::Error;
    }
    return Icon::None;
}

plat::MessageAnswer Show(const plat::MessageBox& box) {
    const QString text = QString::fromUtf8(box.text.data(), qsizetype(box.text.size()));
    const QString caption = QString::fromUtf8(box.caption.data(), qsizetype(box.caption.size()));
    Answer answer = Answer::Ok;
    const auto ask = [&] { answer = prompts().message(nullptr, text, caption, ButtonsOf(box.buttons), IconOf(box.icon)); };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        ask();
    else
        QMetaObject::invokeMethod(app, ask, Qt::BlockingQueuedConnection);
    if (answer == Answer::Yes) return plat::MessageAnswer::Yes;
    if (answer == Answer::No) return plat::MessageAnswer::No;
    return plat::MessageAnswer::Ok;
}

}  // namespace

void installStackMessageBoxes() { plat::setMessageBoxHandler(Show); }

}  // namespace apps
