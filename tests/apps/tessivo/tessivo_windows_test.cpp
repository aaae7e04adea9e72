// Tessivo's windows: the frame's start with no, one and several sensors;
// the scan window following the image's size; the user details dialog with
// its fingers and its BLOB cycle through the library; the user-id dialog;
// the template key handed over and read by another process.
#include <sys/stat.h>

#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProcess>
#include <QRadioButton>
#include <fstream>

#include "core/krypto.h"
#include "crypto/keyfile.h"
#include "main_frame.h"
#include "norvik51.hpp"
#include "norvik51_challenge.h"
#include "plat/clock.h"
#include "template_key.h"
#include "velmora/select_sensor_dlg.h"
#include "tessivo_support.h"

namespace {

using guitest::Pump;
using guitest::PumpUntil;
using tessivotest::TessivoDialog;

// Names the next unnamed USB sensor, as the set-up program does.
void NameNextSensor(const char* name) {
    norvik51::CQVServicesMgr manager;
    ASSERT_EQ(manager.QVCreate(), QV_LIB_OK);
    QVOpenSensorRequest request{};
    ASSERT_EQ(manager.QVOpenSpecifiedSensor(&request), QV_LIB_OK);
    QVSensorParams params{};
    for (int i = 0; name[i]; ++i) params.friendlyName[i] = uint16_t(name[i]);
    ASSERT_EQ(manager.QVStoreSensorParams(&params), QV_LIB_OK);
    EXPECT_EQ(manager.QVClose(), QV_LIB_OK);
}

class TessivoFrame : public TessivoDialog {
protected:
    void TearDown() override {
        mainFrame.reset();
        TessivoDialog::TearDown();
    }
    std::unique_ptr<CMainFrame> mainFrame;
};

const QString kNoSensor =
    "Failed to open a Fingerprint Sensor.\nMake sure it is connected to your computer and try again.\nExiting...";

TEST_F(TessivoFrame, WithoutASensorTheProgramSaysSoAndEnds) {
    mainFrame = std::make_unique<CMainFrame>();
    EXPECT_FALSE(mainFrame->OnCreate());
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, kNoSensor);
    EXPECT_EQ(prompts.shown[0].caption, "Velmora Error!");
    EXPECT_EQ(mainFrame->Control(), nullptr);
}

// One unnamed sensor opens without a question; the dialogs sit at the
// client area's corners and the frame fits the control dialog.
TEST_F(TessivoFrame, TheOnlySensorOpensAndTheDialogsArePlaced) {
    AddBoard("usb:QLUSB-0:corvane");
    bool asked = false;
    apps::whenModal(
        [&](QWidget* modal) {
            asked = true;
            modal->close();
        },
        500);
    mainFrame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(mainFrame->OnCreate());
    mainFrame->show();
    Pump();
    EXPECT_FALSE(asked);
    EXPECT_EQ(mainFrame->SensorName(), "<Unnamed>");
    EXPECT_EQ(mainFrame->windowTitle(), "Tessivo");
    CDemoCtlDlg& control = *mainFrame->Control();
    const QRect client = mainFrame->View()->rect();
    EXPECT_EQ(control.pos(), QPoint(client.right() + 1 - control.width() - 5, 5));
    EXPECT_EQ(control.ScanDlg().pos(), QPoint(5, 5));
    EXPECT_EQ(mainFrame->height(), mainFrame->menuBar()->height() + control.height() + 13);
    EXPECT_TRUE(control.DatabaseOpen());
    EXPECT_FALSE(control.isWindow()) << "a pane of the frame";
    guitest::SaveGrab(*mainFrame, "frame");
    guitest::SaveGrab(control, "control dialog");
    mainFrame->resize(mainFrame->width() + 60, mainFrame->height());
    Pump();
    EXPECT_EQ(control.pos().x(), mainFrame->View()->width() - control.width() - 5) << "placed again";

    mainFrame->ShowAbout();
    EXPECT_EQ(prompts.shown.back().text, "Tessivo Version 1.0");
    EXPECT_EQ(prompts.shown.back().caption, "About Tessivo");
}

// Two named sensors and a free unnamed one: three entries, the last
// "<Unnamed>", none selected; the one picked opens, and OK without a pick
// ends the program.
TEST_F(TessivoFrame, SeveralSensorsAreOfferedWithNoneSelected) {
    AddBoard("usb:QLUSB-0:plessor");
    NameNextSensor("Front desk");
    AddBoard("usb:QLUSB-1:corvane");
    NameNextSensor("Back office");
    AddBoard("usb:QLUSB-2:dellmar");
    for (const bool pick : {true, false}) {
        SCOPED_TRACE(pick ? "picked" : "OK without a pick");
        QStringList offered;
        int selected = 5;
        apps::whenModal([&](QWidget* modal) {
            auto* choose = qobject_cast<CSelectSensorDlg*>(modal);
            ASSERT_NE(choose, nullptr);
            guitest::SaveGrab(*choose, "select sensor");
            for (int i = 0; i < choose->List().count(); ++i) offered << choose->List().item(i)->text();
            selected = int(choose->List().selectedItems().size());
            if (pick) choose->List().setCurrentRow(offered.indexOf("Back office"));
            choose->OnOK();
        });
        prompts.shown.clear();
        mainFrame = std::make_unique<CMainFrame>();
        const bool created = mainFrame->OnCreate();
        EXPECT_EQ(offered.size(), 3);
        EXPECT_EQ(offered.value(2), "<Unnamed>");
        EXPECT_EQ(selected, 0);
        EXPECT_EQ(created, pick);
        if (pick) {
            EXPECT_EQ(mainFrame->SensorName(), "Back office");
            uint32_t chip = 0;
            ASSERT_TRUE(PumpUntil(
                [&] { return QVGetVersionInfo(&chip, nullptr, nullptr, nullptr, nullptr) == QV_LIB_OK && chip != 0; }));
            EXPECT_EQ(chip >> 16, 0xAF01u) << "the Corvane board";
        } else {
            ASSERT_EQ(prompts.shown.size(), 1u);
            EXPECT_EQ(prompts.shown[0].caption, "Velmora Error!");
        }
        mainFrame.reset();
    }
}

// The image window is the image plus 8 each way; another size clears it.
TEST_F(TessivoDialog, TheScanWindowFollowsTheImageSize) {
    Start(AddBoard("usb:QLUSB-0:plessor"));
    CScanDlg& scan = dialog->ScanDlg();
    EXPECT_EQ(scan.ImageWindow().size(), QSize(136, 136));
    EXPECT_FALSE(scan.ImageWindow().HasImage());
    guitest::SaveGrab(scan, "scan empty 128");
    const struct { int side; } sizes[] = {{96}, {128}, {96}};
    for (const auto& s : sizes) {
        std::vector<uint8_t> pixels(std::size_t(s.side) * std::size_t(s.side));
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i % std::size_t(s.side)) * 2);
        scan.ShowPixels(pixels.data(), s.side, s.side);
        EXPECT_EQ(scan.ImageWindow().size(), QSize(s.side + 8, s.side + 8));
        EXPECT_EQ(scan.WidthText(), QString::number(s.side));
        EXPECT_TRUE(scan.ImageWindow().HasImage());
        EXPECT_TRUE(scan.geometry().contains(scan.ImageWindow().geometry().translated(scan.pos())));
        const QImage grab = guitest::SaveGrab(scan, QString("scan %1").arg(s.side));
        const QPoint at = scan.ImageWindow().pos();
        EXPECT_EQ(qRed(grab.pixel(at + QPoint(1, 4))), 255) << "the red frame";
        EXPECT_EQ(qGray(grab.pixel(at + QPoint(4 + 10, 4 + 3))), 20) << "the image 1:1 inside it";
    }
    scan.ImageWindow().SetSize(64, 64);
    EXPECT_FALSE(scan.ImageWindow().HasImage());
    const QImage empty = scan.ImageWindow().grab().toImage();
    EXPECT_EQ(empty.pixelColor(20, 20), QColor(0, 0, 0x7F)) << "dark blue without an image";
}

// Prompts of the events, on the scan dialog.
TEST_F(TessivoDialog, TheScanDialogShowsTheEventPrompts) {
    Start(AddBoard("usb:QLUSB-0:plessor"));
    CScanDlg& scan = dialog->ScanDlg();
    const struct {
        int type;
        QString finger, prompt;
    } events[] = {{QV_LIB_MSG_PLACE_FINGER, "", "Please place a finger on the sensor."},
                  {QV_LIB_MSG_FINGER_ON, "Finger detected.", ""},
                  {QV_LIB_MSG_CORE_NOT_FOUND, "Finger detected.", "Unable to find fingerprint core."},
                  {QV_LIB_MSG_FINGER_OFF, "Finger removed.", ""},
                  {QV_LIB_MSG_LIFT_AND_REPLACE, "Finger removed.", "Please lift and replace the finger on the sensor."},
                  {QV_LIB_MSG_FAKE_FINGER, "Finger removed.", "A FAKE finger was detected on the sensor."},
                  {QV_LIB_MSG_TIMEOUT, "Finger removed.", "A FAKE finger was detected on the sensor."}};
    for (const auto& e : events) {
        scan.OnApiEvent(e.type);
        EXPECT_EQ(scan.FingerText(), e.finger) << e.type;
        EXPECT_EQ(scan.Prompt(), e.prompt) << e.type;
    }
    EXPECT_EQ(EventPromptText(99), "Invalid message.");
}

// A user with fingers 2 and 7: only those radios, 2 checked; the BLOB
// written, read back and changed through the library; a finger deleted;
// the last one deleted closes the dialog and takes the user.
TEST_F(TessivoDialog, TheUserDetailsShowTheFingersAndCycleTheBlob) {
    Start(AddBoard("usb:QLUSB-0:plessor"));
    ASSERT_TRUE(Enroll("carol", 7));
    ASSERT_TRUE(Enroll("carol", 2));
    SelectUser("carol");
    ASSERT_EQ(dialog->UserList().topLevelItem(0)->text(1), "2");

    bool checkedBlob = false;
    apps::whenModal([&](QWidget* modal) {
        auto* details = qobject_cast<CUserDetailsDlg*>(modal);
        ASSERT_NE(details, nullptr);
        EXPECT_EQ(details->windowTitle(), "User Details");
        EXPECT_EQ(details->IdEdit().text(), "carol");
        EXPECT_EQ(details->FingerCount().text(), "2");
        for (int finger = 1; finger <= 10; ++finger)
            EXPECT_EQ(details->FingerRadio(finger).isEnabled(), finger == 2 || finger == 7) << finger;
        EXPECT_TRUE(details->FingerRadio(2).isChecked());
        EXPECT_TRUE(details->BlobNone().isChecked());
        EXPECT_TRUE(details->BlobState().isHidden());
        guitest::SaveGrab(*details, "user details");

        details->BlobSet().click();
        EXPECT_EQ(details->BlobState().text(), "VALID");
        EXPECT_FALSE(details->BlobState().isHidden());
        std::vector<uint8_t> read(1600);
        uint32_t size = 0;
        EXPECT_EQ(QVGetBlobData("carol", read.data(), 1600, &size), QV_LIB_OK);
        EXPECT_EQ(read, CUserDetailsDlg::TestBlob());
        // Changed behind the dialog's back: the check finds it.
        std::vector<uint8_t> other = read;
        other[777] ^= 0xFF;
        ASSERT_EQ(QVSetBlobData("carol", other.data(), 1600), QV_LIB_OK);
        details->BlobSet().click();
        EXPECT_EQ(details->BlobState().text(), "VALID") << "Set writes the test data again";
        ASSERT_EQ(QVSetBlobData("carol", other.data(), 1600), QV_LIB_OK);
        details->FingerRadio(7).click();
        details->ExportButton().click();  // refreshes, and checks the BLOB
        EXPECT_EQ(details->BlobState().text(), "INVALID");
        details->BlobNone().click();
        EXPECT_TRUE(details->BlobState().isHidden());
        uint32_t none = 1;
        EXPECT_EQ(QVGetSizeOfBlobData("carol", &none), QV_LIB_OK);
        EXPECT_EQ(none, 0u);
        checkedBlob = true;

        details->FingerRadio(2).click();
        details->DeleteFinger().click();
        EXPECT_EQ(details->FingerCount().text(), "1");
        EXPECT_FALSE(details->FingerRadio(2).isEnabled());
        EXPECT_TRUE(details->FingerRadio(7).isChecked());
        details->accept();
    });
    dialog->Button(CDemoCtlDlg::kDetails).click();
    EXPECT_TRUE(checkedBlob);
    EXPECT_TRUE(Told("Error, BLOB data returned is INVALID."));
    EXPECT_TRUE(Told("Export template successfully created for finger #7."));
    EXPECT_EQ(dialog->ExternalList().topLevelItemCount(), 1);
    EXPECT_EQ(dialog->UserList().topLevelItem(0)->text(1), "1") << "the row refreshed";

    SelectUser("carol");
    prompts.answers = {apps::Answer::Yes};
    bool closed = false;
    apps::whenModal([&](QWidget* modal) {
        auto* details = qobject_cast<CUserDetailsDlg*>(modal);
        ASSERT_NE(details, nullptr);
        details->DeleteFinger().click();
        closed = !details->isVisible();
        if (!closed) details->reject();
    });
    dialog->Button(CDemoCtlDlg::kDetails).click();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(
        Told("Deleting the only enrolled finger will also delete the entire user from the database and this "
             "dialog will close. Continue?"));
    EXPECT_EQ(dialog->UserList().topLevelItemCount(), 0);
    QVUserInfo info{};
    info.size = sizeof info;
    EXPECT_EQ(QVGetUserInfo("carol", &info), QV_LIB_DB_USER_NOT_FOUND);
}

TEST(TessivoEnterUserId, ABlankIdIsRefusedAndTheIdTakesTwentyThreeCharacters) {
    guitest::App();
    guitest::ScriptedPrompts prompts;
    apps::setPrompts(&prompts);
    CEnterUserIdDlg dialog(false, true, nullptr);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Enter User ID");
    EXPECT_EQ(dialog.Finger(), 7);
    EXPECT_TRUE(dialog.FingerRadio(7).isChecked());
    EXPECT_TRUE(dialog.IdEdit().hasFocus() || !dialog.isActiveWindow());
    EXPECT_TRUE(dialog.SmallCheck().isEnabled());
    EXPECT_FALSE(dialog.SmallCheck().isChecked());
    guitest::SaveGrab(dialog, "enter user id");
    dialog.accept();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "User ID cannot be blank.");
    EXPECT_TRUE(dialog.isVisible());
    dialog.IdEdit().insert(QString(30, 'x'));
    EXPECT_EQ(dialog.UserId().size(), 23);
    dialog.FingerRadio(3).click();
    EXPECT_EQ(dialog.Finger(), 3);
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible());
    CEnterUserIdDlg greyed(true, false, nullptr);
    EXPECT_FALSE(greyed.SmallCheck().isEnabled());
    EXPECT_TRUE(greyed.ExportSmall());
    apps::setPrompts(nullptr);
}

// The key handed over as the person's setting: the library enciphers the
// images it gives; another process that hands over the same key reads the
// pixels, one with another key cannot; switched off, images are clear.
TEST_F(TessivoDialog, TheTemplateKeyIsHandedOverAndReadInAnotherProcess) {
    tessivotest::StoreSetting(u"EnblPublicEncryptionForExtTmplts", 1);
    tessivotest::StoreSetting(u"TimeBetweenImageAcquires", 0);
    tessivotest::StoreText(plat::Hive::CurrentUser, u"Software\\Quorvanel\\Tessivo", u"TemplateKey",
                           u"0123456789ABCDEF");
    Start(AddBoard("usb:QLUSB-0:plessor"));
    ASSERT_TRUE(Run(CDemoCtlDlg::kAcquireButton));
    std::vector<uint8_t> item(static_cast<const uint8_t*>(dialog->GetRawQvImageObj()),
                              static_cast<const uint8_t*>(dialog->GetRawQvImageObj()) + QVGetImageItemSize());
    EXPECT_EQ(QVGetImagePixelPointer(item.data()), nullptr) << "the key enciphers the item";
    std::vector<uint8_t> clear(96 * 96);
    ASSERT_EQ(QVCopyImagePixels(clear.data(), item.data()), QV_LIB_OK);
    const std::string itemPath = testsupport::sandboxDir() + "/item.bin";
    const std::string pixelPath = testsupport::sandboxDir() + "/pixels.bin";
    std::ofstream(itemPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(item.data()), std::streamsize(item.size()));

    auto peer = [&] {
        QProcess other;
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(TESSIVO_PEER, {"pixels", QString::fromStdString(itemPath), QString::fromStdString(pixelPath)});
        EXPECT_TRUE(other.waitForFinished(20000)) << other.readAll().toStdString();
        return other.exitCode();
    };
    EXPECT_EQ(peer(), 0);
    std::ifstream in(pixelPath, std::ios::binary);
    const std::vector<uint8_t> read((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(read.size(), clear.size());
    int same = 0;
    for (std::size_t i = 0; i < read.size(); ++i) same += read[i] >> 2 == clear[i] >> 2;
    EXPECT_EQ(same, int(read.size())) << "deciphered alike (the low two bits are noise by design)";

    tessivotest::StoreText(plat::Hive::CurrentUser, u"Software\\Quorvanel\\Tessivo", u"TemplateKey",
                           u"FEDCBA9876543210");
    EXPECT_EQ(peer(), 3) << "another key cannot read it";

    // The key file and the person's hive are for their owner's account.
    struct stat keys {
    }, hive{};
    ASSERT_EQ(stat(QVKeyFilePath().c_str(), &keys), 0) << QVKeyFilePath();
    EXPECT_EQ(keys.st_mode & 0007, 0u) << std::oct << (keys.st_mode & 0777);
    const std::string userHive = plat::registryDir() + "/HKEY_CURRENT_USER." + std::to_string(geteuid()) + ".db";
    const std::string plainHive = plat::registryDir() + "/HKEY_CURRENT_USER.db";
    ASSERT_TRUE(stat(userHive.c_str(), &hive) == 0 || stat(plainHive.c_str(), &hive) == 0);
    EXPECT_EQ(hive.st_mode & 0777, 0600u) << std::oct << (hive.st_mode & 0777);

    // Off: an all-zero key, and the images come clear again.
    DemoSettings off = dialog->Settings();
    off.enblPublicEncryptionForExtTmplts = 0;
    dialog->ApplySettings(off);
    ASSERT_TRUE(Run(CDemoCtlDlg::kAcquireButton))
        << Log().join("\n").toStdString() << "\nprompt: " << dialog->ScanDlg().Prompt().toStdString();
    EXPECT_NE(QVGetImagePixelPointer(const_cast<void*>(dialog->GetRawQvImageObj())), nullptr);
}

// The exchange against a library that answers wrong, or not at all.
struct Stub {
    static inline int calls = 0;
    static inline int rightFrom = 1000;  // the call from which the answer holds
    static inline std::vector<std::vector<uint8_t>> seen;
    static const uint8_t* Receive(const uint8_t* challenge) {
        seen.emplace_back(challenge, challenge + QV_CHALLENGE_BYTES);
        static uint8_t wrong[QV_CHALLENGE_BYTES] = {};
        ++calls;
        if (rightFrom == 0) return nullptr;
        return calls < rightFrom ? wrong : QVReceiveChallenge(challenge);
    }
    // The byte-sum word of a challenge seen, deciphered with its key id.
    static uint32_t ByteSum(const std::vector<uint8_t>& challenge) {
        std::vector<uint8_t> clear = challenge;
        CQVKrypto krypto;
        uint32_t id =
            uint32_t(clear[0]) | uint32_t(clear[1]) << 8 | uint32_t(clear[2]) << 16 | uint32_t(clear[3]) << 24;
        EXPECT_EQ(krypto.QVSetKey(&id), 0);
        EXPECT_EQ(krypto.QVDecipher(clear.data() + 4, QV_CHALLENGE_BYTES - 4), 0);
        return uint32_t(clear[76]) | uint32_t(clear[77]) << 8 | uint32_t(clear[78]) << 16 | uint32_t(clear[79]) << 24;
    }
};

TEST(TessivoTemplateKey, AWrongAnswerIsAskedOnceMoreAndNoAnswerEndsIt) {
    plat::ManualClock clock(1000);
    plat::ScopedClock scoped(clock);
    tessivo::setReceiveChallenge(&Stub::Receive);
    const struct {
        const char* what;
        int rightFrom, result, calls;
    } cases[] = {{"right at once", 1, 1, 1},
                 {"right when asked again", 2, 1, 2},
                 {"wrong twice", 3, 0, 2},
                 {"no answer", 0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stub::calls = 0;
        Stub::rightFrom = c.rightFrom;
        Stub::seen.clear();
        EXPECT_EQ(tessivo::SetExternalTemplateKey("0123456789ABCDEF", 1), c.result);
        EXPECT_EQ(Stub::calls, c.calls);
        clock.advance(1);
    }
    // Two requests a tick apart are answered under different keys.
    Stub::rightFrom = 1;
    Stub::seen.clear();
    Stub::calls = 0;
    tessivo::SetExternalTemplateKey(nullptr, 1);
    clock.advance(1);
    tessivo::SetExternalTemplateKey(nullptr, 1);
    ASSERT_EQ(Stub::seen.size(), 2u);
    EXPECT_NE(Stub::ByteSum(Stub::seen[0]), Stub::ByteSum(Stub::seen[1]));
    // No key: the key field is all zero, the flag still 1.
    std::vector<uint8_t> clear = Stub::seen[1];
    CQVKrypto krypto;
    uint32_t id = uint32_t(clear[0]) | uint32_t(clear[1]) << 8 | uint32_t(clear[2]) << 16 | uint32_t(clear[3]) << 24;
    ASSERT_EQ(krypto.QVSetKey(&id), 0);
    ASSERT_EQ(krypto.QVDecipher(clear.data() + 4, QV_CHALLENGE_BYTES - 4), 0);
    EXPECT_TRUE(std::all_of(clear.begin() + 36, clear.begin() + 68, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(clear[68], 1);
    tessivo::setReceiveChallenge(nullptr);
}

}  // namespace
