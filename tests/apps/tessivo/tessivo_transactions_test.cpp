// Tessivo's operations on an emulated board: every transaction in callback
// and polled mode with its log lines, the poll thread of each, the database
// operations with the control states after each, the open errors, the
// reload after another program's change, continuous acquisition, a bad
// image in an enrolment from images, a template grown by a verification,
// and a cancel of each transaction that keeps the window served.
#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QProcess>
#include <fstream>
#include <set>

#include "tessivo_support.h"

namespace {

using guitest::Pump;
using guitest::PumpUntil;
using tessivotest::StoreSetting;
using tessivotest::TessivoDialog;

using C = CDemoCtlDlg;

// The buttons enabled now, of those whose state depends on something.
std::set<int> Enabled(CDemoCtlDlg& dialog) {
    std::set<int> enabled;
    for (const C::Control id : {C::kIdentifyButton, C::kIdentifyImage, C::kValidateButton, C::kVerifyButton,
                                C::kVerifyImage, C::kCancelButton, C::kDeleteUser, C::kDeleteAllUsers, C::kDetails,
                                C::kExport, C::kDeleteExternal, C::kDeleteAllExternal, C::kImport})
        if (dialog.Button(id).isEnabled()) enabled.insert(id);
    return enabled;
}

class TessivoModes : public TessivoDialog, public ::testing::WithParamInterface<int> {
protected:
    QString Mode() const { return GetParam() == 1 ? ", CALLBK" : ", POLLED"; }
};

// Every transaction, and each one's own lines; one poll thread per
// operation in polled mode, none by callback.
TEST_P(TessivoModes, EveryTransactionRunsWithItsLines) {
    StoreSetting(u"ApiEventMsgMode", uint32_t(GetParam()));
    StoreSetting(u"ExportEnrollTmplt", 1);
    StoreSetting(u"TimeBetweenImageAcquires", 0);
    Start(AddBoard("usb:QLUSB-0:plessor"));
    QStringList fingerTexts;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString text = dialog->ScanDlg().FingerText();
        if (!text.isEmpty() && (fingerTexts.isEmpty() || fingerTexts.back() != text)) fingerTexts << text;
    });
    watch.start(10);

    ASSERT_TRUE(Enroll("alice", 7));
    EXPECT_TRUE(Logged("Auto-Enroll Started" + Mode() + "."));
    EXPECT_EQ(NewestLine(), "Enroll Success - User Id alice, Finger# 7.");
    ASSERT_EQ(dialog->UserList().topLevelItemCount(), 1);
    EXPECT_EQ(dialog->UserList().topLevelItem(0)->text(1), "1");
    ASSERT_EQ(dialog->ExternalList().topLevelItemCount(), 1);
    EXPECT_EQ(dialog->ExternalList().topLevelItem(0)->text(2), "Lrg");
    EXPECT_EQ(dialog->ScanDlg().Prompt(), "Operation Finished");
    EXPECT_TRUE(fingerTexts.contains("Finger detected."));
    EXPECT_TRUE(fingerTexts.contains("Finger removed."));
    guitest::SaveGrab(*frame, "enrolled " + Mode().mid(2).toLower());

    ASSERT_TRUE(Run(C::kIdentifyButton));
    EXPECT_TRUE(Logged("Identify Started" + Mode() + "."));
    EXPECT_EQ(NewestLine(), "Match of User Id alice, Finger # 7, Identify Operation Complete.");

    SelectUser("alice");
    ASSERT_TRUE(Run(C::kValidateButton));
    EXPECT_TRUE(Logged("Validate Id Operation Started" + Mode() + "."));
    EXPECT_EQ(NewestLine(), "Match of User Id alice, Finger # 7, Validate Id Operation Complete.");

    SelectExternal(0);
    ASSERT_TRUE(Run(C::kVerifyButton));
    EXPECT_TRUE(Logged("Verify External Templates Operation Started" + Mode() + "."));
    EXPECT_EQ(NewestLine(), "Match of User Id alice, Finger # 7, Verify Operation Complete.");

    ASSERT_TRUE(Run(C::kAcquireButton));
    EXPECT_TRUE(Logged("Acquire image started" + Mode() + "."));
    EXPECT_EQ(NewestLine(), "Acquire Image Operation Completed Successfully...final image displayed in scan window.");
    EXPECT_NE(dialog->GetRawQvImageObj(), nullptr);
    EXPECT_EQ(dialog->BufferedCount().text(), "1");
    EXPECT_TRUE(dialog->ScanDlg().ImageWindow().HasImage());

    ASSERT_TRUE(Run(C::kIdentifyImage));
    EXPECT_EQ(NewestLine(), "Match of User Id alice, Finger # 7, Identify Operation Complete.");
    SelectExternal(0);
    ASSERT_TRUE(Run(C::kVerifyImage));
    EXPECT_EQ(NewestLine(), "Match of Ext Tmplt User Id alice, Finger # 7, Verify Operation Complete.");

    // An enrolment built from acquired images: an acquisition per touch,
    // at least the matcher's least, a lift between them.
    DemoSettings fromImages = dialog->Settings();
    fromImages.enrollMode = 2;
    dialog->ApplySettings(fromImages);
    const int touches = person->touches;
    ASSERT_TRUE(Enroll("bob", 2, true));
    EXPECT_TRUE(Logged("Enroll Ext Tmplts Started" + Mode() + "."));
    EXPECT_EQ(NewestLine(), "Enroll External Template Success - User Id bob, Finger# 2.");
    EXPECT_TRUE(Logged("   ->Remove and replace finger..."));
    uint32_t least = 0, most = 0;
    ASSERT_EQ(QVGetEnrollMaxTouch(nullptr, &least, &most), QV_LIB_OK);
    EXPECT_GE(uint32_t(Log().count("Starting acquisition of next image to be enrolled" + Mode() + ".")), least);
    EXPECT_GE(uint32_t(person->touches - touches), least);
    // Every acquisition but the last adds to the template, unless its touch
    // gave no usable image (told, and the next acquisition follows).
    const auto unusable = [&] {
        const QStringList lines = Log();  // oldest first
        int n = 0;
        for (auto line = lines.crbegin(); line != lines.crend() && !line->startsWith("Enroll Ext Tmplts Started");
             ++line)
            n += line->startsWith("QV_BAD_IMAGE was returned") || line->startsWith("QV_CORE_NOT_FOUND was returned");
        return n;
    };
    EXPECT_EQ(Log().count("... Enroll needs another image to build complete template."),
              Log().count("Starting acquisition of next image to be enrolled" + Mode() + ".") - 1 - unusable())
        << Log().join("\n").toStdString();
    ASSERT_EQ(dialog->ExternalList().topLevelItemCount(), 2);
    EXPECT_EQ(dialog->ExternalList().topLevelItem(1)->text(0), "bob");
    EXPECT_EQ(dialog->ExternalList().topLevelItem(1)->text(2), "Sml");
    // The external template built here verifies the finger (a person who
    // is refused tries once or twice more).
    const std::string bobMatched = "Match of User Id bob, Finger # 2, Verify Operation Complete.";
    int verifies = 0;
    for (; verifies < 3 && NewestLine() != bobMatched; ++verifies) {
        SelectExternal(1);
        ASSERT_TRUE(Run(C::kVerifyButton));
    }
    EXPECT_EQ(NewestLine(), bobMatched);

    const int operations =
        5 + Log().count("Starting acquisition of next image to be enrolled" + Mode() + ".") + verifies;
    if (GetParam() == 1) {
        EXPECT_EQ(dialog->PollThreadsStarted(), 0);
    } else {
        EXPECT_EQ(dialog->PollThreadsStarted(), operations);
        EXPECT_TRUE(PumpUntil([&] { return !dialog->PollThreadRunning(); }, 1000)) << "it ends with its operation";
    }
}

INSTANTIATE_TEST_SUITE_P(Both, TessivoModes, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "Callback" : "Polled"; });

// Import, export and delete on the database, and the control states after
// each step.
TEST_F(TessivoDialog, ImportExportAndDeleteKeepTheControlStates) {
    Start(AddBoard("usb:QLUSB-0:plessor"));
    EXPECT_EQ(Enabled(*dialog), std::set<int>{});
    guitest::SaveGrab(*dialog, "control dialog empty");
    ASSERT_TRUE(Enroll("alice", 7));
    UseFinger(9);
    ASSERT_TRUE(Enroll("dave", 3));
    UseFinger(5);
    EXPECT_EQ(Enabled(*dialog), std::set<int>({C::kIdentifyButton, C::kDeleteAllUsers}));
    SelectUser("alice");
    EXPECT_EQ(Enabled(*dialog), std::set<int>({C::kIdentifyButton, C::kValidateButton, C::kDeleteUser,
                                               C::kDeleteAllUsers, C::kDetails, C::kExport}));

    // Export, as the details dialog asks for it.
    uint32_t size = 0;
    ASSERT_EQ(QVGetSizeOfExportTemplate("alice", 7, &size), QV_LIB_OK);
    EXPECT_EQ(dialog->ExportTemplate("alice", 7), QV_LIB_OK);
    EXPECT_EQ(NewestLine(), "Export operation complete...");
    ASSERT_EQ(dialog->ExternalList().topLevelItemCount(), 1);
    EXPECT_EQ(dialog->ExternalList().topLevelItem(0)->text(2), size > 400 ? "Lrg" : "Sml");
    EXPECT_EQ(dialog->ExternalList().topLevelItem(0)->text(0), "alice");
    EXPECT_EQ(dialog->ExternalList().topLevelItem(0)->text(1), "7");
    EXPECT_EQ(dialog->ExternalCount().text(), "1");
    EXPECT_EQ(dialog->ExportTemplate("nobody", 7), QV_LIB_DB_USER_NOT_FOUND);
    EXPECT_EQ(dialog->ExternalList().topLevelItemCount(), 1);

    // Selecting a template clears the user selection.
    SelectExternal(0);
    EXPECT_TRUE(dialog->UserList().selectedItems().isEmpty());
    EXPECT_EQ(Enabled(*dialog), std::set<int>({C::kIdentifyButton, C::kVerifyButton, C::kDeleteAllUsers,
                                               C::kDeleteExternal, C::kDeleteAllExternal, C::kImport}));

    // Over an existing finger the import asks; No leaves it.
    prompts.answers = {apps::Answer::No};
    dialog->Button(C::kImport).click();
    EXPECT_TRUE(Told("The target User ID \"alice\" has an existing template for finger 7...Overwrite?"));
    EXPECT_TRUE(Logged("Finger 7 for User ID \"alice\" was not imported."));
    EXPECT_EQ(NewestLine(), "Import operation complete...");

    // Delete the user, then import it back from the template.
    SelectUser("alice");
    prompts.answers = {apps::Answer::Yes};
    dialog->Button(C::kDeleteUser).click();
    EXPECT_TRUE(
        Told("You are about to delete the selected users and their associated templates from the database. "
             "Continue?"));
    EXPECT_EQ(dialog->UserList().topLevelItemCount(), 1);
    QVUserInfo info{};
    info.size = sizeof info;
    EXPECT_EQ(QVGetUserInfo("alice", &info), QV_LIB_DB_USER_NOT_FOUND);
    SelectExternal(0);
    dialog->Button(C::kImport).click();
    EXPECT_TRUE(Logged("Successful Import of External template with User ID \"alice\", finger number 7..."));
    EXPECT_EQ(dialog->UserList().topLevelItemCount(), 2);
    info.size = sizeof info;
    EXPECT_EQ(QVGetUserInfo("alice", &info), QV_LIB_OK);
    // The imported finger is found.
    ASSERT_TRUE(Run(C::kIdentifyButton));
    EXPECT_EQ(NewestLine(), "Match of User Id alice, Finger # 7, Identify Operation Complete.");

    UseFinger(9);
    ASSERT_TRUE(Run(C::kIdentifyButton));
    EXPECT_EQ(NewestLine(), "Match of User Id dave, Finger # 3, Identify Operation Complete.");

    // Delete the templates, then every user: the identify goes grey.
    SelectExternal(0);
    dialog->Button(C::kDeleteExternal).click();
    EXPECT_TRUE(Told("You are about to delete the selected external template(s). Continue?"));
    EXPECT_EQ(dialog->ExternalList().topLevelItemCount(), 0);
    EXPECT_EQ(dialog->ExportTemplate("dave", 3), QV_LIB_OK);
    EXPECT_EQ(dialog->ExportTemplate("alice", 7), QV_LIB_OK);
    dialog->Button(C::kDeleteAllExternal).click();
    EXPECT_EQ(dialog->ExternalList().topLevelItemCount(), 0);
    dialog->Button(C::kDeleteAllUsers).click();
    EXPECT_TRUE(
        Told("You are about to delete ALL users, and their associated templates, from the database. "
             "Continue?"));
    EXPECT_EQ(dialog->UserList().topLevelItemCount(), 0);
    EXPECT_EQ(Enabled(*dialog), std::set<int>{});
    QVUserList* list = QVGetListOfAllUsers();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 0u);
    QVReleaseUserList(list);
}

// Each open error that real files give, with its box; the program then
// runs with the database disabled.
TEST_F(TessivoDialog, EachDatabaseOpenErrorIsToldWithItsText) {
    const std::string corrupt = testsupport::sandboxDir() + "/corrupt.dat";
    std::ofstream(corrupt, std::ios::binary) << std::string(4096, 'x');
    const std::string held = testsupport::sandboxDir() + "/held.dat";
    const std::string damaged = testsupport::sandboxDir() + "/damaged.dat";
    // A database made without authentication.
    ASSERT_EQ(QVInit(), QV_LIB_OK);
    ASSERT_EQ(QVOpenDatabase(databasePath.c_str(), QV_LIB_ACCESS_SHARED, 0, nullptr, 0), QV_LIB_OK);
    ASSERT_EQ(QVCloseDatabase(), QV_LIB_OK);
    ASSERT_EQ(QVOpenDatabase(held.c_str(), QV_LIB_ACCESS_SHARED, 0, nullptr, 0), QV_LIB_OK);
    ASSERT_EQ(QVCloseDatabase(), QV_LIB_OK);
    ASSERT_EQ(QVClose(), QV_LIB_OK);
    {
        std::ifstream in(held, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(bytes.size(), 100u);
        for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 16; ++i) bytes[i] = char(~bytes[i]);
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    QProcess holder;
    holder.start(TESSIVO_PEER, {"hold", QString::fromStdString(held)});
    ASSERT_TRUE(holder.waitForReadyRead(20000));
    ASSERT_EQ(holder.readLine().trimmed(), "held");
    Start(AddBoard("usb:QLUSB-0:plessor"));
    ASSERT_TRUE(dialog->DatabaseOpen());
    prompts.shown.clear();

    const struct {
        const char* what;
        std::function<void(DemoSettings&)> set;
        QVLibStatus status;
    } cases[] = {
        {"already open", [](DemoSettings&) {}, QV_LIB_DB_ALREADY_OPEN},
        {"a file of no version this library reads",
         [&](DemoSettings& s) { s.dbName = QString::fromStdString(corrupt); }, QV_LIB_DB_UNSUPPORTED_VERSION},
        {"a database whose contents are damaged", [&](DemoSettings& s) { s.dbName = QString::fromStdString(damaged); },
         QV_LIB_DB_FILE_CORRUPT},
        {"authentication it does not need", [](DemoSettings& s) { s.enableAuthentication = 1; },
         QV_LIB_DB_AUTH_MISMATCH},
        {"no such access mode", [](DemoSettings& s) { s.dbAccessMode = 3; }, QV_LIB_DB_INVALID_ACCESS_MODE},
        {"held exclusive by another program", [&](DemoSettings& s) { s.dbName = QString::fromStdString(held); },
         QV_LIB_DB_ACCESS_DENIED},
        {"a folder that cannot be made", [](DemoSettings& s) { s.dbName = "/proc/no/such/folder/x.dat"; },
         QV_LIB_DB_DIRECTORY_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.shown.clear();
        DemoSettings s = dialog->Settings();
        if (c.status != QV_LIB_DB_ALREADY_OPEN) {
            c.set(s);
            dialog->CloseDatabase();
        }
        dialog->ApplySettings(s);  // keeps the open one when nothing differs
        const QVLibStatus status = dialog->OpenDatabase(true);
        EXPECT_EQ(status, c.status);
        if (c.status == QV_LIB_DB_ALREADY_OPEN) {
            EXPECT_TRUE(prompts.shown.empty()) << "refused before the library is asked";
            continue;
        }
        ASSERT_FALSE(prompts.shown.empty());
        EXPECT_EQ(prompts.shown.back().caption, "Error Opening Database File");
        EXPECT_EQ(prompts.shown.back().text, CDemoCtlDlg::DatabaseErrorMessage(c.status));
        EXPECT_FALSE(prompts.shown.back().text.isEmpty());
        EXPECT_EQ(NewestLine(), QString("FAILURE - CDemoCtlDlg::OpenDatabase, QVOpenDatabase(), QVRtnCode == %1.")
                                    .arg(c.status)
                                    .toStdString());
        // Back to the good one.
        DemoSettings good = dialog->Settings();
        good.dbName = QString::fromStdString(databasePath);
        good.enableAuthentication = 0;
        good.dbAccessMode = 1;
        good.disableIntDb = 0;
        dialog->CloseDatabase();
        dialog->ApplySettings(good);
        ASSERT_TRUE(dialog->DatabaseOpen());
    }
    holder.closeWriteChannel();
    holder.waitForFinished(10000);

    // An empty name is refused before the library is asked.
    dialog->CloseDatabase();
    DemoSettings unnamed = dialog->Settings();
    unnamed.dbName.clear();
    dialog->ApplySettings(unnamed);
    EXPECT_EQ(dialog->OpenDatabase(false), QV_LIB_DB_INVALID_PATH);
    // A setting that fails at Apply disables the database and exports.
    DemoSettings bad = dialog->Settings();
    bad.dbName = QString::fromStdString(corrupt);
    bad.disableIntDb = 0;
    bad.exportEnrollTmplt = 0;
    prompts.shown.clear();
    EXPECT_EQ(dialog->ApplySettings(bad), 0);
    EXPECT_TRUE(
        Told(QString("The specified database %1 could not be opened. Database will be  disabled. Templates will "
                     "be exported during enroll operations. User investigation required.")
                 .arg(QString::fromStdString(corrupt))));
    EXPECT_EQ(dialog->Settings().disableIntDb, 1u);
    EXPECT_EQ(dialog->Settings().exportEnrollTmplt, 1u);
    EXPECT_FALSE(dialog->DisabledText().isHidden());
}

// Another program changes the database: the list is loaded again only with
// asynchronous notifications on.
TEST_F(TessivoDialog, AChangeByAnotherProgramReloadsTheListOnlyWithNotifications) {
    Start(AddBoard("usb:QLUSB-0:plessor"));
    ASSERT_TRUE(Enroll("alice", 7));
    uint32_t size = 0;
    ASSERT_EQ(QVGetSizeOfExportTemplate("alice", 7, &size), QV_LIB_OK);
    std::vector<uint8_t> record(size);
    ASSERT_EQ(QVExportTemplate("alice", 7, record.data(), size, &size), QV_LIB_OK);
    const std::string recordPath = testsupport::sandboxDir() + "/alice7.rec";
    std::ofstream(recordPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(record.data()), std::streamsize(size));
    const QString reloaded = "***DATABASE MODIFIED BY ANOTHER APPLICATION, INFORMATION IN LIST WAS RELOADED***.";

    auto other = [&](const char* user) {
        QProcess peer;
        peer.setProcessChannelMode(QProcess::MergedChannels);
        peer.start(TESSIVO_PEER,
                   {"import", QString::fromStdString(databasePath), user, "7", QString::fromStdString(recordPath)});
        EXPECT_TRUE(peer.waitForFinished(20000));
        EXPECT_EQ(peer.exitCode(), 0) << peer.readAll().toStdString();
    };
    other("erin");
    Pump();
    EXPECT_FALSE(PumpUntil([&] { return Logged(reloaded); }, 1500));
    EXPECT_EQ(dialog->UserList().topLevelItemCount(), 1);

    DemoSettings on = dialog->Settings();
    on.enblProcessAsyncNotifications = 1;
    dialog->ApplySettings(on);
    other("frank");
    EXPECT_TRUE(PumpUntil([&] { return Logged(reloaded); }, 10000));
    EXPECT_EQ(dialog->UserList().topLevelItemCount(), 3) << "erin and frank as well";
}

// Continuous acquisition: an acquisition again a period after each final
// image, until Cancel Operation.
TEST_F(TessivoDialog, ContinuousAcquisitionRepeatsUntilCancelled) {
    StoreSetting(u"ContinousAcquireImages", 1);
    StoreSetting(u"TimeBetweenImageAcquires", 150);
    StoreSetting(u"ApiEventMsgMode", 0);
    Start(AddBoard("usb:QLUSB-0:corvane"));
    const QString done = "Acquire Image Operation Completed Successfully...final image displayed in scan window.";
    dialog->Button(C::kAcquireButton).click();
    EXPECT_TRUE(dialog->StartTimer().isActive()) << "the period comes first";
    EXPECT_EQ(dialog->StartTimer().interval(), 150);
    ASSERT_TRUE(PumpUntil([&] { return Log().count(done) >= 3; }, 30000)) << Log().join("\n").toStdString();
    EXPECT_EQ(dialog->CurrentOperation(), C::kAcquire);
    EXPECT_TRUE(dialog->Button(C::kCancelButton).isEnabled());
    guitest::SaveGrab(*frame, "continuous acquisition");
    // The person cancels the moment the next image is shown: after its
    // event, before the acquisition that follows it has started.
    const int shown = Log().count(done);
    bool cancelled = false;
    const auto connection = QObject::connect(dialog->LogList().model(), &QAbstractItemModel::rowsInserted, [&] {
        if (cancelled || Log().count(done) == shown) return;
        cancelled = true;
        QMetaObject::invokeMethod(&dialog->Button(C::kCancelButton), &QPushButton::click, Qt::QueuedConnection);
    });
    const bool cancelledThere =
        PumpUntil([&] { return cancelled && NewestLine() == "Operation Canceled By User..."; }, 10000);
    QObject::disconnect(connection);
    ASSERT_TRUE(cancelledThere) << Log().join("\n").toStdString();
    const int images = Log().count(done);
    Pump();
    EXPECT_FALSE(PumpUntil([&] { return Log().count(done) > images; }, 600)) << "no acquisition after the cancel";
    EXPECT_EQ(dialog->CurrentOperation(), C::kNone);
    EXPECT_FALSE(dialog->PollThreadRunning());
    EXPECT_FALSE(dialog->StartTimer().isActive());
    EXPECT_GE(Log().count("Acquire image started, POLLED."), images);
    EXPECT_EQ(dialog->PollThreadsStarted(), Log().count("Acquire image started, POLLED."));
}

// A foil on the sensor gives a bad image: logged with its text, and the
// next acquisition of the enrolment waits for the finger to be lifted.
TEST_F(TessivoDialog, ABadImageDuringAnEnrolmentFromImagesIsLoggedAndTheNextFollowsTheLift) {
    StoreSetting(u"EnrollMode", 2);
    emu::Board& board = AddBoard("usb:QLUSB-0:plessor");
    Start(board);
    ASSERT_EQ(QVSetSpoofLevel(1), QV_LIB_OK);
    board.SetMaterial(emu::Material::Foil);
    bool lifted = false;
    QTimer skin;
    QObject::connect(&skin, &QTimer::timeout, [&] {
        if (dialog->LiftTimer().isActive()) {
            lifted = true;
            board.SetMaterial(emu::Material::Skin);
        }
    });
    skin.start(5);
    ASSERT_TRUE(Enroll("gina", 4)) << Log().join("\n").toStdString();
    EXPECT_TRUE(
        Logged("QV_BAD_IMAGE was returned by the QVEndAcquireImage function. The finger on the sensor was not "
               "of high enough quality to image properly, CALLBK, QVRtnCode == 9."));
    const QStringList log = Log();
    const int bad = int(log.indexOf(QRegularExpression("^QV_BAD_IMAGE.*")));
    ASSERT_GE(bad, 0);
    EXPECT_EQ(log.value(bad + 1), "   ->Remove and replace finger...");
    EXPECT_EQ(log.value(bad + 2), "Starting acquisition of next image to be enrolled, CALLBK.");
    EXPECT_TRUE(lifted);
    EXPECT_EQ(NewestLine(), "Enroll External Template Success - User Id gina, Finger# 4.");
}

// A verification that grows the template stores the grown template whole
// in its item; an index outside the list is refused.
TEST_F(TessivoDialog, AVerificationThatGrowsTheTemplateStoresItsGrownSize) {
    StoreSetting(u"ExportEnrollTmplt", 1);
    StoreSetting(u"EnrollIntoIntDb", 0);
    StoreSetting(u"MaxTouchCount", 8);  // the matcher that grows templates takes up to 8
    Start(AddBoard("usb:QLUSB-0:halvex"));
    ASSERT_TRUE(Enroll("hank", 6)) << Log().join("\n").toStdString();
    ASSERT_EQ(dialog->ExternalList().topLevelItemCount(), 1) << Log().join("\n").toStdString();
    const auto item = dialog->ExternalItem(0);
    const std::string matched = "Match of User Id hank, Finger # 6, Verify Operation Complete.";
    // One verification; a touch the matcher refuses now and then leaves the
    // template as it was, and the person tries again.
    const auto verify = [&] {
        const uint32_t before = item->Length();
        SelectExternal(0);
        const auto ran = Run(C::kVerifyButton);
        EXPECT_TRUE(ran);
        if (!ran) return false;
        if (NewestLine() == matched) return true;
        EXPECT_EQ(NewestLine(), "No-Match, Verify Operation Complete.");
        EXPECT_EQ(item->Length(), before) << "a refused touch grows nothing";
        return false;
    };
    const uint32_t first = item->Length();
    int matches = 0;
    for (int attempt = 0; attempt < 8 && item->Length() <= first; ++attempt) matches += verify();
    EXPECT_GT(item->Length(), first) << "the matcher grew the template in " << matches << " matches";
    // The grown template, whole in its item, is the one matched next.
    bool again = false;
    for (int attempt = 0; attempt < 3 && !again; ++attempt) again = verify();
    EXPECT_TRUE(again) << "it still matches: " << Log().join("\n").toStdString();
}

TEST_F(TessivoDialog, AMatchIndexOutsideTheVerifiedListIsRefused) {
    Start(AddBoard("usb:QLUSB-0:plessor"));
    auto item = std::make_shared<ExternalTemplate>();
    CopyUserId(item->userId, "ivy");
    item->finger = 1;
    item->bytes = {1, 2, 3};
    dialog->AddExternalTemplate(item);
    std::vector<uint8_t> grown(64, 7);
    QVTemplateBuffer updated{};
    updated.buffer = grown.data();
    updated.bufferSize = 64;
    updated.bytesWritten = 64;
    EXPECT_FALSE(dialog->ReplaceVerifiedTemplate(1, updated, "Match of User Id %1, Finger # %2"));
    EXPECT_EQ(NewestLine(), "The matching template's index 1 is not one of the 0 verified, terminating operation.");
    EXPECT_EQ(item->bytes, std::vector<uint8_t>({1, 2, 3}));
}

// Cancel during each transaction, the finger never placed: the window
// keeps being served while the transaction waits, the cancel ends it at
// once, and in polled mode its poll thread with it.
TEST_P(TessivoModes, CancelDuringEachTransactionKeepsTheWindowServed) {
    StoreSetting(u"ApiEventMsgMode", uint32_t(GetParam()));
    StoreSetting(u"ExportEnrollTmplt", 1);
    StoreSetting(u"TimeBetweenImageAcquires", 0);
    Start(AddBoard("usb:QLUSB-0:plessor"));
    ASSERT_TRUE(Enroll("alice", 7));
    person->holdOff = true;
    board->LiftFinger();
    SelectUser("alice");
    auto enrollFromImages = [&] {
        DemoSettings s = dialog->Settings();
        s.enrollMode = 2;
        dialog->ApplySettings(s);
        apps::whenModal([](QWidget* modal) {
            auto* enter = qobject_cast<CEnterUserIdDlg*>(modal);
            enter->IdEdit().setText("kim");
            enter->accept();
        });
        dialog->Button(C::kEnrollButton).click();
    };
    const struct {
        const char* what;
        std::function<void()> start;
    } transactions[] = {
        {"identify", [&] { dialog->Button(C::kIdentifyButton).click(); }},
        {"validate",
         [&] {
             SelectUser("alice");
             dialog->Button(C::kValidateButton).click();
         }},
        {"verify",
         [&] {
             SelectExternal(0);
             dialog->Button(C::kVerifyButton).click();
         }},
        {"acquire", [&] { dialog->Button(C::kAcquireButton).click(); }},
        {"enrol from images", enrollFromImages},
        {"enrol",
         [&] {
             DemoSettings s = dialog->Settings();
             s.enrollMode = 1;
             dialog->ApplySettings(s);
             apps::whenModal([](QWidget* modal) {
                 auto* enter = qobject_cast<CEnterUserIdDlg*>(modal);
                 enter->IdEdit().setText("lee");
                 enter->accept();
             });
             dialog->Button(C::kEnrollButton).click();
         }},
    };
    for (const auto& t : transactions) {
        SCOPED_TRACE(t.what);
        t.start();
        ASSERT_TRUE(PumpUntil([&] { return dialog->ScanDlg().Prompt() == tessivotest::kPlace; }, 10000));
        ASSERT_NE(dialog->CurrentOperation(), C::kNone);
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(10);
        QElapsedTimer served;
        served.start();
        PumpUntil([] { return false; }, 300);
        // A blocked thread would serve it once; a loaded machine may serve
        // it at a third of its rate.
        EXPECT_GE(ticks, 5) << "a 10 ms timer in " << served.elapsed() << " ms";
        QElapsedTimer cancel;
        cancel.start();
        dialog->Button(C::kCancelButton).click();
        const qint64 took = cancel.elapsed();
        RecordProperty(std::string("cancel_ms_") + t.what, int(took));
        EXPECT_EQ(NewestLine(), "Operation Canceled By User...");
        EXPECT_EQ(dialog->CurrentOperation(), C::kNone);
        EXPECT_FALSE(dialog->PollThreadRunning());
        EXPECT_EQ(dialog->ScanDlg().Prompt(), "Operation Finished");
        EXPECT_TRUE(dialog->Button(C::kEnrollButton).isEnabled());
        // The library takes the next transaction.
        Pump();
    }
}

}  // namespace
