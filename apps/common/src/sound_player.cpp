#include "apps/common/sound_player.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QSoundEffect>
#include <QUrl>
#include <map>
#include <memory>

namespace apps {
namespace {

class EffectPlayer final : public SoundPlayer {
public:
    void play(const QString& name) override {
        auto& effect = m_effects[name];
        if (!effect) {
            effect = std::make_unique<QSoundEffect>();
            effect->setSource(QUrl::fromLocalFile(QDir(dataFolder()).filePath(name)));
        }
        effect->play();
    }

private:
    std::map<QString, std::unique_ptr<QSoundEffect>> m_effects;
};

SoundPlayer* g_replacement = nullptr;

}  // namespace

void SoundPlayer::beep(Beep) { QApplication::beep(); }

SoundPlayer& soundPlayer() {
    static EffectPlayer player;
    return g_replacement ? *g_replacement : player;
}

void setSoundPlayer(SoundPlayer* replacement) { g_replacement = replacement; }

QString dataFolder() {
    const QByteArray overridden = qgetenv("NORVIK_APP_DATA_DIR");
    if (!overridden.isEmpty()) return QString::fromLocal8Bit(overridden);
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../share/norvik");
}

}  // namespace apps
