#include <atomic>

#include "core/servicesmgr_factory.h"

namespace {
std::atomic<QVManagerFactory*> g_factory{nullptr};
}

void QVSetManagerFactory(QVManagerFactory* factory) { g_factory.store(factory); }
QVManagerFactory* QVGetManagerFactory() { return g_factory.load(); }
