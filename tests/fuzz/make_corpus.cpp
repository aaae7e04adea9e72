// Writes the seed corpus of every fuzz target: a few small valid inputs made
// by the real writers, and a few invalid ones next to them.
// Usage: make_fuzz_corpus <corpus folder>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/database/database.h"
#include "core/imageitem/image_export.h"
#include "core/imageitem/image_item.h"
#include "core/krypto.h"
#include "core/ops/opsmgr.h"
#include "core/pdc/pdc.h"
#include "core/heap/qlheap.h"
#include "core/envelope/record_envelope.h"
#include "core/template/template_blob.h"
#include "device/chips/plessor_chip.h"
#include "device/link/frame_pack.h"
#include "device/transport/remote_wire.h"
#include "device/transport/sim_commio.h"
#include "devio_wire.h"
#include "compositetest/testkit.h"
#include "emu/fingergen.h"
#include "emu/stream_block_builder.h"
#include "fuzz_support.h"
#include "ofmatch/blobs.h"
#include "ofmatch/composite_blob.h"
#include "ofmatch/config.h"
#include "old_record_writer.h"
#include "plat/path.h"
#include "vask/vask.h"
#include "vask_test_images.h"

namespace {

using Bytes = std::vector<uint8_t>;
std::filesystem::path g_root;

void Write(const std::string& target, const std::string& name, uint8_t prefix, const Bytes& body, bool withPrefix = true) {
    const auto dir = g_root / target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    if (withPrefix) out.put(static_cast<char>(prefix));
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}
void Write(const std::string& target, const std::string& name, const Bytes& body) { Write(target, name, 0, body, false); }

void VaskSeeds() {
    FUZZ_CHECK(vask_init() == 0);
    FUZZ_CHECK(vask_set_template_kind(3) == 0);
    for (int32_t type : {VASK_SENSOR_96, VASK_SENSOR_128}) {
        vasktest::PrintSpec p;
        p.sensorType = type;
        p.noise = 20;
        p.seed = 5;
        p.coreX = vasktest::sideOf(type) / 2 + 3.3;
        const Bytes raw = vasktest::makePrint(p);
        Bytes full(VASK_FULL_TEMPLATE_SIZE);
        float q = 0, s = 0;
        FUZZ_CHECK(vask_create_template(raw.data(), full.data(), &q, &s, type) == 0);
        const std::string side = type == VASK_SENSOR_96 ? "96" : "128";
        Write("vask_template", "full_" + side, full);
        Bytes small(full.begin(), full.begin() + VASK_SMALL_TEMPLATE_SIZE);
        small[13] = 2;
        Write("vask_template", "small_" + side, small);
        if (type == VASK_SENSOR_128) {
            Write("vask_template", "bad_truncated", Bytes(full.begin(), full.end() - 1));
            Bytes origin = full;
            origin[61] = 200;
            Write("vask_template", "bad_origin", origin);
        }
    }
    vask_cleanup();
}

void OfmatchSeeds() {
    emu::FingerGenerator generator(42);
    Bytes pixels = generator.impression(3, 1, emu::SensorGeometry{128, 128, 250}).pixels;
    const MatcherImage image{128, 128, 0, 0, pixels.data()};
    SetMatcherConfig(1, 128, 128, 0, 0);
    Bytes features(static_cast<size_t>(ViewFeatureBlobSize()));
    FUZZ_CHECK(WriteViewFeatureBlob(&image, features.data(), features.size()) == 0);
    Bytes picture(static_cast<size_t>(ViewImageBlobSize()));
    FUZZ_CHECK(WriteViewImageBlob(&image, picture.data(), picture.size()) == 0);
    const size_t map = size_t(OrientationMapBlobSize());
    Write("ofmatch_blobs", "map", 0, Bytes(features.begin(), features.begin() + long(map)));
    Write("ofmatch_blobs", "features", 1, features);
    Write("ofmatch_blobs", "image", 2, picture);
    Write("ofmatch_blobs", "block", 3, Bytes(features.begin() + long(map), features.end()));
    Bytes six = features;
    six[map + 6] = 6;  // a landmark count past the five slots
    Write("ofmatch_blobs", "bad_count", 1, six);
    Write("ofmatch_blobs", "bad_short_image", 2, Bytes(picture.begin(), picture.end() - 1));
}

void CompositeSeeds() {
    struct Seed {
        const char* name;
        int16_t slots;
        int32_t mode;
        int16_t views;
        std::vector<compositetest::Link> links;
        bool blobsOnly;
    };
    const Seed seeds[] = {
        {"three_views", 4, 1, 3, {{0, 1}, {2, 1}, {0, 2}}, false},
        {"one_view", 1, 0, 1, {}, false},
        {"two_regions", 6, 0, 4, {{0, 1}, {2, 3}}, false},
    };
    for (const Seed& s : seeds) {
        CompositeTemplate t;
        compositetest::Build(&t, s.slots, s.mode, s.views, s.links, s.blobsOnly);
        Bytes out(kCompositeContainerSize);
        FUZZ_CHECK(WriteCompositeTemplate(&t, out.data(), out.size()) == 0);
        out.resize(CompositeTemplateSize(out.data(), out.size()));
        FreeCompositeTemplate(&t);
        Write("composite_blob", s.name, out);
        if (s.views == 3) {
            Write("composite_blob", "bad_truncated", Bytes(out.begin(), out.end() - 1));
            Bytes version = out;
            version[7] = 2;
            Write("composite_blob", "bad_version", version);
        }
    }
}

void HeapSeeds() {
    constexpr uint32_t kTotal = 2048, kRoot = 16;
    Bytes memory(kTotal);
    QLHeap heap;
    FUZZ_CHECK(heap.LMCreate(memory.data(), kTotal, kRoot) != 0);
    void* a = heap.LMAlloc(100);
    void* b = heap.LMAlloc(37);
    heap.LMAlloc(300);
    heap.LMFree(a);
    const uint32_t named = heap.LMPtrToOffset(b);
    std::memcpy(memory.data(), &named, 4);  // the root names a live block
    Write("qlheap", "heap", memory);
    Bytes longer = memory;
    const uint32_t huge = 1u << 20;
    std::memcpy(longer.data() + kRoot + 12 + 4, &huge, 4);  // claims more than it came in
    Write("qlheap", "bad_total", longer);
    Write("qlheap", "bad_cut", Bytes(memory.begin(), memory.begin() + 1000));
}

void ImageSeeds() {
    Bytes item(kQVImageItemSize, 0);
    const uint32_t offset = kQVImagePixelOffset;
    const uint16_t side = 96, dpi = 500;
    std::memcpy(item.data(), &offset, 4);
    std::memcpy(item.data() + 4, &side, 2);
    std::memcpy(item.data() + 6, &side, 2);
    std::memcpy(item.data() + 10, &dpi, 2);
    for (size_t i = 0; i < size_t(side) * side; ++i) item[offset + i] = uint8_t(i * 13 + i / 96);
    Write("image_import", "raw", 0, item);

    const std::array<uint8_t, 32> key = {7, 1, 4, 9, 2, 8, 5, 3, 6, 0, 11, 13, 17, 19, 23, 29,
                                         31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97, 101};
    CQVImportExportImageItem porter(nullptr);
    Bytes out(kQVImageExportSize);
    QVClearOverrideKey();
    FUZZ_CHECK(porter.QVExportImageItem(out.data(), item.data(), false, 0, nullptr) == QV_OK);
    Write("image_import", "plain", 0, out);
    Write("image_import", "bad_cipher_mode", 1, out);
    Bytes flipped = out;
    flipped[4000] ^= 1;
    Write("image_import", "bad_crc", 0, flipped);
    Bytes marked = item;
    FUZZ_CHECK(porter.QVExportImageItem(out.data(), marked.data(), true, 0, nullptr) == QV_OK);
    Write("image_import", "plain_marked", 2, out);
    FUZZ_CHECK(QVSetOverrideKey(key.data()) == QV_OK);
    FUZZ_CHECK(porter.QVExportImageItem(out.data(), item.data(), false, 0, nullptr) == QV_OK);
    Write("image_import", "enciphered", 1, out);
    QVClearOverrideKey();
}

void DevioSeeds() {
    using namespace plat::devio;
    constexpr uint32_t kBuffered = 0x222088, kInDirect = 0x222091, kNeither = 0x222093;
    const uint8_t in[6] = {1, 2, 3, 4, 5, 6};
    Write("devio_wire", "request_buffered", 0, EncodeRequest(9, kBuffered, in, {}, 4));
    Write("devio_wire", "request_in_direct", 0, EncodeRequest(10, kInDirect, in, in, 0));
    Write("devio_wire", "request_neither", 0, EncodeRequest(11, kNeither, in, {}, 4));
    Bytes bad = EncodeRequest(12, kBuffered, in, {}, 4);
    bad.pop_back();
    Write("devio_wire", "bad_request_length", 0, bad);

    auto reply = [](uint32_t seq, uint32_t code, uint32_t cap, uint32_t error, uint32_t n) {
        Bytes r(12);
        std::memcpy(r.data(), &seq, 4);
        std::memcpy(r.data() + 4, &code, 4);
        std::memcpy(r.data() + 8, &cap, 4);
        const ReplyHeader h{kReplyMagic, seq, error, n};
        const auto* p = reinterpret_cast<const uint8_t*>(&h);
        r.insert(r.end(), p, p + sizeof h);
        r.resize(r.size() + n, 0x42);
        return r;
    };
    Write("devio_wire", "reply_good", 1, reply(9, kBuffered, 4, 0, 4));
    Write("devio_wire", "reply_error", 1, reply(9, kBuffered, 4, 31, 0));
    Write("devio_wire", "bad_reply_over_capacity", 1, reply(9, kBuffered, 3, 0, 4));
}

void FrameSeeds() {
    using namespace qvlink;
    const QVChipDescription& plessor = QVPlessorDescription();
    const QVFrameLayout layouts[] = {{plessor.imageSide, plessor.imageSide, plessor.packetRows, plessor.pixelBits, false},
                                     {128, 128, 16, 4, true},
                                     {64, 64, 8, 4, true}};
    const uint8_t registers[64] = {};
    for (uint8_t pick = 0; pick < 3; ++pick) {
        const QVFrameLayout& l = layouts[pick];
        Bytes codes(size_t(l.rows) * l.columns);
        for (size_t i = 0; i < codes.size(); ++i) codes[i] = uint8_t((i * 31 + i / l.columns * 7) & l.codeMask());
        FrameAuthFold fold;
        if (pick == 0)
            fold.SeedModeZero(0x5EED1234);
        else
            fold.SeedModeOne(FrameAuthRegisterWord(registers), 0x5EED1234);
        Bytes block;
        FUZZ_CHECK(PackImagePackets(codes, l, fold, block));
        AppendFrameTrailer(fold, block);
        const std::string n = std::to_string(pick);
        Write("frame_unpack", "frame_" + n, pick, block);
        Write("frame_unpack", "frame_simulator_" + n, uint8_t(pick | 4), block);
        Write("frame_unpack", "bad_short_" + n, pick, Bytes(block.begin(), block.begin() + long(l.packetsEnd() - 1)));
        Write("frame_unpack", "codes_" + n, uint8_t(pick | 16), Bytes(codes.begin(), codes.begin() + 61));
    }
}

void EnvelopeSeeds() {
    CQVTemplateBlob blob;
    blob.QVAllocate(3 + 348, 2);
    const Bytes small(348, 0x21), odd = {1, 2, 3};
    FUZZ_CHECK(blob.QVAppendItem(3, 0, odd.data()) == QV_OK);
    FUZZ_CHECK(blob.QVAppendItem(348, 256, small.data()) == QV_OK);
    const Bytes container(blob.QVGetBuffer(), blob.QVGetBuffer() + blob.QVGetUsedLength());
    Write("envelope", "container", container);
    Write("envelope", "bad_container_cut", Bytes(container.begin(), container.begin() + 12));

    CQVRecordEnvelope envelope(nullptr);
    Bytes sealed(CQVRecordEnvelope::QVGetWrappedSize(uint32_t(container.size())));
    uint32_t written = 0;
    FUZZ_CHECK(envelope.QVSeal(container.data(), uint32_t(container.size()), sealed.data(), uint32_t(sealed.size()),
                               &written) == QV_OK);
    Write("envelope", "envelope", sealed);
    Bytes tampered = sealed;
    tampered[40] ^= 1;
    Write("envelope", "bad_tampered", tampered);
    FUZZ_CHECK(envelope.QVSeal(odd.data(), 0, sealed.data(), uint32_t(sealed.size()), &written) == QV_OK);
    Write("envelope", "envelope_empty", Bytes(sealed.begin(), sealed.begin() + written));

    Write("envelope", "old_small", oldrecord::Make(oldrecord::kSmall, Bytes(348, 0x35)));
    Write("envelope", "old_full", oldrecord::Make(oldrecord::kFull, Bytes(2352, 0x53)));
}

// Byte 0 picks the import: bit 0 overwrite, bit 1 the enrolled finger.
void DatabaseImportSeeds() {
    const Bytes full(2352, 0x61), small(348, 0x16), match(60, 0x33);
    CQVRecordEnvelope envelope(nullptr);
    auto seal = [&](const std::vector<std::pair<uint16_t, const Bytes*>>& items) {
        uint32_t data = 0;
        for (const auto& item : items) data += uint32_t(item.second->size());
        CQVTemplateBlob blob;
        blob.QVAllocate(data, uint32_t(items.size()));
        for (const auto& [type, bytes] : items)
            FUZZ_CHECK(blob.QVAppendItem(uint32_t(bytes->size()), type, bytes->data()) == QV_OK);
        Bytes sealed(CQVRecordEnvelope::QVGetWrappedSize(blob.QVGetUsedLength()));
        uint32_t written = 0;
        FUZZ_CHECK(envelope.QVSeal(blob.QVGetBuffer(), blob.QVGetUsedLength(), sealed.data(), uint32_t(sealed.size()),
                                   &written) == QV_OK);
        return sealed;
    };
    const Bytes both = seal({{257, &full}, {256, &small}});
    Write("db_import", "new_finger", 0, both);
    Write("db_import", "enrolled_finger", 2, both);
    Write("db_import", "overwrite", 3, both);
    Write("db_import", "old_small", 0, oldrecord::Make(oldrecord::kSmall, small));
    Write("db_import", "bad_match_template", 1, seal({{257, &full}, {0, &match}}));
    Write("db_import", "bad_two_of_a_type", 1, seal({{256, &small}, {256, &small}}));
    Write("db_import", "bad_small_length", 0, seal({{256, &match}}));
    Bytes tampered = both;
    tampered[100] ^= 4;
    Write("db_import", "bad_tampered", 3, tampered);
}

// Database files made by the real writer, as they stand and as plain images
// (which the target seals itself), and a few damaged ones.
void DatabaseFileSeeds() {
    const std::string native = plat::driveRoot() + "/c/Seeds/Fingers.qvd";
    const auto saved = [&](uint32_t users) {
        std::filesystem::remove_all(plat::driveRoot() + "/c/Seeds");
        std::filesystem::create_directories(plat::driveRoot() + "/c/Seeds");
        CQVDatabase db;
        FUZZ_CHECK(db.QVOpen(u"C:\\Seeds\\Fingers.qvd", QV_DB_ACCESS_SHARED, 0, nullptr, 0) == QV_OK);
        const Bytes small(348, 0x16), full(2352, 0x61), blob = {1, 2, 3};
        for (uint32_t i = 0; i < users; ++i) {
            const char16_t user[] = {u'u', char16_t(u'a' + i), 0};
            FUZZ_CHECK(db.QVStoreTemplate(user, uint16_t(i), 256, small.data(), uint32_t(small.size()), true) == QV_OK);
            FUZZ_CHECK(db.QVStoreTemplate(user, uint16_t(i), 257, full.data(), uint32_t(full.size()), true) == QV_OK);
            FUZZ_CHECK(db.QVSetBlobData(user, blob.data(), uint32_t(blob.size())) == QV_OK);
        }
        std::ifstream in(native, std::ios::binary);
        return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    const auto plain = [](Bytes file) {
        CQVKrypto krypto;
        uint32_t keyId;
        std::memcpy(&keyId, file.data() + 12, 4);
        FUZZ_CHECK(krypto.QVSetKey(&keyId) == QV_OK);
        FUZZ_CHECK(krypto.QVDecipher(file.data() + 144, int32_t(file.size() - 144)) == QV_OK);
        return file;
    };
    const Bytes empty = saved(0), populated = saved(3);
    Write("db_file", "empty", 0, plain(empty));
    Write("db_file", "populated", 0, plain(populated));
    Write("db_file", "populated_file", 1, populated);
    Bytes version = populated;
    version[4] = 0x02;
    version[5] = 0x01;
    Write("db_file", "bad_version", 1, version);
    Bytes used = plain(populated);
    used[28] += 16;
    Write("db_file", "bad_used_length", 0, used);
    std::filesystem::remove_all(plat::driveRoot() + "/c/Seeds");
}

// Every block kind whole, one with a bad marker, and a register set behind
// other bytes for the search.
void StreamBlockSeeds() {
    for (uint16_t kind = 2; kind <= 23; ++kind)
        Write("stream_blocks", "kind_" + std::to_string(kind), 0, emu::BuildStreamBlock(kind));
    Write("stream_blocks", "bad_marker_8", 0, emu::BuildStreamBlock(8, {}, emu::BlockFault::BadPacketMarker));
    Bytes behind(100, 0x55);
    const Bytes set = emu::BuildStreamBlock(17);
    behind.insert(behind.end(), set.begin(), set.end());
    behind.insert(behind.end(), 30, 0x80);
    Write("stream_blocks", "set_behind_data", 1, behind);
}

// A combined file made by the real writer (an image, a template and a log),
// and damaged copies of it.
void BlobSeeds() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "norvik-blob-seeds";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    CQVKrypto krypto;
    uint32_t keyId = kQVOpsManagerKeyId;
    krypto.QVSetKey(&keyId);
    CQVOSPDC pdc(&krypto);
    QVPDCParams params{};
    params.level = QV_PDC_ALL;
    std::snprintf(params.directory, sizeof params.directory, "%s/", dir.c_str());
    pdc.QVSetPDCParams(params);
    QVImageItem item{};
    item.pixelOffset = kQVImagePixelOffset;
    item.columns = item.rows = 8;
    for (int i = 0; i < 64; ++i) item.pixels[i] = static_cast<uint8_t>(i * 4);
    pdc.QVAddImageItemToBlobFile(item, "260101190000_001.bmp", true);
    const Bytes tmpl(40, 7);
    pdc.QVAddTemplateDataToBlobFile("260101190000.tmp", tmpl.data(), uint32_t(tmpl.size()));
    pdc.QVGetTID(true);
    pdc.QVLogMatch(0, 1, true, "seed", 1, 70, 60, {});
    pdc.QVCreateFullBlobFile(dir.c_str());
    std::ifstream in(dir / "QVPDC.qvb", std::ios::binary);
    const Bytes combined{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Write("blob_file", "combined", combined);
    Bytes lengths = combined;
    lengths[260] ^= 1;
    Write("blob_file", "length_copies_differ", lengths);
    Bytes traversal = combined;
    std::memcpy(traversal.data(), "../../x.bmp", 12);
    Write("blob_file", "traversal_name", traversal);
    Write("blob_file", "short_header", Bytes(combined.begin(), combined.begin() + 100));
    std::filesystem::remove_all(dir);
}

}  // namespace

// Captures of the simulator transport: byte 0 picks the kind (1 image).
void SimCaptureSeeds() {
    Bytes histogram(QV_SIM_HISTOGRAM_CAPTURE_BYTES);
    histogram[0] = 0xDE;
    for (size_t i = 1; i < histogram.size(); ++i) histogram[i] = uint8_t(i * 9 & 0x7F);
    Bytes image(QV_SIM_IMAGE_CAPTURE_BYTES);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 & 0x77);
    for (size_t p = 0; p < 6; ++p) image[p * 769] = uint8_t(0xE0 + p);
    FUZZ_CHECK(QVIsSimCapture(QV_SIM_HISTOGRAM_CAPTURE, histogram.data(), histogram.size()));
    FUZZ_CHECK(QVIsSimCapture(QV_SIM_IMAGE_CAPTURE, image.data(), image.size()));
    Write("sim_capture", "histogram", 0, histogram);
    Write("sim_capture", "image", 1, image);
    Write("sim_capture", "bad_histogram_short", 0, Bytes(histogram.begin(), histogram.end() - 1));
    Bytes longImage = image;
    longImage.push_back(0xDF);
    Write("sim_capture", "bad_image_long", 1, longImage);
    Bytes badMarker = image;
    badMarker[2 * 769] = 0xE5;
    Write("sim_capture", "bad_image_marker", 1, badMarker);
    Write("sim_capture", "bad_empty", 1, Bytes{});
}

// Image files for the emulated board: 8-bit PGM and BMP, with rows of
// padding, a top-down BMP, and a few refused ones.
void GreyImageSeeds() {
    auto le = [](Bytes& b, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    const uint32_t w = 7, h = 5, stride = 8;
    Bytes pgm{'P', '5', '\n', '7', ' ', '5', ' ', '#', ' ', 'x', '\n', '2', '5', '5', '\n'};
    for (uint32_t i = 0; i < w * h; ++i) pgm.push_back(uint8_t(i * 7));
    Write("grey_image_file", "pgm", pgm);
    Write("grey_image_file", "pgm_16bit", Bytes{'P', '5', ' ', '2', ' ', '1', ' ', '6', '5', '5', '3', '5', ' ', 1, 2, 3, 4});
    Write("grey_image_file", "pgm_too_wide", Bytes{'P', '5', ' ', '9', '9', '9', '9', ' ', '1', ' ', '2', '5', '5', ' ', 0});
    for (bool topDown : {false, true}) {
        Bytes bmp{'B', 'M'};
        le(bmp, 54 + 4 * 16 + stride * h, 4);
        le(bmp, 0, 4);
        le(bmp, 54 + 4 * 16, 4);
        le(bmp, 40, 4);
        le(bmp, w, 4);
        le(bmp, topDown ? uint32_t(-int32_t(h)) : h, 4);
        le(bmp, 1, 2);
        le(bmp, 8, 2);
        le(bmp, 0, 4);
        le(bmp, stride * h, 4);
        le(bmp, 9843, 4);
        le(bmp, 9843, 4);
        le(bmp, 16, 4);
        le(bmp, 0, 4);
        for (uint32_t i = 0; i < 16; ++i) le(bmp, (i * 17) * 0x010101u, 4);
        for (uint32_t i = 0; i < stride * h; ++i) bmp.push_back(uint8_t(i % 16));
        Write("grey_image_file", topDown ? "bmp_top_down" : "bmp", bmp);
        if (topDown) continue;
        Bytes colour = bmp;
        colour[54 + 2] = 0x40;
        Write("grey_image_file", "bmp_colour_palette", colour);
        Write("grey_image_file", "bmp_cut_short", Bytes(bmp.begin(), bmp.end() - stride));
    }
}

void RemoteHeaderSeeds() {
    const auto message = [](uint32_t type, uint32_t status, const Bytes& data) {
        Bytes out(kQVRemoteMaxMessageBytes);
        out.resize(QVEncodeRemoteMsg(type, status, data, out));
        return out;
    };
    Bytes session = message(1, 0, {});
    for (const Bytes& next : {message(5, 0, {}), message(6, 0, Bytes(91, 0x5A)), message(2, 0, {})})
        session.insert(session.end(), next.begin(), next.end());
    Write("remote_header", "session_whole", 0, session);
    Write("remote_header", "session_bytewise", 1, session);
    Write("remote_header", "largest_data", 7, message(6, 0, Bytes(kQVRemoteMaxDataBytes, 3)));
    Write("remote_header", "failed_with_data", 3, message(5, 9, {1, 2, 3}));
    Bytes badType = message(6, 0, {1, 2});
    badType[4] = 7;
    Write("remote_header", "bad_second_type", 5, badType);
    Bytes badLength = message(6, 0, {1, 2});
    badLength[16] = 3;
    Write("remote_header", "bad_second_length", 5, badLength);
    Bytes oversize = message(6, 0, {});
    for (std::size_t at : {12u, 16u}) {
        oversize[at] = 0x01;  // 16385, one past the limit
        oversize[at + 1] = 0x40;
    }
    oversize.resize(oversize.size() + 64, 0xAB);
    Write("remote_header", "bad_oversize_length", 0, oversize);
    const Bytes open = message(1, 0, {});
    Write("remote_header", "half_header", 2, Bytes(open.begin(), open.begin() + 10));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    g_root = argv[1];
    VaskSeeds();
    OfmatchSeeds();
    CompositeSeeds();
    HeapSeeds();
    ImageSeeds();
    DevioSeeds();
    FrameSeeds();
    EnvelopeSeeds();
    DatabaseImportSeeds();
    DatabaseFileSeeds();
    StreamBlockSeeds();
    SimCaptureSeeds();
    BlobSeeds();
    GreyImageSeeds();
    RemoteHeaderSeeds();
    return 0;
}

