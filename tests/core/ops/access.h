#pragma once
// Reaches the operations manager's state from tests, in the way the
// transactions that begin and end a mode do.
#include <memory>

#include "core/ops/opsmgr.h"
#include "core/pdc/pdc.h"

struct CQVOpsManagerAccess {
    static uint16_t mode(const CQVOpsManager& m) { return m.m_mode; }
    // Enters a transaction mode as its begin request does.
    static void begin(CQVOpsManager& m, uint16_t mode) { m.QVEnterMode(mode); }
    // Enters a wait of a transaction of `transaction` mode.
    static void wait(CQVOpsManager& m, uint16_t waitMode, uint16_t transaction) {
        m.QVEnterMode(transaction);
        m.m_savedMode = transaction;
        m.m_mode = waitMode;
    }
    static void setMode(CQVOpsManager& m, uint16_t mode) { m.m_mode = mode; }
    static void stampViewRequest(CQVOpsManager& m, uint32_t tick) { m.m_viewRequestTick = tick; }
    static uint32_t inactivityMs(const CQVOpsManager& m) { return m.m_inactivityMs; }
    static const QVMatchParams& matchParams(const CQVOpsManager& m) { return m.m_matchParams; }
    static uint16_t spoofLevel(const CQVOpsManager& m) { return m.m_spoofLevel; }
    static uint16_t templateUpdate(const CQVOpsManager& m) { return m.m_templateUpdate; }
    static uint16_t agcPuntLimit(const CQVOpsManager& m) { return m.m_agcPuntLimit; }
    static void setAgcPuntLimit(CQVOpsManager& m, uint16_t limit) { m.m_agcPuntLimit = limit; }
    static CQVBaseMatcher* sensorMatcher(const CQVOpsManager& m) { return m.m_pSensorMatcher; }
    // The matcher must outlive the manager's use of it.
    static void setSensorMatcher(CQVOpsManager& m, CQVBaseMatcher* matcher) { m.m_pSensorMatcher = matcher; }
    // The real data-collection object on the manager's key object, in place of the one it was built with.
    static CQVOSPDC& useRealPDC(CQVOpsManager& m) {
        auto pdc = std::make_unique<CQVOSPDC>(m.m_pKrypto.get());
        CQVOSPDC& made = *pdc;
        m.m_pPDC = std::move(pdc);
        return made;
    }
    static CQVBasePDC* pdc(CQVOpsManager& m) { return m.m_pPDC.get(); }
    static void setMainDatabaseOpen(CQVOpsManager& m, bool open) { m.m_mainDatabaseOpen = open; }
    static void setVerifyDatabaseLoaded(CQVOpsManager& m, bool loaded) { m.m_verifyDatabaseLoaded = loaded; }
    static bool verifyDatabaseLoaded(const CQVOpsManager& m) { return m.m_verifyDatabaseLoaded; }
    static uint16_t workBufferSize(const CQVOpsManager& m) { return m.m_workBufferSize; }
};
