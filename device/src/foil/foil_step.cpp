// The foil check's two frames as the input stream takes them: the first
// (mode 5) is repeated with more gain while it is too white to tell skin
// from foil, the second (mode 6) decides, and the chip goes back to the
// settings it had before the check.
#include <string>

#include "core/messages.h"
#include "core/queue/msgqueue.h"
#include "device/chips/base_chip.h"
#include "device/foil/foil_check.h"
#include "device/input/sensor_input.h"
#include "core/etrace.h"


int CQVSensorInput::QVFoilStep(uint8_t mode, std::span<const uint8_t> histogram,
                               std::span<const uint8_t> registerSet) {
    if (QVStatus applied = QVRecvRegisterInput(registerSet); applied != QV_OK) return applied;
    qvtrace::sensor.text(QV_TRACE_INFO, "Processed Spoof histogram: ");
    QVImageItem& item = m_pipeline.buffer(QV_BUFFER_RAW);
    // A histogram that does not decode cannot be judged: the frame is lost,
    // not taken as white or dark.
    if (m_chip.ParseHistogram(item, histogram) == 0) return QV_COMM_ERROR;
    std::fill(std::begin(item.pixels), std::end(item.pixels), uint8_t{128});
    std::string line = QVFoilDataLine(m_chip, item.histogram);
    const uint16_t white = item.histogram[0];

    if (mode == QV_INPUT_GET_FOIL_SPOOF_IMAGE1) {
        QVAppendFoilLine(line);
        item.stabilityCode = 0;
        if (white <= kQVFoilMaxWhiteCount) {
            m_foilWhiteCount = white;
        } else if (m_chip.IncrementGain()) {
            return QV_OK;  // the same frame again, with more gain
        } else {
            qvtrace::sensor.text(QV_TRACE_INFO, "Not enough gain for foil step one");
            m_foilWhiteCount = kQVFoilMaxWhiteCount;
        }
        QVSetInputMode(QV_INPUT_GET_FOIL_SPOOF_IMAGE2);
        return QV_OK;
    }

    const QVFoilDecision decision = QVDecideFoil(m_foilWhiteCount, white);
    line += "SPF done: ";
    line += decision.foil ? "1" : "0";
    QVAppendFoilLine(line);
    m_servicesQueue.QVPostNewMsg(SEN_OPS_SPOOF_DETECT_RESULT, kQVFoilAnswered, decision.foil ? 1 : 0, nullptr);
    qvtrace::sensor.dword(QV_TRACE_INFO, decision.foil ? "Foil detected, White ratio of: " : "Foil NOT detected, White ratio of: ",
               decision.ratio);
    item.stabilityCode = 0;
    m_chip.QVRestoreSavedRegisterSet(true);
    m_chip.QVVerifyRegListIsEmpty();
    m_chip.QVDoSensorMasterReset(true);
    QVSetInputMode(QV_INPUT_HISTOGRAM_MODE);
    return QV_OK;
}

void CQVSensorInput::QVAppendFoilLine(const std::string& line) {
    if (m_pdcLevel < kQVFoilInfoLogLevel || m_pdcDirectory[0] == '\0') return;
    if (!QVAppendFoilInfoLog(m_pdcDirectory, line) && !m_foilLogFailed) {
        m_foilLogFailed = true;
        qvtrace::sensor.text(QV_TRACE_WARNING, "The foil info log cannot be written; its lines are dropped");
    }
}
