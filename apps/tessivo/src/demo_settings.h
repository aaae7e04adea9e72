#pragma once
// Tessivo's nineteen settings, kept under HKLM "Software\Quorvanel\Tessivo\",
// and the two it keeps where only the person running it can read them: the
// authentication word of the database and the template key text.
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

struct DemoSettings {
    uint32_t enrollMode = 1;  // 1 automated, 2 built from acquired images
    uint32_t enrollIntoIntDb = 1;
    uint32_t exportEnrollTmplt = 0;
    uint16_t maxTouchCount = 5;
    uint32_t dfltExtnlTmpl = 2;
    uint32_t disableIntDb = 0;
    QString dbName = kDefaultDbName;
    uint16_t dbAccessMode = 1;  // 1 shared, 2 exclusive
    uint32_t altDbOpenSize = 20;
    uint32_t useSysDfltOpenSize = 1;
    uint32_t enableAuthentication = 0;
    uint32_t sizeAuthenticationRec = 1536;
    const uint8_t* authenticationRecord = nullptr;  // the control dialog's; not stored
    uint32_t continousAcquireImages = 0;
    uint32_t timeBetweenImageAcquires = 500;
    uint32_t bufferImages = 1;
    uint32_t bufferedImageLimit = 1;
    uint32_t apiEventMsgMode = 1;  // 1 callback, 0 polled
    uint32_t enblPublicEncryptionForExtTmplts = 0;
    uint32_t enblProcessAsyncNotifications = 0;

    static constexpr char kDefaultDbName[] = "C:\\QVSourceTest\\QVDatabase.dat";
    static constexpr char16_t kKey[] = u"Software\\Quorvanel\\Tessivo\\";
    // Longest name the registry value gives (its 261 bytes less the NUL)
    // and the most the Database page takes.
    static constexpr int kDbNameLimit = 260;
    static constexpr int kDbNameEditLimit = 259;

    bool operator==(const DemoSettings&) const = default;
    // The settings whose change reopens the database.
    bool SameDatabase(const DemoSettings& other) const;
};

// Defaults, then every value the key holds; a missing value is written
// with its default. false (the defaults in force) when the key can be
// neither opened nor created.
bool LoadDemoSettings(DemoSettings& settings);
// Writes all nineteen; false when the key cannot be opened.
bool SaveDemoSettings(const DemoSettings& settings);

// The per-person settings, in the current user's hive (a file only its
// owner reads), never shown or logged. The word the authentication record
// repeats, its default written on first use; the template key text (at most
// 16 characters), nothing when none is set.
uint32_t AuthenticationWord();
std::optional<std::string> TemplateKeyText();
