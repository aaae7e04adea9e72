#pragma once
// The hand-over from the sensor library's threads, which must never touch a
// widget, to the GUI thread: the callback copies what it needs (pixels,
// statuses) and passes plain values on. A call for an object that is gone
// by then is dropped.
#include <QMetaObject>
#include <QObject>
#include <utility>

namespace apps {

template <typename Call>
void onGuiThread(QObject* receiver, Call&& call) {
    QMetaObject::invokeMethod(receiver, std::forward<Call>(call), Qt::QueuedConnection);
}

}  // namespace apps
