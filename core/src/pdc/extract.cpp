// The extractor: a blob file back into bitmaps, template files and plain logs.
//
// Everything in a blob file is outside input. Item names must be plain file
// names, so nothing is written outside the destination's folders; lengths
// are bounded by the kind of item before anything is allocated; an image's
// dimensions are checked before its pixels are read.
#include <cstdio>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/etrace.h"
#include "core/krypto.h"
#include "core/pdc/pdc.h"
#include "pdc/pdc_files.h"
#include "plat/path.h"
#include "plat/text.h"
#include "vask/graybmp.h"

namespace {

// Larger than any text item a rotated log can give (each byte and a CR LF per NUL).
constexpr uint32_t kMaxTextOriginal = 4 * kQVTextLogLimit;
constexpr uint32_t kMaxTextStored = kMaxTextOriginal + kMaxTextOriginal / 16 + 64;
constexpr uint32_t kMaxSealedImage = kQVImageCompressBytes + 16;
constexpr uint32_t kMaxSealedTemplate = kQVMaxTemplateBytes + kQVMaxTemplateBytes / 4 + 64;

enum class Kind { Image, Template, Text, Unknown };

uint32_t getLE32(const uint8_t* at) {
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

struct Item {
    std::string name;
    uint32_t stored;
    uint32_t original;
    uint8_t pad;
    Kind kind;
};

Kind kindOf(const std::string& name) {
    if (name.size() < 5) return Kind::Unknown;
    const std::string tail = name.substr(name.size() - 3);
    if (tail == "bmp") return Kind::Image;
    if (tail == "tmp") return Kind::Template;
    if (tail == "txt") return Kind::Text;
    return Kind::Unknown;
}

bool withinBounds(const Item& item) {
    switch (item.kind) {
        case Kind::Image:
            return item.original == kQVImageItemSize && item.stored <= kMaxSealedImage && item.stored % 16 == 0 &&
                   item.pad < 16 && item.pad < item.stored;
        case Kind::Template:
            return item.original > 0 && item.original <= kQVMaxTemplateBytes && item.stored <= kMaxSealedTemplate &&
                   item.stored % 16 == 0 && item.pad < 16 && item.pad < item.stored;
        case Kind::Text: return item.original <= kMaxTextOriginal && item.stored <= kMaxTextStored && item.pad == 0;
        case Kind::Unknown: return item.stored <= kMaxTextStored;
    }
    return false;
}

bool writeFile(const std::string& path, const uint8_t* data, std::size_t length) {
    std::FILE* out = pdcfiles::open(path, "wb");
    if (!out) return false;
    const bool ok = std::fwrite(data, 1, length, out) == length;
    return std::fclose(out) == 0 && ok;
}

bool inflate(const uint8_t* stored, uint32_t length, std::vector<uint8_t>& out, uint32_t original) {
    out.assign(original ? original : 1, 0);
    uLongf produced = original;
    return uncompress(out.data(), &produced, stored, length) == Z_OK && produced == original;
}

// Reads every item header and checks it; traces what is wrong.
QVStatus scanItems(std::FILE* in, std::vector<Item>& items) {
    bool corrupted = false;
    bool anyOriginal = false;
    for (;;) {
        uint8_t header[kQVBlobHeaderBytes];
        const std::size_t got = std::fread(header, 1, sizeof header, in);
        if (got == 0) break;
        if (got < sizeof header) {
            corrupted = !items.empty();  // a short first header is an invalid file
            break;
        }
        Item item;
        item.name.assign(reinterpret_cast<const char*>(header), strnlen(reinterpret_cast<const char*>(header), 256));
        item.stored = getLE32(header + 256);
        item.original = getLE32(header + 272);
        item.pad = header[276];
        item.kind = kindOf(item.name);
        for (int i = 1; i < 4; ++i) corrupted = corrupted || getLE32(header + 256 + 4 * i) != item.stored;
        corrupted = corrupted || !withinBounds(item) || std::fseek(in, item.stored, SEEK_CUR) != 0;
        if (corrupted) break;
        anyOriginal = anyOriginal || item.original != 0;
        items.push_back(std::move(item));
    }
    if (!corrupted) {
        // A seek past the end succeeds; the file must really hold the last item.
        const long end = std::ftell(in);
        corrupted = std::fseek(in, 0, SEEK_END) != 0 || std::ftell(in) != end;
    }
    if (corrupted) {
        QVPDCTraceError("CQVOSPDC::QVExtractBlobFile(): Corrupted blob file!");
        return QV_FUNCTION_FAILED;
    }
    if (items.empty() || !anyOriginal) {
        QVPDCTraceError("CQVOSPDC::QVExtractBlobFile(): Invalid blob file!");
        return QV_FUNCTION_FAILED;
    }
    return QV_OK;
}

}  // namespace

QVStatus QVListBlobFile(const char* source, std::vector<QVBlobItemSummary>* items) {
    std::FILE* in = source ? pdcfiles::open(source, "rb") : nullptr;
    if (!in) return QV_FUNCTION_FAILED;
    std::vector<Item> found;
    const QVStatus status = scanItems(in, found);
    std::fclose(in);
    if (status != QV_OK) return status;
    if (items)
        for (const Item& item : found) items->push_back({item.name, item.stored, item.original});
    return QV_OK;
}

bool QVIsSafeBlobItemName(const char* name, std::size_t fieldBytes) {
    const std::size_t length = strnlen(name, fieldBytes);
    if (length == 0 || length >= fieldBytes) return false;
    const std::string_view text(name, length);
    if (text == "." || text == ".." || text.find("..") != std::string_view::npos) return false;
    // The writers make ASCII names only; any other byte would be changed on
    // the way to a file name of this system.
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

std::string QVPrintableBlobName(const std::string& name) {
    std::string out;
    for (const unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned{c});
        out += escaped;
    }
    return out;
}

QVStatus CQVOSPDC::QVExtractBlobFile(const char* source, const char* destination, std::vector<std::string>* problems) {
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s", "CQVOSPDC::QVExtractBlobFile(): Enter.");
    std::string base = destination ? destination : "";
    if (base.empty() || !pdcfiles::makeDirectories(base)) {
        QVPDCTraceError("CQVOSPDC::QVExtractBlobFile(): Destination dir is NOT accessable!");
        return QV_FUNCTION_FAILED;
    }
    while (base.size() > 1 && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    const char separator = base.find('\\') != std::string::npos ? '\\' : '/';
    const std::string logs = base + separator + "Logs" + separator;
    const std::string images = base + separator + "Images" + separator;
    const std::string templates = base + separator + "Templates" + separator;
    for (const std::string* folder : {&logs, &images, &templates})
        if (!pdcfiles::makeDirectories(*folder)) {
            QVPDCTraceError("CQVOSPDC::QVExtractBlobFile(): Failed to create Destination subdir!");
            return QV_FUNCTION_FAILED;
        }

    std::FILE* in = source ? pdcfiles::open(source, "rb") : nullptr;
    if (!in) {
        QVPDCTraceError("CQVOSPDC::QVExtractBlobFile(): Failed to open the source blob file!");
        return QV_FUNCTION_FAILED;
    }
    // First pass: every header must hold together before anything is written.
    std::vector<Item> items;
    if (scanItems(in, items) != QV_OK) {
        std::fclose(in);
        return QV_FUNCTION_FAILED;
    }

    // Second pass. One item's failure does not stop the others, but the
    // result says that something was not extracted.
    std::fseek(in, 0, SEEK_SET);
    int failures = 0;
    const auto failed = [&](const Item& item, const char* why) {
        ++failures;
        if (problems) problems->push_back(QVPrintableBlobName(item.name) + ": " + why);
    };
    std::vector<uint8_t> stored;
    std::vector<uint8_t> plain;
    for (const Item& item : items) {
        std::fseek(in, kQVBlobHeaderBytes, SEEK_CUR);
        stored.assign(item.stored ? item.stored : 1, 0);
        if (std::fread(stored.data(), 1, item.stored, in) != item.stored) {
            failed(item, "the file ends inside the item");
            break;
        }
        if (item.kind == Kind::Unknown || !QVIsSafeBlobItemName(item.name.c_str(), kQVBlobNameBytes)) {
            QVPDCTraceError(item.name.size() < 5 ? "CQVOSPDC::QVExtractBlobFile(): Corrupted blob file!"
                                                 : "CQVOSPDC::QVExtractBlobFile(): Unknown blob object type!");
            failed(item, item.kind == Kind::Unknown ? "not a log, an image nor a template"
                                                    : "its name would leave the destination folder");
            continue;
        }
        if (item.kind == Kind::Text) {
            if (!inflate(stored.data(), item.stored, plain, item.original)) {
                QVPDCTraceError("CQVOSPDC::QVExtractBlobFile(): Failed to uncompress the text file!");
                failed(item, "its compressed text is damaged");
            } else if (!writeFile(logs + item.name, plain.data(), item.original)) {
                QVPDCTraceError("CQVOSPDC::QVExtractBlobFile(): Failed to open the new text file!");
                failed(item, "it cannot be written in the Logs folder");
            }
            continue;
        }
        const bool image = item.kind == Kind::Image;
        if (!m_krypto || m_krypto->QVDecipher(stored.data(), static_cast<int32_t>(item.stored)) != QV_OK) {
            QVPDCTraceError(image ? "CQVOSPDC::QVExtractBlobFile(): Failed to unencrypt the image item!"
                                  : "CQVOSPDC::QVExtractBlobFile(): Failed to unencrypt the template!");
            failed(item, "it cannot be deciphered with this installation's key: "
                         "collected by another installation?");
            continue;
        }
        if (!inflate(stored.data(), item.stored - item.pad, plain, item.original)) {
            QVPDCTraceError(image ? "CQVOSPDC::QVExtractBlobFile(): Failed to uncompress the image item!"
                                  : "CQVOSPDC::QVExtractBlobFile(): Failed to uncompress the template!");
            failed(item, "it does not uncompress: damaged, or ciphered with another installation's key");
            continue;
        }
        if (!image) {
            if (!writeFile(templates + item.name, plain.data(), item.original))
                failed(item, "it cannot be written in the Templates folder");
            continue;
        }
        QVImageItem picture;
        std::memcpy(&picture, plain.data(), sizeof picture);
        plat::MappedPath mapped;
        if (picture.pixelOffset != kQVImagePixelOffset || picture.columns == 0 || picture.rows == 0 ||
            picture.columns > kQVImageMaxSide || picture.rows > kQVImageMaxSide ||
            !plat::mapPath(plat::toWide(images + item.name), mapped) ||
            WriteGrayBmp(mapped.native.c_str(), picture.pixels, picture.columns, picture.rows) != 0) {
            QVPDCTraceError("CQVOSPDC::QVExtractBlobFile(): Failed to uncompress the image item!");
            failed(item, "it is no image of a size this stack makes, or cannot be written in the Images folder");
        }
    }
    std::fclose(in);
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_INFO, "%s", "CQVOSPDC::QVExtractBlobFile(): Exit.");
    return failures ? QV_FUNCTION_FAILED : QV_OK;
}
