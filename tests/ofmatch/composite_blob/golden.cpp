#include "golden.h"

#include <cstring>
#include <random>

namespace golden {

namespace {

struct Appender {
    std::vector<uint8_t>& out;
    void U8(uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        U8(v >> 8);
        U8(v);
    }
    void U32(uint32_t v) {
        U16(v >> 16);
        U16(v);
    }
    void Bytes(const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }
    // Little-endian fields of the landmark block, which is stored as it is.
    void Le16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void Le32(uint32_t v) {
        Le16(v);
        Le16(v >> 16);
    }
};

std::vector<uint8_t> Id(const char* text) {
    std::vector<uint8_t> id(17, 0);
    std::memcpy(id.data(), text, std::min<size_t>(std::strlen(text), 17));
    return id;
}

}  // namespace

Blob Build() {
    Blob g;
    std::mt19937 rng(1);
    g.rawMap.resize(1024);
    for (auto& b : g.rawMap) b = static_cast<uint8_t>(rng());
    for (int i = 0; i < 62; ++i) g.patch.push_back(static_cast<uint8_t>(i == 61 ? 26 : (i * 37) % 243));

    Appender a{g.bytes};
    a.U32(0);  // length, patched below
    a.U32(3);
    a.U16(1);     // table mode
    a.U16(1366);  // view blob size
    a.U16(2);     // view slots
    for (uint32_t slots : {2u, 1u, 2u, 1u}) {
        a.U16(slots);
        a.U16(slots);
    }
    g.vertex0 = g.bytes.size();
    for (int v = 0; v < 2; ++v) {
        a.U8(1);
        a.U8(0x00);  // first and last edge 0
    }
    g.edge0 = g.bytes.size();
    a.U8(1);
    a.U8(0x01);  // views 0 and 1
    a.U8(0xFF);  // no next edges

    g.view0 = g.bytes.size();
    a.U8(1);
    a.U8(0);
    a.Bytes(Id("enrol-0"));
    a.U16(512);  // all-zero map: one zero nibble per block
    a.U16(10);
    a.U8(32);
    a.U8(32);
    a.Bytes(std::vector<uint8_t>(512, 0));
    a.Le32(10);
    a.Le16(20);
    a.Le16(0);
    a.Le16(5);

    g.view1 = g.bytes.size();
    a.U8(1);
    a.U8(0);
    a.Bytes(Id("ABCDEFGHIJKLMNOPQ"));
    a.U16(1024);  // raw
    a.U16(76);
    a.U8(32);
    a.U8(32);
    a.Bytes(g.rawMap);
    a.Le32(76);
    a.Le16(20);
    a.Le16(1);
    a.Le16(5);
    a.U8(60);
    a.U8(64);
    a.U8(25);
    a.U8(80);
    a.Bytes(g.patch);

    g.pair0 = g.bytes.size();
    a.U8(1);
    a.U16(0xFFF4);  // rotation -12
    a.U16(0xFFD8);  // dx -40
    a.U16(24);
    a.U8(3);
    a.U8(0xF3);     // x tolerance none, y 3
    a.U16(0xFF9C);  // score -100, low 16 bits
    a.U16(300);
    a.U16(280);
    a.U16(120);
    a.U8(0x01);

    const auto total = static_cast<uint32_t>(g.bytes.size());
    for (int i = 0; i < 4; ++i) g.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (24 - 8 * i));
    return g;
}

}  // namespace golden
