#include "pdc/pdc_files.h"

#include <sys/stat.h>

#include "core/etrace.h"
#include "core/files/osfile.h"
#include "plat/file.h"
#include "plat/text.h"

namespace pdcfiles {

// What data collection writes names users, fingers, scores and decisions:
// a file it writes is for this account alone, whatever the umask.
std::FILE* open(const std::string& path, const char* mode) {
    // What data collection writes names users, fingers and scores: it is
    // this account's alone, also where an older version made it readable.
    std::FILE* file = plat::openFile(plat::toWide(path), mode, 0600);
    if (file && mode && (mode[0] == 'w' || mode[0] == 'a')) ::fchmod(::fileno(file), 0600);
    return file;
}

bool exists(const std::string& path) { return plat::pathExists(plat::toWide(path)); }

bool remove(const std::string& path) { return plat::deleteFile(plat::toWide(path)); }

bool rename(const std::string& from, const std::string& to) {
    return plat::moveFile(plat::toWide(from), plat::toWide(to), true);
}

bool size(const std::string& path, uint64_t& bytes) { return plat::fileSize(plat::toWide(path), bytes); }

std::string withSeparator(std::string directory) {
    if (!directory.empty() && directory.back() != '\\' && directory.back() != '/')
        directory += directory.find('/') != std::string::npos ? '/' : '\\';
    return directory;
}

bool makeDirectories(const std::string& path) {
    CQVOSFile file;
    return file.QVCreateDirectoryPath(plat::toWide(path).c_str()) == 1;
}

}  // namespace pdcfiles

void QVPDCTraceError(const char* text) {
    QVETraceFormat(QV_TRACE_OPS_MGR, QV_TRACE_CRITICAL, "%s", text);
}
