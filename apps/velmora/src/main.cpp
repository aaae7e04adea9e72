// Velmora: enrolls, identifies and validates fingers on the attached sensor.
#include <QApplication>

#include "apps/common/program_look.h"
#include "apps/common/stack_message_boxes.h"
#include "velmora_frame.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    apps::setUpProgramLook(application);
    apps::installStackMessageBoxes();
    CVelmoraApp velmora;
    if (!velmora.InitInstance()) return 1;
    return application.exec();
}
