// norvik-fingergen: writes impressions of synthetic fingers as image files
// and a CSV manifest of their ground truth.
//
//   norvik-fingergen --fingers N --impressions M --size 96|128|64 --dpi 250|500
//                    --seed S --out DIR --format bmp|pgm

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "emu/fingergen.h"
#include "image_files.h"
#include "manifest.h"

namespace {

struct Options {
    std::uint32_t fingers = 10;
    std::uint32_t impressions = 8;
    std::uint16_t size = 128;
    std::uint16_t dpi = 250;
    std::uint64_t seed = 1;
    std::string out;
    std::string format = "bmp";
};

constexpr const char* kUsage =
    "usage: norvik-fingergen --out DIR [--fingers N] [--impressions M] [--size 96|128|64]\n"
    "                        [--dpi 250|500] [--seed S] [--format bmp|pgm]\n";

template <typename T>
std::optional<T> parseNumber(std::string_view s, T lo, T hi) {
    T v{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
    return v;
}

bool wantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") return true;
    return false;
}

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view key = argv[i];
        static constexpr std::string_view kKeys[] = {"--fingers", "--impressions", "--size",  "--dpi",
                                                     "--seed",    "--out",         "--format"};
        if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
            std::fprintf(stderr, "norvik-fingergen: unknown option '%s'\n", argv[i]);
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "norvik-fingergen: %s needs a value\n", argv[i]);
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        bool ok = true;
        if (key == "--fingers") {
            auto v = parseNumber<std::uint32_t>(value, 1, 1000000);
            ok = v.has_value();
            if (ok) o.fingers = *v;
        } else if (key == "--impressions") {
            auto v = parseNumber<std::uint32_t>(value, 1, 100000);
            ok = v.has_value();
            if (ok) o.impressions = *v;
        } else if (key == "--size") {
            auto v = parseNumber<std::uint16_t>(value, 1, 1024);
            ok = v && (*v == 64 || *v == 96 || *v == 128);
            if (ok) o.size = *v;
        } else if (key == "--dpi") {
            auto v = parseNumber<std::uint16_t>(value, 1, 1000);
            ok = v && (*v == 250 || *v == 500);
            if (ok) o.dpi = *v;
        } else if (key == "--seed") {
            auto v = parseNumber<std::uint64_t>(value, 0, UINT64_MAX);
            ok = v.has_value();
            if (ok) o.seed = *v;
        } else if (key == "--out") {
            o.out = value;
            ok = !o.out.empty();
        } else if (key == "--format") {
            ok = value == "bmp" || value == "pgm";
            if (ok) o.format = value;
        } else {
            std::fprintf(stderr, "norvik-fingergen: unknown option %s\n", argv[i - 1]);
            return std::nullopt;
        }
        if (!ok) {
            std::fprintf(stderr, "norvik-fingergen: bad value for %s: %s\n", argv[i - 1], argv[i]);
            return std::nullopt;
        }
    }
    if (o.out.empty()) {
        std::fprintf(stderr, "norvik-fingergen: --out is required\n");
        return std::nullopt;
    }
    return o;
}

std::string fileName(std::uint32_t finger, std::uint32_t impression, const std::string& format) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "finger%05u_%03u.%s", finger, impression, format.c_str());
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::optional<Options> opt = parse(argc, argv);
    if (!opt) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const Options& o = *opt;
    std::error_code ec;
    std::filesystem::create_directories(o.out, ec);
    if (ec) {
        std::fprintf(stderr, "norvik-fingergen: cannot create %s: %s\n", o.out.c_str(), ec.message().c_str());
        return 1;
    }

    const emu::SensorGeometry geometry{o.size, o.size, o.dpi};
    std::string manifest = fingergen_tool::manifestHeader();
    for (std::uint32_t f = 0; f < o.fingers; ++f) {
        // One master at a time: a finger's impressions are all drawn before the next finger.
        const auto master = emu::FingerGenerator::makeMaster(o.seed, f);
        for (std::uint32_t k = 0; k < o.impressions; ++k) {
            // Prints for a sensor: each touch aimed at it, as a user places a finger.
            const emu::Impression imp =
                emu::FingerGenerator::makeImpression(o.seed, master, k, geometry, emu::Placement::Aimed);
            const std::string name = fileName(f, k, o.format);
            const std::vector<std::uint8_t> bytes = o.format == "bmp"
                                                        ? fingergen_tool::encodeBmp(imp.pixels, o.size, o.size, o.dpi)
                                                        : fingergen_tool::encodePgm(imp.pixels, o.size, o.size);
            if (!fingergen_tool::writeFileAtomically((std::filesystem::path(o.out) / name).string(), bytes)) {
                std::fprintf(stderr, "norvik-fingergen: cannot write %s in %s\n", name.c_str(), o.out.c_str());
                return 1;
            }
            manifest += fingergen_tool::manifestLine(name, imp.truth);
        }
    }
    const std::string manifestPath = (std::filesystem::path(o.out) / "manifest.csv").string();
    if (!fingergen_tool::writeFileAtomically(manifestPath, {manifest.begin(), manifest.end()})) {
        std::fprintf(stderr, "norvik-fingergen: cannot write %s\n", manifestPath.c_str());
        return 1;
    }
    std::printf("%u prints (%u fingers x %u impressions, %u x %u pixels at %u dpi, seed %llu) in %s, listed in %s\n",
                o.fingers * o.impressions, o.fingers, o.impressions, unsigned{o.size}, unsigned{o.size},
                unsigned{o.dpi}, static_cast<unsigned long long>(o.seed), o.out.c_str(), manifestPath.c_str());
    return 0;
}
