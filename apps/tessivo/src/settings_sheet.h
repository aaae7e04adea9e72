#pragma once
// "Settings": the four pages that edit a copy of Tessivo's settings. A page
// shows the working copy when it becomes active, reads and checks its
// controls when it is left (it stays when the check fails), and on Apply or
// OK hands the working copy to the caller's copy. The sheet reports applied
// once any page has handed it over; Cancel keeps what an Apply handed over.
#include <QDialog>
#include <QString>
#include <array>
#include <functional>

#include "demo_settings.h"

class QAbstractButton;
class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

class CSettingsPage : public QWidget {
    Q_OBJECT
public:
    CSettingsPage(DemoSettings& target, DemoSettings& working, const QString& title);
    // Shows the working copy and sets the enabled states.
    virtual void OnSetActive() = 0;
    // Reads the controls into the working copy.
    virtual void Read() = 0;
    // The box text of a failed check, or empty.
    virtual QString Check() const { return {}; }
    // Reads and checks; shows the box and returns false when the check fails.
    bool OnKillActive();
    bool OnApply();
    void OnOK();
    bool Modified() const { return m_modified; }
    bool Applied() const { return m_applied; }
    const QString& Title() const { return m_title; }

signals:
    void ModifiedChanged();

protected:
    void SetModified(bool modified = true);
    // Marks the page modified when an edit's text differs from `stored`.
    void WatchEdit(QLineEdit* edit, std::function<QString()> stored);
    void WatchButton(QAbstractButton* button);

    DemoSettings& m_target;
    DemoSettings& m_working;

private:
    QString m_title;
    bool m_modified = false, m_applied = false;
};

class CEnrollSttngsPage final : public CSettingsPage {
public:
    CEnrollSttngsPage(DemoSettings& target, DemoSettings& working);
    void OnSetActive() override;
    void Read() override;
    QString Check() const override;
    QRadioButton *automated, *fromImages;
    QCheckBox *intoDatabase, *exportTemplates;
};

class CDbSttngsPage final : public CSettingsPage {
public:
    CDbSttngsPage(DemoSettings& target, DemoSettings& working);
    void OnSetActive() override;
    void Read() override;
    QString Check() const override;
    void Browse();
    QLineEdit* name;
    QPushButton* browse;
    QRadioButton *shared, *exclusive;
    QCheckBox *disable, *authentication;

private:
    void EnableStates();
};

class CAcqrImgsPage final : public CSettingsPage {
public:
    CAcqrImgsPage(DemoSettings& target, DemoSettings& working);
    void OnSetActive() override;
    void Read() override;
    QCheckBox* continuous;
    QLabel* periodLabel;
    QLineEdit* period;
    QCheckBox* buffer;
    QLabel* limitLabel;
    QLineEdit* limit;

private:
    void EnableStates();
};

class CGenSttngsPage final : public CSettingsPage {
public:
    CGenSttngsPage(DemoSettings& target, DemoSettings& working);
    void OnSetActive() override;
    void Read() override;
    QRadioButton *callback, *polled;
    QCheckBox *templateKey, *notifications;
};

class CSettingsPropSht final : public QDialog {
    Q_OBJECT
public:
    enum { kEnrollPage, kDatabasePage, kAcquirePage, kGeneralPage };
    CSettingsPropSht(DemoSettings& target, QWidget* parent, int startPage);

    // Runs modal; true when a page handed its copy over (Apply, or OK
    // after a change).
    bool Run();
    bool Applied() const;

    CSettingsPage& Page(int index) const { return *m_pages[std::size_t(index)]; }
    QTabWidget& Tabs() const { return *m_tabs; }
    QPushButton& ApplyButton() const;
    QPushButton& OkButton() const;
    QPushButton& CancelButton() const;
    // As the person clicks them.
    void OnApply();
    void OnOK();

private:
    void OnTabChanged(int index);
    void UpdateApply();

    DemoSettings m_working;
    std::array<CSettingsPage*, 4> m_pages{};
    QTabWidget* m_tabs;
    QDialogButtonBox* m_buttons;
    int m_current = 0;
    bool m_switching = false;
};
