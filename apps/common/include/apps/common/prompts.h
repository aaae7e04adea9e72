#pragma once
// What a program asks or tells the person at the screen: message boxes and
// the file and folder dialogs. The programs go through prompts() only, so
// that tests answer in their place and read every text shown.
#include <QString>

class QWidget;

namespace apps {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Icon { None, Information, Question, Warning, Error };
enum class Answer { Ok, Cancel, Yes, No };

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual Answer message(QWidget* parent, const QString& text, const QString& caption, Buttons buttons,
                           Icon icon) = 0;
    // An empty path when the person cancels.
    virtual QString openFile(QWidget* parent, const QString& caption, const QString& folder,
                             const QString& filter) = 0;
    virtual QString saveFile(QWidget* parent, const QString& caption, const QString& path,
                             const QString& filter) = 0;
    virtual QString folder(QWidget* parent, const QString& caption, const QString& start) = 0;
};

// The dialogs of Qt (QMessageBox, QFileDialog without the native dialogs).
class DialogPrompts final : public Prompts {
public:
    Answer message(QWidget* parent, const QString& text, const QString& caption, Buttons buttons,
                   Icon icon) override;
    QString openFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) override;
    QString saveFile(QWidget* parent, const QString& caption, const QString& path, const QString& filter) override;
    QString folder(QWidget* parent, const QString& caption, const QString& start) override;
};

// The program's prompts: the dialogs unless replaced.
Prompts& prompts();
// Replaces them (nullptr: the dialogs again); the caller keeps ownership.
void setPrompts(Prompts* replacement);

}  // namespace apps
