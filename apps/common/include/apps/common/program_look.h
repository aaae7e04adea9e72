#pragma once
// What every program sets up before its first window: the Fusion style and
// the dialogs' font pinned (Liberation Sans in place of "MS Sans Serif" 8),
// so that windows look and measure the same on every machine.
class QApplication;

namespace apps {

void setUpProgramLook(QApplication& app);

}  // namespace apps
