#pragma once
// The managers a services manager of this stack makes: the operations
// manager with the fingerprint databases, the record envelope, the
// contact-area segmenter and the Vask matcher (its other matchers are still
// the stand-ins), the sensor manager with its thread, the sensor context on
// this stack's transports and chips, and the FTP upload.
//
// A program installs one factory for its services managers with
// QVInstallStackManagers before it makes them; the factory lives as long as
// the process.
#include <memory>

#include "core/ops/ops_parts.h"
#include "core/servicesmgr_factory.h"

class CQVStackOpsParts final : public QVStandInOpsParts {
public:
    std::unique_ptr<CQVBaseMatcher> QVCreateMatcher(QVMatcherKind kind) override;
    std::unique_ptr<IQVDatabase> QVCreateDatabase(bool memoryOnly) override;
    std::unique_ptr<IQVRecordEnvelope> QVCreateEnvelope(CQVKrypto* krypto) override;
    std::unique_ptr<IQVImageSegmenter> QVCreateSegmenter(QVImageItem& item) override;
};

class CQVStackManagerFactory final : public QVManagerFactory {
public:
    std::unique_ptr<IQVManager> QVCreateOpsManager(const QVManagerQueues& queues) override;
    std::unique_ptr<IQVManager> QVCreateSensorManager(const QVManagerQueues& queues) override;
    std::unique_ptr<IQVSensorContext> QVCreateSensorContext() override;
    std::unique_ptr<IQVUpload> QVCreateUpload(CQVMsgQueue* services) override;

private:
    CQVStackOpsParts m_opsParts;
};

// Makes the process's factory (on the clock in force at its first call) and
// installs it for services managers made without one.
void QVInstallStackManagers();
