// Two processes using the Vask adapter at once: the machine-wide mutex lets
// only one of them inside the library's bracket at a time; and two threads
// of one process, which the process's lock keeps apart even without it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/matcher/vask_matcher.h"

namespace {

struct Shared {
    std::atomic<int32_t> inside{0};
    std::atomic<int32_t> overlaps{0};
    std::atomic<int32_t> brackets{0};
};

// Counts who is between vask_init and vask_cleanup, across processes, and
// lingers inside so that an unguarded bracket would be caught.
class OverlapLibrary final : public IQVVaskLibrary {
public:
    explicit OverlapLibrary(Shared& shared) : m_shared(shared) {}
    int32_t Init() override {
        if (m_shared.inside.fetch_add(1) != 0) ++m_shared.overlaps;
        ++m_shared.brackets;
        return 0;
    }
    int32_t Cleanup() override {
        m_shared.inside.fetch_sub(1);
        return 0;
    }
    int32_t SetTemplateKind(int32_t) override { return 0; }
    int32_t SetMaxRotation(int32_t) override { return 0; }
    int32_t SetDebug(int32_t, int32_t) override { return 0; }
    int32_t SetEarlyAccept(int32_t) override { return 0; }
    int32_t SetSearchLimits(int32_t, int32_t, int32_t) override { return 0; }
    int32_t CreateTemplate(const uint8_t*, uint8_t*, std::size_t, float*, float*, int32_t) override { return -1; }
    int32_t ImageQuality(const uint8_t*, float* quality, float* strength, int32_t) override {
        for (int i = 0; i < 100; ++i) sched_yield();
        *quality = 50;
        *strength = 0.5f;
        return 0;
    }
    int32_t Verify(const uint8_t*, const uint8_t*, std::size_t, float*, float*, float*, int32_t) override { return -1; }
    int32_t Search(const uint8_t*, const uint8_t* const*, const std::size_t*, int32_t, float*, float*, float*,
                   int32_t) override {
        return -1;
    }

private:
    Shared& m_shared;
};

constexpr int kRounds = 300;

[[noreturn]] void RateImages(Shared& shared) {
    OverlapLibrary library(shared);
    CQVVaskMatcher matcher(library);
    QVImageItem* item = new QVImageItem{};
    item->pixelOffset = kQVImagePixelOffset;
    item->columns = item->rows = 96;
    for (int i = 0; i < kRounds; ++i) {
        QVImageQuality quality{};
        if (matcher.GetImageQuality(item, nullptr, &quality) != QV_OK) _exit(2);
    }
    delete item;
    _exit(0);
}

TEST(VaskAdapterProcesses, OneProcessAtATimeInsideTheLibrary) {
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    Shared* shared = new (memory) Shared;
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) RateImages(*shared);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(shared->brackets.load(), 2 * kRounds);
    EXPECT_EQ(shared->overlaps.load(), 0);
    munmap(memory, sizeof(Shared));
}

TEST(VaskAdapterProcesses, OneThreadAtATimeWithoutTheNamedMutex) {
    Shared shared;
    auto rate = [&shared] {
        OverlapLibrary library(shared);
        for (int i = 0; i < kRounds; ++i) {
            CQVVaskSession session(library, nullptr);
            float q, s;
            library.ImageQuality(nullptr, &q, &s, 24);
        }
    };
    std::thread first(rate), second(rate);
    first.join();
    second.join();
    EXPECT_EQ(shared.brackets.load(), 2 * kRounds);
    EXPECT_EQ(shared.overlaps.load(), 0);
}

}  // namespace
