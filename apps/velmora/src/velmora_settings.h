#pragma once
// The program's settings, in HKLM "Software\Quorvanel\Velmora\Settings":
// loaded when the frame is made (a value missing, or not of its type, keeps
// its default and nothing is written), all saved when it goes.
#include <QString>
#include <cstdint>

struct VelmoraSettings {
    static constexpr char16_t kKey[] = u"Software\\Quorvanel\\Velmora\\Settings";

    uint32_t saveImages = 0;
    uint32_t autoTransactionRestart = 1;
    uint32_t dataCaptureRes = 1;  // 0 1X, 1 2X, 2 4X
    uint32_t enableLEDs = 0;
    uint32_t enableSound = 1;
    uint32_t matchDelayTime = 3500;  // ms
    uint16_t spoofLevel = 0;         // the stored value's low 16 bits
    QString saveImagesPath = "C:\\";
    // Where a click on the banner's logo goes; only an http or https
    // address is opened. Read, never written.
    QString webAddress = "https://www.quorvanel.example/";

    // False when the key can be neither opened nor created (all defaults).
    bool Load();
    // Writes every value but the web address; false when the key cannot be
    // opened or created, or a write fails.
    bool Save() const;
};
