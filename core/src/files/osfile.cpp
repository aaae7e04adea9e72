#include "core/files/osfile.h"

#include <algorithm>

#include "plat/file.h"
#include "plat/text.h"

CQVOSFile::CQVOSFile() { m_szPath[0] = u'\0'; }

CQVOSFile::~CQVOSFile() { QVClose(); }

int32_t CQVOSFile::QVOpen(const char16_t* path, int32_t write) {
    if (m_pFile) QVClose();
    m_szPath[0] = u'\0';
    if (!path) return 0;
    std::size_t n = plat::wideLength(path, QV_MAX_PATH);
    if (n >= QV_MAX_PATH) return 0;
    m_pFile = plat::openFile(std::u16string_view(path, n), write ? "wb" : "rb");
    if (!m_pFile) return 0;
    std::copy_n(path, n, m_szPath);
    m_szPath[n] = u'\0';
    return 1;
}

int32_t CQVOSFile::QVClose() {
    if (!m_pFile) return 0;
    bool ok = std::fclose(m_pFile) == 0;
    m_pFile = nullptr;
    m_szPath[0] = u'\0';
    return ok ? 1 : 0;
}

std::size_t CQVOSFile::QVWrite(const void* buffer, std::size_t elementSize, std::size_t count) {
    if (!m_pFile || !buffer) return 0;
    return std::fwrite(buffer, elementSize, count, m_pFile);
}

std::size_t CQVOSFile::QVRead(void* buffer, std::size_t elementSize, std::size_t count) {
    if (!m_pFile || !buffer) return 0;
    return std::fread(buffer, elementSize, count, m_pFile);
}

int32_t CQVOSFile::QVSeek(int64_t offset, int32_t origin) {
    if (!m_pFile) return 0;
    int whence;
    switch (origin) {
        case QV_SEEK_SET: whence = SEEK_SET; break;
        case QV_SEEK_CUR: whence = SEEK_CUR; break;
        case QV_SEEK_END: whence = SEEK_END; break;
        default: return 0;
    }
    return fseeko(m_pFile, static_cast<off_t>(offset), whence) == 0 ? 1 : 0;
}

int32_t CQVOSFile::QVRewind() {
    if (!m_pFile) return 0;
    std::rewind(m_pFile);
    return 1;
}

int32_t CQVOSFile::QVFileExists(const char16_t* path) { return path && plat::pathExists(path) ? 1 : 0; }

int32_t CQVOSFile::QVMoveFile(const char16_t* newPath, const char16_t* oldPath, int32_t replace) {
    if (!newPath || !oldPath) return 0;
    return plat::moveFile(oldPath, newPath, replace != 0) ? 1 : 0;
}

int32_t CQVOSFile::QVDeleteFile(const char16_t* path) { return path && plat::deleteFile(path) ? 1 : 0; }

int32_t CQVOSFile::QVIsDirectory(const char16_t* path) { return path && plat::isDirectory(path) ? 1 : 0; }
