#pragma once
// The add-sensor page: arms every free unnamed USB sensor (a services
// manager each) or the chosen serial one, takes as the new sensor the first
// one a finger touches, shows its live image and, on Next, stores the typed
// name and the rotation in the sensor's record.
//
// The library's callbacks run on its threads, one per manager: they copy
// what they need under the page's lock and hand plain values to the GUI
// thread; they never touch a widget.
#include <array>
#include <list>
#include <memory>
#include <mutex>

#include "norvik51.hpp"
#include "wizard_sheet.h"

class CFingerprintWnd;
class QLabel;
class QLineEdit;

class CWizardAddSensorName : public CWizardPage {
    Q_OBJECT
public:
    static constexpr QPoint kImageAt{320, 80};

    explicit CWizardAddSensorName(CWizardSheet* sheet);
    ~CWizardAddSensorName() override;

    void OnCreate() override;
    void OnSetActive() override;
    int OnWizardNext() override;

    // The managers armed, for tests.
    std::size_t ArmedManagers() const { return m_records.size(); }
    CFingerprintWnd* FingerprintWnd() const { return m_fingerprint; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What a callback is given: the page and the manager it came from.
    struct Record {
        CWizardAddSensorName* page;
        std::unique_ptr<norvik51::CQVServicesMgr> manager;
    };

    static void ImageCallback(void* context, QVAPIMsg* message);
    void OnApiMessage(Record* record, QVAPIMsg* message);
    // Under the lock: takes an image of the chosen (or not yet chosen)
    // sensor into the pixel buffer; false when it is not taken.
    bool TakeImage(Record* record, const void* item);
    void OnBeginImageAquire();
    void OnNewImage(bool show);
    void OnSensorDetected();
    void FailureExit();
    void CloseManagers();

    CFingerprintWnd* m_fingerprint = nullptr;
    QLabel* m_prompt = nullptr;
    QLabel* m_nameText = nullptr;
    QLineEdit* m_name = nullptr;
    std::list<std::unique_ptr<Record>> m_records;  // GUI thread

    // Guarded by m_lock: shared with the callbacks.
    std::mutex m_lock;
    bool m_chosen = false;
    norvik51::CQVServicesMgr* m_chosenManager = nullptr;
    bool m_pageGone = false;
    bool m_closing = false;  // no callback arms its sensor again
    uint16_t m_width = 128, m_height = 128;
    std::array<uint8_t, 16384> m_pixels{};
};
