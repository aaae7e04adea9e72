#pragma once
// The offscreen application the window tests run in, the grabs they save
// for a person to look at, and prompts that answer from a script.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "apps/common/program_look.h"
#include "apps/common/prompts.h"
#include "apps/common/sound_player.h"

namespace guitest {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "gui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* made = new QApplication(argc, argv);
        apps::setUpProgramLook(*made);
        return made;
    }();
    return *app;
}

// Runs the event loop for `ms`, or until `done`.
template <typename Done>
bool PumpUntil(Done done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void Pump() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Saves the widget as <name>.png in the test program's screenshot folder.
inline QImage SaveGrab(QWidget& widget, const QString& name) {
    QDir().mkpath(NORVIK_SCREENSHOT_DIR);
    const QImage image = widget.grab().toImage();
    image.save(QDir(NORVIK_SCREENSHOT_DIR).filePath(name + ".png"));
    return image;
}

// Answers message boxes from a queue (Yes once it runs out) and keeps what
// each showed.
class ScriptedPrompts final : public apps::Prompts {
public:
    struct Shown {
        QString text, caption;
        apps::Buttons buttons;
        apps::Icon icon;
    };
    std::deque<apps::Answer> answers;
    std::vector<Shown> shown;
    QString saveAnswer;  // what the save dialog answers (empty: cancelled)
    QString saveStart;   // the path it was opened with

    apps::Answer message(QWidget*, const QString& text, const QString& caption, apps::Buttons buttons,
                         apps::Icon icon) override {
        shown.push_back({text, caption, buttons, icon});
        if (answers.empty()) return apps::Answer::Yes;
        const apps::Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QString openFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QString& path, const QString&) override {
        saveStart = path;
        return saveAnswer;
    }
    QString folder(QWidget*, const QString&, const QString&) override { return {}; }
};

// Keeps the names of the sounds a program played instead of playing them.
class RecordedSounds final : public apps::SoundPlayer {
public:
    void play(const QString& name) override { played << name; }
    QStringList played;
};

}  // namespace guitest
