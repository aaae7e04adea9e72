#pragma once
// Sounds the programs play: fire and forget. Nothing waits for a sound to
// end; without an audio device a sound may never be reported as ended.
#include <QString>

namespace apps {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // A WAV file of the program's data folder, by name ("accept1.wav").
    virtual void play(const QString& name) = 0;
    // The system's message beeps: the OK, information and warning ones
    // sound alike here (QApplication::beep).
    enum class Beep { Ok, Information, Warning };
    virtual void beep(Beep kind);
};

// The program's player (QSoundEffect on files of dataFolder()) unless
// replaced; the caller keeps ownership of a replacement.
SoundPlayer& soundPlayer();
void setSoundPlayer(SoundPlayer* replacement);

// The folder of the program's data files: NORVIK_APP_DATA_DIR when set, else
// ../share/norvik beside the program.
QString dataFolder();

}  // namespace apps
