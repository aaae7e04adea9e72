#include "apps/common/program_look.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

namespace apps {

void setUpProgramLook(QApplication& app) {
    app.setStyle(QStyleFactory::create("Fusion"));
    // "MS Sans Serif" 8 has a 13-pixel cell; Qt's pixel size is the em.
    QFont font("Liberation Sans");
    font.setPixelSize(11);
    app.setFont(font);
}

}  // namespace apps
