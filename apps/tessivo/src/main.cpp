// Tessivo: every call of the sensor library at work on one sensor, with
// the internal database, external templates held in memory and a log.
#include <QApplication>

#include "apps/common/program_look.h"
#include "apps/common/stack_message_boxes.h"
#include "main_frame.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    apps::setUpProgramLook(application);
    apps::installStackMessageBoxes();
    CMainFrame frame;
    if (!frame.OnCreate()) return 1;
    frame.show();
    return application.exec();
}
