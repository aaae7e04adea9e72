// The buffered, scrambled diagnostic logs of the gain controllers.
#include <cstring>

#include "device/gain/gain_control.h"
#include "core/etrace.h"
#include "plat/clock.h"
#include "plat/file.h"
#include "plat/text.h"

namespace {


// A file grown past the limit moves aside to "<name>1.txt", replacing the
// one moved there before.
void RotateWhenFull(const std::string& path) {
    uint64_t bytes = 0;
    const std::u16string wide = plat::toWide(path);
    if (!plat::fileSize(wide, bytes) || bytes <= kQVGainLogRotateBytes || path.size() <= 4) return;
    const std::u16string rotated = plat::toWide(path.substr(0, path.size() - 4) + "1.txt");
    plat::deleteFile(rotated);
    if (!plat::moveFile(wide, rotated, true))
        qvtrace::sensor.text(QV_TRACE_WARNING, "Gain control: a full log could not be moved aside");
}

}  // namespace

CQVGainLogBuffer::CQVGainLogBuffer(const char* fileName, std::vector<const char*> headerLines, CQVKrypto& krypto)
    : m_fileName(fileName),
      m_header(std::move(headerLines)),
      m_krypto(krypto),
      m_nextFlush(plat::tickCount() + kQVGainLogFlushMs) {}

bool CQVGainLogBuffer::IsDue(uint32_t now) const {
    return m_used > kQVGainLogFlushBytes || int32_t(now - m_nextFlush) > 0;
}

std::size_t CQVGainLogBuffer::Scrambled(std::string_view text, char* out, std::size_t room) const {
    if (text.size() + 1 > room) return 0;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    m_krypto.QVScrambleText(out);
    return text.size() + 1;
}

void CQVGainLogBuffer::Append(std::string_view line, const std::string& directory) {
    if (IsDue(plat::tickCount())) Flush(directory);
    // Lines are far shorter than the room a flush leaves; one that does not
    // fit is dropped rather than cut.
    m_used += Scrambled(line, m_buffer + m_used, sizeof m_buffer - m_used);
    if (IsDue(plat::tickCount())) Flush(directory);
}

void CQVGainLogBuffer::Flush(const std::string& directory) {
    if (m_used > 0 && !WriteOut(directory) && m_failuresReported == 0) {
        ++m_failuresReported;
        qvtrace::sensor.text(QV_TRACE_WARNING, m_fileName);
        qvtrace::sensor.text(QV_TRACE_WARNING, "Gain control: the log above cannot be written; its lines are dropped");
    }
    m_used = 0;
    m_nextFlush = plat::tickCount() + kQVGainLogFlushMs;
}

bool CQVGainLogBuffer::WriteOut(const std::string& directory) {
    if (directory.empty()) return false;
    const std::string path = directory + m_fileName;
    RotateWhenFull(path);
    const std::u16string wide = plat::toWide(path);
    const bool fresh = !plat::pathExists(wide);
    std::FILE* file = plat::openFile(wide, "ab", 0600);
    if (!file) return false;
    bool ok = true;
    if (fresh) {
        char line[512];
        for (const char* header : m_header) {
            const std::size_t bytes = Scrambled(header, line, sizeof line);
            ok = ok && std::fwrite(line, 1, bytes, file) == bytes;
        }
    }
    ok = ok && std::fwrite(m_buffer, 1, m_used, file) == m_used;
    return std::fclose(file) == 0 && ok;
}
