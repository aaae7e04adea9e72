#pragma once
// The user dialog of the enrolments: Velmora's, with an id of at most 23
// characters that may not be blank.
#include "apps/common/prompts.h"
#include "velmora/user_identification_dlg.h"

#include <QLineEdit>

class CPolymoraUserDlg : public CUserIdentificationDlg {
public:
    explicit CPolymoraUserDlg(QWidget* parent = nullptr) : CUserIdentificationDlg(false, parent) {
        IdEdit().setMaxLength(23);
    }

    void accept() override {
        if (UserId().isEmpty()) {
            apps::prompts().message(this, "User ID can not be blank!", windowTitle(), apps::Buttons::Ok,
                                    apps::Icon::Warning);
            IdEdit().setFocus();
            return;
        }
        CUserIdentificationDlg::accept();
    }
};
