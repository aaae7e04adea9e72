#include "emu/board_host.h"

#include <charconv>
#include <sstream>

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

std::string Hex(uint64_t v) {
    std::ostringstream o;
    o << "0x" << std::hex << v;
    return o.str();
}

}  // namespace

std::optional<BoardSetup> ParseBoardSetup(std::string_view text, std::string* why) {
    auto fail = [&](std::string msg) -> std::optional<BoardSetup> {
        if (why) *why = std::move(msg);
        return std::nullopt;
    };
    auto parts = Split(text, ':');
    if (parts.size() < 3 || parts.size() > 4) return fail("expected usb:<device>:<family>[:key=value,...]");
    BoardSetup setup;
    setup.transport = parts[0];
    setup.device = parts[1];
    if (setup.transport != "usb") return fail("unknown transport '" + setup.transport + "'");
    if (plat::DeviceEndpointName(u"\\\\.\\" + plat::toWide(setup.device)).empty())
        return fail("'" + setup.device + "' is not a device name");
    setup.family = FindFamily(parts[2]);
    if (!setup.family) return fail("unknown chip family '" + parts[2] + "'");
    if (parts.size() == 4) {
        for (const std::string& setting : Split(parts[3], ',')) {
            auto kv = Split(setting, '=');
            uint64_t v = 0;
            if (kv.size() != 2) return fail("setting '" + setting + "' is not key=value");
            const std::string& k = kv[0];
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
            else return fail("unknown setting '" + k + "'");
        }
    }
    return setup;
}

PublishedBoard::PublishedBoard(BoardSetup setup, Publishing publishing)
    : setup_(std::move(setup)), publishing_(publishing),
      board_(std::make_shared<Board>(*setup_.family, setup_.options)),
      usb_(std::make_shared<UsbBoard>(board_, setup_.identity)),
      entries_(setup_.service, setup_.device, setup_.identity.vendorId, setup_.identity.productId) {
    // A published board shows a real-looking finger; the bare board keeps its
    // cheap ridge pattern for the tests of the board itself.
    board_->SetImageSource(MakeSyntheticFingerSource(1, setup_.family->dpi));
}

PublishedBoard::~PublishedBoard() { Unplug(); }

std::u16string PublishedBoard::deviceName() const { return u"\\\\.\\" + plat::toWide(setup_.device); }

bool PublishedBoard::Plug(std::string* why) {
    if (plugged()) return true;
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
    const bool wasPlugged = plugged();
    entries_.Remove();
    // No handler call runs once the endpoint is gone, so the power loss
    // cannot race a read.
    inProcess_.reset();
    server_.reset();
    if (wasPlugged) usb_->Unplugged();
}

bool PublishedBoard::plugged() const { return inProcess_ || server_; }

bool Emulator::AddBoard(std::string_view text, std::string* why) {
    auto setup = ParseBoardSetup(text, why);
    if (!setup) return false;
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

std::string Emulator::Execute(std::string_view line) {
    auto words = Words(line);
    if (words.empty()) return {};
    const std::string cmd = words[0];
    if (cmd == "quit" || cmd == "exit") {
        quit_ = true;
        return "quitting\n";
    }
    if (cmd == "help")
        return "finger on [hold <frames>] | finger off | source finger|ridge <finger-id> | unplug | plug |\n"
               "fault <code> <error> | fault status on|off | fault clear | trip <level> | stats | boards |\n"
               "quit; end a command with @<index> or @<device> to pick a board\n";
    if (cmd == "boards") {
        std::string out;
        for (std::size_t i = 0; i < boards_.size(); ++i) {
            const auto& b = *boards_[i];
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

    if (cmd == "finger" && words.size() >= 2 && words[1] == "on") {
        uint32_t hold = 0;
        if (words.size() == 4 && words[2] == "hold" && ParseNumber(words[3], 0xFFFFFFFFu, n)) hold = uint32_t(n);
        else if (words.size() != 2) return who + "usage: finger on [hold <frames>]\n";
        board.PlaceFinger(hold);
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
        b->usb().ClearFaults();
        return who + "faults cleared\n";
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
