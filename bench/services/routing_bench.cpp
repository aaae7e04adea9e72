// Throughput of the services thread as the hub: records forwarded from the
// services queue to the API result queue, and new images turned into
// client events (copy for the operations manager, pixel modulation).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "access.h"
#include "fakes.h"

namespace {

struct Running {
    fakes::Factory factory;
    CQVServicesMgr mgr{&factory};
    Running() {
        mgr.QVCreate();
        mgr.QVOpenSensorW(u"bench", QV_ACCESS_SHARED);
    }
    CQVServicesMgr::Queues& q() { return CQVServicesMgrAccess::queues(mgr); }
};

void BM_ForwardReplies(benchmark::State& state) {
    Running run;
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) run.q().services->QVPostNewMsg(SEN_API_GET_LED_STATE, 0, 0, nullptr);
        for (int got = 0; got < batch;) {
            if (QVThreadMsg* msg = run.q().apiResult->QVGetMsg()) {
                CQVMsgQueue::QVFreeMsg(msg);
                ++got;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_ForwardReplies)->Arg(1)->Arg(64)->UseRealTime();

void BM_ImageToClientEvent(benchmark::State& state) {
    Running run;
    CQVServicesMgrAccess::setState(run.mgr, QV_TRANSACTION_ACQUIRING);
    for (auto _ : state) {
        run.q().services->QVPostNewMsg(SEN_SVC_NEW_IMAGE, 0, 0, fakes::newImageItem(20, 128, 128));
        QVAPIMsg* event = nullptr;
        while (!(event = run.mgr.QVGetNextMessage())) {
        }
        run.mgr.QVReleaseMessage(event);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImageToClientEvent)->UseRealTime();

}  // namespace
