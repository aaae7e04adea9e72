// Brevio: enrols, identifies, validates and verifies fingers through the
// Brevio API's modal windows.
#include <QApplication>

#include "apps/common/program_look.h"
#include "apps/common/stack_message_boxes.h"
#include "brevio_frame.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    apps::setUpProgramLook(application);
    apps::installStackMessageBoxes();
    CBrevioApp brevio;
    if (!brevio.InitInstance()) return 1;
    return application.exec();
}
