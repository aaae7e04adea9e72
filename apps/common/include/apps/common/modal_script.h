#pragma once
// For tests: answers the next modal dialog a program opens inside one of its
// own handlers (a message box, a dialog's exec()), once it is up.
#include <QWidget>
#include <functional>

namespace apps {

// `answer` runs on the GUI thread with the modal widget as soon as one is
// active, within `limitMs` of event-loop time; it is dropped after that.
void whenModal(std::function<void(QWidget* modal)> answer, int limitMs = 5000);

}  // namespace apps
