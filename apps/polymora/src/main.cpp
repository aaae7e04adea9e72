// Polymora: several clients of the sensor library at once, each with its
// own sensor and database, running transactions over and over.
#include <QApplication>

#include "apps/common/program_look.h"
#include "apps/common/stack_message_boxes.h"
#include "main_frame.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    apps::setUpProgramLook(application);
    apps::installStackMessageBoxes();
    CPolymoraApp polymora;
    if (!polymora.InitInstance()) return 1;
    return application.exec();
}
