#include "emu/board_host.h"

#include <charconv>
#include <sstream>

#include "emu/file_image_source.h"
#include "plat/text.h"

namespace emu {
namespace {

std::vector<std::string> Split(std::string_view text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(sep, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool ParseNumber(std::string_view s, uint64_t max, uint64_t& out) {
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty() || v > max) return false;
    out = v;
    return true;
}

// Grey levels of noise on a published board unless its setup says otherwise.
constexpr double kPublishedNoise = 2.0;

std::string Hex(uint64_t v) {
    std::ostringstream o;
    o << "0x" << std::hex << v;
    return o.str();
}

bool ShowFilesOn(PublishedBoard& b, const std::vector<std::string>& paths, bool once, std::string& reply) {
    const std::string who = b.setup().device + ": ";
    std::string why;
    auto source = FileImageSource::Load(paths, *b.setup().family, once, &why);
    if (!source) {
        reply = who + "source files refused: " + why + "; the image source is unchanged\n";
        return false;
    }
    const std::size_t files = source->files();
    b.board().SetImageSource(std::move(source));
    reply = who + "image source: " + std::to_string(files) + (files == 1 ? " image file" : " image files") +
            (once ? ", each shown once\n" : "\n");
    return true;
}

// What each touch of the board's file list showed, the latest touches as
// many as a control reply holds.
std::string Manifest(PublishedBoard& b) {
    const std::string who = b.setup().device + ": ";
    const auto files = std::dynamic_pointer_cast<FileImageSource>(b.board().imageSource());
    if (!files) return who + "the image source is not image files\n";
    const std::vector<FileTouch> touches = files->manifest();
    std::vector<std::string> lines;
    for (const FileTouch& t : touches) lines.push_back(who + "touch " + std::to_string(t.touch) + " " + t.file + "\n");
    if (lines.empty()) return who + "no touch has shown a file yet\n";
    constexpr std::size_t kReplyBudget = plat::kMaxIoControlBytes - 1024;
    std::size_t first = lines.size() - 1, bytes = lines.back().size();
    while (first > 0 && bytes + lines[first - 1].size() <= kReplyBudget) bytes += lines[--first].size();
    std::string out;
    if (touches[first].touch > 1) out = who + "touches before " + std::to_string(touches[first].touch) + " not listed\n";
    for (std::size_t i = first; i < lines.size(); ++i) out += lines[i];
    return out;
}

// The ports the stack lists its serial sensors on.
bool IsListedPort(std::string_view device) {
    uint64_t n = 0;
    return device.size() > 3 && device.substr(0, 3) == "COM" && device[3] != '0' &&
           ParseNumber(device.substr(3), 36, n);
}

}  // namespace

std::optional<BoardSetup> ParseBoardSetup(std::string_view text, std::string* why) {
    auto fail = [&](std::string msg) -> std::optional<BoardSetup> {
        if (why) *why = std::move(msg);
        return std::nullopt;
    };
    auto parts = Split(text, ':');
    if (parts.size() < 3 || parts.size() > 4)
        return fail("expected usb:<device>:<family>[:key=value,...] or serial:COM<n>:<family>[:key=value,...]");
    BoardSetup setup;
    setup.options.noise = kPublishedNoise;
    setup.transport = parts[0];
    setup.device = parts[1];
    const bool serial = setup.transport == "serial";
    if (!serial && setup.transport != "usb") return fail("unknown transport '" + setup.transport + "'");
    if (serial && !IsListedPort(setup.device)) return fail("'" + setup.device + "' is not a port COM1 to COM36");
    if (!serial && plat::DeviceEndpointName(u"\\\\.\\" + plat::toWide(setup.device)).empty())
        return fail("'" + setup.device + "' is not a device name");
    setup.family = FindFamily(parts[2]);
    if (!setup.family) return fail("unknown chip family '" + parts[2] + "'");
    if (parts.size() == 4) {
        for (const std::string& setting : Split(parts[3], ',')) {
            auto kv = Split(setting, '=');
            uint64_t v = 0;
            if (kv.size() != 2) return fail("setting '" + setting + "' is not key=value");
            const std::string& k = kv[0];
            if (serial && k != "rev" && k != "trip" && k != "noise")
                return fail("setting '" + k + "' is not one of a serial board");
            if (k == "service") {
                if (!IsDriverService(kv[1])) return fail("unknown driver service '" + kv[1] + "'");
                setup.service = kv[1];
                continue;
            }
            const uint64_t max = k == "word" ? 0xFFFFFFFFu : k == "vid" || k == "pid" || k == "delay" ? 0xFFFF : 0xFF;
            if (!ParseNumber(kv[1], max, v)) return fail("bad value in '" + setting + "'");
            if (k == "vid") setup.identity.vendorId = uint16_t(v);
            else if (k == "pid") setup.identity.productId = uint16_t(v);
            else if (k == "delay") setup.identity.powerUpDelayMs = uint16_t(v);
            else if (k == "word") setup.identity.boardWord = uint32_t(v);
            else if (k == "rev") setup.options.revision = uint8_t(v);
            else if (k == "trip") setup.options.tripPoint = uint8_t(v);
            else if (k == "noise") setup.options.noise = double(v);
            else return fail("unknown setting '" + k + "'");
        }
    }
    return setup;
}

PublishedBoard::PublishedBoard(BoardSetup setup, Publishing publishing)
    : setup_(std::move(setup)), publishing_(publishing),
      board_(std::make_shared<Board>(*setup_.family, setup_.options)),
      usb_(serial() ? nullptr : std::make_shared<UsbBoard>(board_, setup_.identity)),
      entries_(setup_.service, setup_.device, setup_.identity.vendorId, setup_.identity.productId) {
    // A published board shows a real-looking finger; the bare board keeps its
    // cheap ridge pattern for the tests of the board itself.
    board_->SetImageSource(MakeSyntheticFingerSource(1, setup_.family->dpi));
}

PublishedBoard::~PublishedBoard() { Unplug(); }

std::u16string PublishedBoard::deviceName() const {
    return serial() ? plat::toWide(setup_.device) : u"\\\\.\\" + plat::toWide(setup_.device);
}

bool PublishedBoard::Plug(std::string* why) {
    if (plugged()) return true;
    if (serial()) {
        serialPort_ = std::make_unique<SerialBoard>(board_, deviceName());
        if (!serialPort_->plugged()) {
            serialPort_.reset();
            if (why) *why = "cannot make the pseudo-terminal in " + plat::SerialDirectory();
            return false;
        }
        recorded_ = RecordSerialSensor(deviceName(), board_->chipRev(), why);
        return true;
    }
    usb_->PluggedIn();
    if (publishing_ == Publishing::InProcess) {
        inProcess_ = std::make_unique<plat::InProcessDevice>(deviceName(), usb_);
        if (!inProcess_->plugged()) {
            inProcess_.reset();
            if (why) *why = "device name already in use";
            return false;
        }
    } else {
        server_ = std::make_unique<plat::DeviceServer>(deviceName(), usb_);
        if (!server_->Start(why)) {
            server_.reset();
            return false;
        }
    }
    entries_.Publish(why);
    return true;
}

void PublishedBoard::Unplug() {
    // The port goes with the power; its record stays, as an installed port's does.
    serialPort_.reset();
    if (!usb_) return;
    const bool wasPlugged = plugged();
    entries_.Remove();
    // No handler call runs once the endpoint is gone, so the power loss
    // cannot race a read.
    inProcess_.reset();
    server_.reset();
    if (wasPlugged) usb_->Unplugged();
}

bool PublishedBoard::plugged() const { return inProcess_ || server_ || serialPort_; }

namespace {

// The control channel's server side: one command per call.
class ControlHandler final : public plat::DeviceHandler {
public:
    explicit ControlHandler(Emulator& emulator) : emulator_(emulator) {}
    uint32_t OnIoControl(uint32_t code, std::span<const uint8_t> input, std::span<const uint8_t>,
                         uint32_t outputCapacity, std::vector<uint8_t>& output) override {
        if (code != kControlCommand) return plat::deverr::kInvalidFunction;
        std::string reply = emulator_.Execute(std::string(input.begin(), input.end()));
        if (reply.size() > outputCapacity) return plat::deverr::kInsufficientBuffer;
        output.assign(reply.begin(), reply.end());
        return plat::deverr::kSuccess;
    }

private:
    Emulator& emulator_;
};

}  // namespace

Emulator::~Emulator() { Shutdown(); }

void Emulator::Shutdown() {
    // The channel first: no command arrives while the boards go.
    controlServer_.reset();
    controlInProcess_.reset();
    std::lock_guard guard(lock_);
    for (auto& b : boards_) b->Unplug();
}

bool Emulator::ServeControl(std::string_view name, std::string* why) {
    const std::u16string device = u"\\\\.\\" + plat::toWide(name);
    if (plat::DeviceEndpointName(device).empty()) {
        if (why) *why = "'" + std::string(name) + "' is not a device name";
        return false;
    }
    control_ = std::make_shared<ControlHandler>(*this);
    if (publishing_ == Publishing::InProcess) {
        controlInProcess_ = std::make_unique<plat::InProcessDevice>(device, control_);
        if (controlInProcess_->plugged()) return true;
        controlInProcess_.reset();
        if (why) *why = "device name already in use";
        return false;
    }
    controlServer_ = std::make_unique<plat::DeviceServer>(device, control_);
    if (controlServer_->Start(why)) return true;
    controlServer_.reset();
    return false;
}

std::optional<std::string> SendControlCommand(std::string_view name, std::string_view line, std::string* why) {
    uint32_t error = 0;
    auto handle = plat::DeviceHandle::Open(u"\\\\.\\" + plat::toWide(name), &error);
    if (!handle) {
        if (why) *why = "no emulator serves control channel " + std::string(name);
        return std::nullopt;
    }
    std::vector<uint8_t> reply(plat::kMaxIoControlBytes);
    uint32_t got = 0;
    if (!handle->IoControl(kControlCommand, line.data(), uint32_t(line.size()), reply.data(), uint32_t(reply.size()),
                           &got)) {
        if (why) *why = "control call failed with error " + std::to_string(handle->LastError());
        return std::nullopt;
    }
    return std::string(reply.begin(), reply.begin() + got);
}

bool Emulator::AddBoard(std::string_view text, std::string* why) {
    auto setup = ParseBoardSetup(text, why);
    if (!setup) return false;
    std::lock_guard guard(lock_);
    for (const auto& b : boards_)
        if (b->setup().device == setup->device) {
            if (why) *why = "device " + setup->device + " is published twice";
            return false;
        }
    auto board = std::make_unique<PublishedBoard>(std::move(*setup), publishing_);
    if (!board->Plug(why)) return false;
    boards_.push_back(std::move(board));
    return true;
}

PublishedBoard* Emulator::Select(std::vector<std::string>& words, std::string& error) {
    std::size_t index = 0;
    if (!words.empty() && words.back().size() > 1 && words.back()[0] == '@') {
        std::string sel = words.back().substr(1);
        words.pop_back();
        uint64_t n = 0;
        index = boards_.size();
        if (ParseNumber(sel, 0xFFFF, n)) index = std::size_t(n);
        else
            for (std::size_t i = 0; i < boards_.size(); ++i)
                if (boards_[i]->setup().device == sel) index = i;
        if (index >= boards_.size()) {
            error = "no board " + sel + "\n";
            return nullptr;
        }
    }
    if (boards_.empty()) {
        error = "no board published\n";
        return nullptr;
    }
    return boards_[index].get();
}

bool Emulator::ShowFiles(std::size_t index, const std::vector<std::string>& paths, bool once, std::string* reply) {
    std::lock_guard guard(lock_);
    std::string text = "no board " + std::to_string(index) + "\n";
    const bool shown = index < boards_.size() && ShowFilesOn(*boards_[index], paths, once, text);
    if (reply) *reply = text;
    return shown;
}

std::string Emulator::Execute(std::string_view line) {
    std::lock_guard guard(lock_);
    return ExecuteLocked(line);
}

std::string Emulator::ExecuteLocked(std::string_view line) {
    auto words = Words(line);
    if (words.empty()) return {};
    const std::string cmd = words[0];
    if (cmd == "quit" || cmd == "exit") {
        quit_ = true;
        return "quitting\n";
    }
    if (cmd == "help")
        return "finger on [hold <frames>] | finger off | source finger|ridge <finger-id> |\n"
               "source files [--once] <file or folder>... | manifest | unplug | plug |\n"
               "fault <code> <error> | fault status on|off | fault trailer | fault marker |\n"
               "fault truncate <bytes> | fault stall <ms> | fault silent on|off | fault garbage <bytes> |\n"
               "fault reset (the chip resets itself, as after a power glitch) |\n"
               "fault swap <chip-id> <chip-type> | fault clear (every armed fault is dropped) |\n"
               "material skin|foil | noise <grey levels> |\n"
               "trip <level> | stats | boards | quit; end a command with @<index> or @<device> to pick a board\n";
    if (cmd == "boards") {
        std::string out;
        for (std::size_t i = 0; i < boards_.size(); ++i) {
            const auto& b = *boards_[i];
            if (b.serial()) {
                out += std::to_string(i) + " " + b.setup().device + " " + std::string(b.setup().family->name) +
                       " serial" + (b.plugged() ? " plugged" : " unplugged") + (b.listed() ? " recorded\n" : "\n");
                continue;
            }
            out += std::to_string(i) + " " + b.setup().device + " " + std::string(b.setup().family->name) +
                   " vid " + Hex(b.setup().identity.vendorId) + " pid " + Hex(b.setup().identity.productId) +
                   (b.plugged() ? " plugged" : " unplugged") +
                   (b.listed() ? " listed by " + b.setup().service + " " + std::to_string(b.entriesIndex()) : "") + "\n";
        }
        return out;
    }
    std::string error;
    PublishedBoard* b = Select(words, error);
    if (!b) return error;
    const std::string who = b->setup().device + ": ";
    Board& board = b->board();
    uint64_t n = 0;
    // A serial line carries no control codes and no status byte.
    if (b->serial() && cmd == "fault" && words.size() == 3 &&
        (words[1] == "status" || ParseNumber(words[1], 0xFFFFFFFFu, n)))
        return who + "a serial board has no control codes and no status byte\n";

    if (cmd == "finger" && words.size() >= 2 && words[1] == "on") {
        uint32_t hold = 0;
        if (words.size() == 4 && words[2] == "hold" && ParseNumber(words[3], 0xFFFFFFFFu, n)) hold = uint32_t(n);
        else if (words.size() != 2) return who + "usage: finger on [hold <frames>]\n";
        if (!board.PlaceFinger(hold)) return who + "no finger: every image file has been shown\n";
        return who + "finger placed" + (hold ? " for " + std::to_string(hold) + " frames\n" : "\n");
    }
    if (cmd == "finger" && words.size() == 2 && words[1] == "off") {
        board.LiftFinger();
        return who + "finger lifted\n";
    }
    if (cmd == "source" && words.size() == 3 && words[1] == "ridge" && ParseNumber(words[2], 0xFFFFFFFFu, n)) {
        board.SetImageSource(MakeRidgePatternSource(uint32_t(n)));
        return who + "image source: ridge pattern of finger " + words[2] + "\n";
    }
    if (cmd == "source" && words.size() == 3 && words[1] == "finger" && ParseNumber(words[2], 0xFFFFFFFFu, n)) {
        board.SetImageSource(MakeSyntheticFingerSource(uint32_t(n), b->setup().family->dpi));
        return who + "image source: synthetic finger " + words[2] + "\n";
    }
    if (cmd == "source" && words.size() >= 2 && words[1] == "files") {
        const bool once = words.size() > 2 && words[2] == "--once";
        const std::vector<std::string> paths(words.begin() + (once ? 3 : 2), words.end());
        if (paths.empty()) return who + "usage: source files [--once] <file or folder>...\n";
        std::string reply;
        ShowFilesOn(*b, paths, once, reply);
        return reply;
    }
    if (cmd == "manifest" && words.size() == 1) return Manifest(*b);
    if (cmd == "unplug" && words.size() == 1) {
        b->Unplug();
        return who + "unplugged\n";
    }
    if (cmd == "plug" && words.size() == 1) {
        std::string why;
        if (!b->Plug(&why)) return who + "plug failed: " + why + "\n";
        return who + (b->listed() ? "plugged\n" : "plugged, not listed: " + why + "\n");
    }
    if (cmd == "fault" && words.size() == 2 && words[1] == "clear") {
        if (!b->serial()) b->usb().ClearFaults();
        board.ClearStreamFaults();
        return who + "faults cleared\n";
    }
    if (cmd == "fault" && words.size() == 2 && words[1] == "trailer") {
        board.ArmFault(StreamFault::BadTrailer);
        return who + "next image has a wrong trailer\n";
    }
    if (cmd == "fault" && words.size() == 2 && words[1] == "marker") {
        board.ArmFault(StreamFault::BadLastMarker);
        return who + "next image has a wrong last packet marker\n";
    }
    if (cmd == "fault" && words.size() == 2 && words[1] == "reset") {
        board.SpontaneousReset();
        return who + "chip reset\n";
    }
    if (cmd == "fault" && words.size() == 3 && words[1] == "truncate" && ParseNumber(words[2], 0xFFFF, n)) {
        board.ArmFault(StreamFault::Truncate, uint32_t(n));
        return who + "next block cut after " + words[2] + " bytes\n";
    }
    if (cmd == "fault" && words.size() == 3 && words[1] == "stall" && ParseNumber(words[2], 600000, n)) {
        board.ArmFault(StreamFault::Stall, uint32_t(n));
        return who + "next block " + words[2] + " ms late\n";
    }
    if (cmd == "fault" && words.size() == 3 && words[1] == "silent" && (words[2] == "on" || words[2] == "off")) {
        board.SetSilent(words[2] == "on");
        return who + (words[2] == "on" ? "the chip answers nothing, through power cycles\n" : "the chip answers\n");
    }
    if (cmd == "fault" && words.size() == 3 && words[1] == "garbage" && ParseNumber(words[2], 65536, n)) {
        board.QueueGarbage(std::size_t(n));
        return who + words[2] + " bytes of garbage queued\n";
    }
    uint64_t type = 0;
    if (cmd == "fault" && words.size() == 4 && words[1] == "swap" && ParseNumber(words[2], 0xFF, n) &&
        ParseNumber(words[3], 0xFF, type)) {
        board.SwapChip(uint8_t(n), uint8_t(type));
        return who + "chip swapped: id " + Hex(n) + ", type " + Hex(type) + "\n";
    }
    if (cmd == "material" && words.size() == 2 && (words[1] == "skin" || words[1] == "foil")) {
        board.SetMaterial(words[1] == "foil" ? Material::Foil : Material::Skin);
        return who + (words[1] == "foil" ? "finger behind a foil\n" : "bare finger\n");
    }
    if (cmd == "noise" && words.size() == 2 && ParseNumber(words[1], 255, n)) {
        board.SetNoise(double(n));
        return who + "noise " + words[1] + " grey levels\n";
    }
    if (cmd == "fault" && words.size() == 3 && words[1] == "status" && (words[2] == "on" || words[2] == "off")) {
        b->usb().SetFaultBit(words[2] == "on");
        return who + "hardware fault bit " + words[2] + "\n";
    }
    uint64_t err = 0;
    if (cmd == "fault" && words.size() == 3 && ParseNumber(words[1], 0xFFFFFFFFu, n) &&
        ParseNumber(words[2], 0xFFFFFFFFu, err)) {
        b->usb().FailCode(uint32_t(n), uint32_t(err));
        return who + "control code " + Hex(n) + (err ? " fails with error " + std::to_string(err) : " serves again") + "\n";
    }
    if (cmd == "trip" && words.size() == 2 && ParseNumber(words[1], 0xFF, n)) {
        board.SetTripPoint(uint8_t(n));
        return who + "detect trip point " + words[1] + "\n";
    }
    if (cmd == "stats" && words.size() == 1) {
        const BoardStats s = board.stats();
        std::ostringstream o;
        o << who << "power " << (board.powered() ? "on" : "off") << ", finger " << (board.fingerPresent() ? "on" : "off")
          << ", register sets " << s.registerBlocks << ", images " << s.imageFrames << ", histograms "
          << s.histogramFrames << ", triggers without finger " << s.triggersWithoutFinger << ", master resets "
          << s.masterResets << ", pairs " << s.pairsWritten << ", protocol errors " << s.protocolErrors
          << ", queued " << board.queued() << ", dropped " << s.droppedBytes << "\n";
        return o.str();
    }
    return "unknown command: " + std::string(line) + " (try help)\n";
}

}  // namespace emu
