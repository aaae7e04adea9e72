#include "apps/common/prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace apps {
namespace {

QMessageBox::StandardButtons StandardButtonsOf(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok: return QMessageBox::Ok;
        case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon IconOf(Icon icon) {
    switch (icon) {
        case Icon::None: return QMessageBox::NoIcon;
        case Icon::Information: return QMessageBox::Information;
        case Icon::Question: return QMessageBox::Question;
        case Icon::Warning: return QMessageBox::Warning;
        case Icon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

DialogPrompts g_dialogs;
Prompts* g_prompts = &g_dialogs;

}  // namespace

Answer DialogPrompts::message(QWidget* parent, const QString& text, const QString& caption, Buttons buttons,
                              Icon icon) {
    QMessageBox box(IconOf(icon), caption, text, StandardButtonsOf(buttons), parent);
    switch (box.exec()) {
        case QMessageBox::Ok: return Answer::Ok;
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        case QMessageBox::Cancel: return Answer::Cancel;
        default: return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;  // closed by Escape
    }
}

QString DialogPrompts::openFile(QWidget* parent, const QString& caption, const QString& folder,
                                const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, folder, filter, nullptr, QFileDialog::DontUseNativeDialog);
}

QString DialogPrompts::saveFile(QWidget* parent, const QString& caption, const QString& path,
                                const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, path, filter, nullptr, QFileDialog::DontUseNativeDialog);
}

QString DialogPrompts::folder(QWidget* parent, const QString& caption, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, caption, start,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

Prompts& prompts() { return *g_prompts; }

void setPrompts(Prompts* replacement) { g_prompts = replacement ? replacement : &g_dialogs; }

}  // namespace apps
