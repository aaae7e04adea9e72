// Writes the result sounds as 16-bit mono PCM WAV files:
//   velmora-mksounds FOLDER
// accept1.wav a rising two-note chime, reject1.wav a low falling buzz,
// enroll.wav a short blip.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;

struct Note {
    double hz, seconds;
};

std::vector<int16_t> Render(const std::vector<Note>& notes, double volume) {
    std::vector<int16_t> samples;
    for (const Note& n : notes) {
        const int count = int(n.seconds * kRate);
        for (int i = 0; i < count; ++i) {
            const double t = double(i) / kRate;
            const double fade = std::min(1.0, std::min(i, count - i) / (0.005 * kRate));  // no clicks
            samples.push_back(int16_t(volume * fade * 32767 * std::sin(2 * M_PI * n.hz * t)));
        }
    }
    return samples;
}

void Put(std::FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(int(v >> (8 * i) & 0xFF), f);
}

bool Write(const std::string& path, const std::vector<int16_t>& samples) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint32_t data = uint32_t(samples.size() * 2);
    std::fputs("RIFF", f);
    Put(f, 36 + data, 4);
    std::fputs("WAVEfmt ", f);
    Put(f, 16, 4);
    Put(f, 1, 2);  // PCM
    Put(f, 1, 2);  // mono
    Put(f, kRate, 4);
    Put(f, kRate * 2, 4);
    Put(f, 2, 2);
    Put(f, 16, 2);
    std::fputs("data", f);
    Put(f, data, 4);
    for (int16_t s : samples) Put(f, uint16_t(s), 2);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: velmora-mksounds FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = Write(folder + "/accept1.wav", Render({{880, 0.12}, {1320, 0.18}}, 0.5)) &&
                    Write(folder + "/reject1.wav", Render({{220, 0.15}, {165, 0.25}}, 0.5)) &&
                    Write(folder + "/enroll.wav", Render({{1000, 0.06}}, 0.4));
    if (!ok) std::fprintf(stderr, "velmora-mksounds: %s cannot be written\n", argv[1]);
    return ok ? 0 : 1;
}
