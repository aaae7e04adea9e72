// Korvell: the sensor set-up wizard.
#include <QApplication>

#include "apps/common/program_look.h"
#include "apps/common/stack_message_boxes.h"
#include "main_wnd.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    apps::setUpProgramLook(application);
    apps::installStackMessageBoxes();
    CWizardApp wizard;
    if (!wizard.InitInstance()) return 1;
    return application.exec();
}
