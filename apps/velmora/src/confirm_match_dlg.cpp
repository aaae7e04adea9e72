#include "confirm_match_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>

#include "apps/common/dlu.h"
#include "apps/common/prompts.h"

namespace {

const char* const kFingers[] = {"F1 - Lft Thumb",  "F2 - Lft Index", "F3 - Lft Middle", "F4 - Lft Ring",
                                "F5 - Lft Pinky",  "F6 - Rht Thumb", "F7 - Rht Index",  "F8 - Rht Middle",
                                "F9 - Rht Ring",   "F10 - Rht Pinky"};

// A NUL-terminated copy into a fixed field, cut to fit.
template <std::size_t N>
void CopyId(char (&field)[N], const QByteArray& id) {
    std::memset(field, 0, N);
    std::memcpy(field, id.constData(), std::min<std::size_t>(N - 1, std::size_t(id.size())));
}

template <std::size_t N>
QByteArray IdOf(const char (&field)[N]) {
    return QByteArray(field, int(strnlen(field, N)));
}

}  // namespace

CConfirmMatchDlg::CConfirmMatchDlg(QVPDCConfirmRecord& record, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_record(record) {
    setWindowTitle("Confirm Match Result");
    m_correct = new QPushButton("&Correct", this);
    m_correct->setObjectName("button1022");
    m_correct->setGeometry(apps::dlu(70, 25, 50, 14));
    m_incorrect = new QPushButton("&Incorrect", this);
    m_incorrect->setObjectName("button1023");
    m_incorrect->setGeometry(apps::dlu(130, 25, 50, 14));
    m_question = new QLabel(this);
    m_question->setObjectName("static1024");
    m_question->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_question->setGeometry(apps::dlu(5, 5, 175, 15));
    m_userId = new QLineEdit(this);
    m_userId->setObjectName("edit1025");
    m_userId->setGeometry(apps::dlu(5, 65, 175, 14));
    m_userId->setMaxLength(23);
    m_fingerLabel = new QLabel("Correct Finger", this);
    m_fingerLabel->setObjectName("static1028");
    m_fingerLabel->setGeometry(apps::dlu(15, 90, 50, 10));
    m_finger = new QComboBox(this);
    m_finger->setObjectName("combo1027");
    m_finger->setGeometry(apps::dlu(75, 90, 65, 14));
    for (const char* f : kFingers) m_finger->addItem(f);
    m_finger->setCurrentIndex(-1);
    m_finished = new QPushButton("&Finished", this);
    m_finished->setObjectName("button1029");
    m_finished->setGeometry(apps::dlu(130, 110, 50, 14));
    m_userIdLabel = new QLabel("Correct User ID", this);
    m_userIdLabel->setObjectName("static1030");
    m_userIdLabel->setGeometry(apps::dlu(5, 50, 90, 8));
    connect(m_correct, &QPushButton::clicked, this, &CConfirmMatchDlg::OnCorrect);
    connect(m_incorrect, &QPushButton::clicked, this, &CConfirmMatchDlg::OnIncorrect);
    connect(m_finished, &QPushButton::clicked, this, &CConfirmMatchDlg::OnFinished);

    if (m_record.matched)
        m_question->setText(QString("User ID \"%1\", Finger %2 Matched.")
                                .arg(QString::fromLocal8Bit(IdOf(m_record.matchedUserId)))
                                .arg(m_record.matchedFinger));
    else
        m_question->setText("No Match Found");
    EnterMode(1);
}

// Mode 1 asks; mode 2 takes the correction. The space below the mode's last
// control equals the space above the question.
void CConfirmMatchDlg::EnterMode(int mode) {
    m_mode = mode;
    const bool correcting = mode == 2;
    for (QWidget* w : std::initializer_list<QWidget*>{m_userIdLabel, m_userId, m_fingerLabel, m_finger, m_finished})
        w->setVisible(correcting);
    m_correct->setEnabled(!correcting);
    m_incorrect->setEnabled(!correcting);
    const QWidget* last = correcting ? static_cast<QWidget*>(m_finished) : m_correct;
    setFixedSize(apps::dluX(186), last->geometry().bottom() + 1 + m_question->geometry().top());
}

void CConfirmMatchDlg::OnCorrect() {
    m_record.confirmed = 1;
    m_record.correct = 1;
    CopyId(m_record.correctUserId, IdOf(m_record.matchedUserId));
    m_record.correctFinger = m_record.matchedFinger;
    done(0);
}

void CConfirmMatchDlg::OnIncorrect() {
    EnterMode(2);
    m_userId->setFocus();
}

void CConfirmMatchDlg::OnFinished() {
    const QString entry = m_userId->text().section('\n', 0, 0);
    if (entry.isEmpty()) {
        apps::prompts().message(this, "The correct User ID MUST be entered.", windowTitle(), apps::Buttons::Ok,
                                apps::Icon::Warning);
        return;
    }
    if (m_finger->currentIndex() < 0) {
        apps::prompts().message(this, "The correct Finger Number MUST be entered.", windowTitle(),
                                apps::Buttons::Ok, apps::Icon::Warning);
        return;
    }
    m_record.confirmed = 1;
    m_record.correct = 0;
    CopyId(m_record.correctUserId, entry.toLocal8Bit());
    m_record.correctFinger = uint16_t(m_finger->currentIndex() + 1);
    done(0);
}
