// Path work of the file object: directory paths, splitting and joining, and
// the root whose drive type is asked for.
#include <algorithm>
#include <string>
#include <string_view>

#include "core/files/osfile.h"
#include "plat/file.h"
#include "plat/text.h"

namespace {

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool hasDrive(std::u16string_view p) { return p.size() >= 2 && p[1] == u':'; }

bool isUnc(std::u16string_view p) { return p.size() >= 2 && isSeparator(p[0]) && isSeparator(p[1]); }

// Index just past the separator that ends the component starting at `from`,
// or npos when no separator follows.
std::size_t pastComponent(std::u16string_view p, std::size_t from) {
    for (std::size_t i = from; i < p.size(); ++i) {
        if (isSeparator(p[i])) return i + 1;
    }
    return std::u16string_view::npos;
}

// Where the first directory that may need creating begins: past the server
// and share of a UNC path, past a drive and its separator, past the root of
// an absolute path; a relative path starts at its first component.
std::size_t firstCreatable(std::u16string_view p) {
    if (isUnc(p)) {
        std::size_t afterServer = pastComponent(p, 2);
        if (afterServer == std::u16string_view::npos) return p.size();
        std::size_t afterShare = pastComponent(p, afterServer);
        return afterShare == std::u16string_view::npos ? p.size() : afterShare;
    }
    std::size_t i = hasDrive(p) ? 2 : 0;
    while (i < p.size() && isSeparator(p[i])) ++i;
    return i;
}

bool ensureDirectory(std::u16string_view prefix) {
    if (plat::isDirectory(prefix)) return true;
    // Another process may create it between the check and ours.
    return plat::makeDirectory(prefix) || plat::isDirectory(prefix);
}

void putPart(char16_t* out, std::u16string_view part) {
    if (!out) return;
    std::copy(part.begin(), part.end(), out);
    out[part.size()] = u'\0';
}

}  // namespace

int32_t CQVOSFile::QVCreateDirectoryPath(const char16_t* path) {
    if (!path) return 0;
    std::size_t n = plat::wideLength(path, QV_MAX_PATH);
    if (n == 0 || n >= QV_MAX_PATH) return 0;
    std::u16string p(path, n);
    if (!isSeparator(p.back())) p += u'/';
    for (std::size_t i = firstCreatable(p); i < p.size(); ++i) {
        if (!isSeparator(p[i]) || isSeparator(p[i - 1])) continue;
        if (!ensureDirectory(std::u16string_view(p).substr(0, i))) return 0;
    }
    return 1;
}

int32_t CQVOSFile::QVCreateDirectoryPath(const char* path) {
    if (!path) return 0;
    char16_t wide[QV_MAX_PATH];
    if (plat::narrowToWide(wide, QV_MAX_PATH, path).truncated) return 0;
    return QVCreateDirectoryPath(wide);
}

int32_t CQVOSFile::QVSplitPath(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* name,
                               char16_t* ext) {
    putPart(drive, {});
    putPart(dir, {});
    putPart(name, {});
    putPart(ext, {});
    if (!path) return 0;
    std::size_t n = plat::wideLength(path, QV_MAX_PATH);
    if (n >= QV_MAX_PATH) return 0;
    std::u16string_view rest(path, n);

    std::u16string_view d = hasDrive(rest) ? rest.substr(0, 2) : std::u16string_view();
    rest.remove_prefix(d.size());
    std::size_t lastSep = rest.find_last_of(u"\\/");
    std::u16string_view directory = lastSep == std::u16string_view::npos ? std::u16string_view()
                                                                          : rest.substr(0, lastSep + 1);
    rest.remove_prefix(directory.size());
    std::size_t dot = rest.rfind(u'.');
    std::u16string_view base = dot == std::u16string_view::npos ? rest : rest.substr(0, dot);
    std::u16string_view extension = rest.substr(base.size());

    if (directory.size() >= QV_MAX_DIR || base.size() >= QV_MAX_FNAME || extension.size() >= QV_MAX_EXT) return 0;
    putPart(drive, d);
    putPart(dir, directory);
    putPart(name, base);
    putPart(ext, extension);
    return 1;
}

int32_t CQVOSFile::QVMakePath(char16_t* out, const char16_t* drive, const char16_t* dir, const char16_t* name,
                              const char16_t* ext) {
    if (!out) return 0;
    std::u16string p;
    if (drive && *drive) {
        p += drive[0];
        p += u':';
    }
    if (dir && *dir) {
        p += dir;
        if (!isSeparator(p.back())) p += u'\\';
    }
    if (name) p += name;
    if (ext && *ext) {
        if (ext[0] != u'.') p += u'.';
        p += ext;
    }
    if (p.size() >= QV_MAX_PATH) {
        out[0] = u'\0';
        return 0;
    }
    putPart(out, p);
    return 1;
}

uint32_t CQVOSFile::QVGetDriveType(const char16_t* path) {
    if (!path) return QV_DRIVE_UNKNOWN;
    std::u16string_view p(path, plat::wideLength(path, QV_MAX_PATH));
    std::u16string root;
    if (isUnc(p)) {
        std::size_t afterServer = pastComponent(p, 2);
        if (afterServer == std::u16string_view::npos || afterServer == 3) return QV_DRIVE_UNKNOWN;
        std::size_t afterShare = pastComponent(p, afterServer);
        if (afterShare == std::u16string_view::npos || afterShare == afterServer + 1) return QV_DRIVE_UNKNOWN;
        root = p.substr(0, afterShare);
    } else {
        if (hasDrive(p)) root = p.substr(0, 2);
        root += u'\\';
    }
    return static_cast<uint32_t>(plat::driveType(root));
}
