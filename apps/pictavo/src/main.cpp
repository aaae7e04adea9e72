// Pictavo: takes fingerprint images from the first free sensor, shows them
// magnified and saves them as bitmaps.
#include <QApplication>

#include "apps/common/program_look.h"
#include "apps/common/stack_message_boxes.h"
#include "main_frame.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    apps::setUpProgramLook(application);
    apps::installStackMessageBoxes();
    CPictavoApp pictavo;
    if (!pictavo.InitInstance()) return 1;
    return application.exec();
}
