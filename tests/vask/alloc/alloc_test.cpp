// Allocation failures and overlapping calls, through the library's test
// seams (alloc.h, context.h).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "alloc.h"
#include "context.h"
#include "template/template.h"
#include "vask/arrays.h"
#include "vask/corepoint.h"
#include "vask/graybmp.h"
#include "vask/vask.h"
#include "vask_test_images.h"

namespace {

struct Inputs {
  std::vector<uint8_t> print, other, full, small;
};

// Two analytic prints and templates of the first, made once.
const Inputs& inputs() {
  static const Inputs in = [] {
    Inputs out;
    vasktest::PrintSpec p;
    p.noise = 10;
    out.print = vasktest::makePrint(p);
    p.pattern = vasktest::Pattern::Whorl;
    p.seed = 2;
    out.other = vasktest::makePrint(p);
    float q, s;
    vask_init();
    out.full.resize(VASK_FULL_TEMPLATE_SIZE);
    vask_set_template_kind(3);
    vask_create_template(out.print.data(), out.full.data(), &q, &s, VASK_SENSOR_128);
    out.small.resize(VASK_SMALL_TEMPLATE_SIZE);
    vask_set_template_kind(2);
    vask_create_template(out.print.data(), out.small.data(), &q, &s, VASK_SENSOR_128);
    vask_cleanup();
    return out;
  }();
  return in;
}

// The search of the probe `other` through `list`, early accept on.
int32_t search(const std::vector<const std::vector<uint8_t>*>& list) {
  std::vector<const uint8_t*> ptrs;
  std::vector<size_t> lengths;
  for (const auto* t : list) {
    ptrs.push_back(t->data());
    lengths.push_back(t->size());
  }
  std::vector<float> slots(list.size(), -1.0f);
  float q, s;
  return vask_search_sized(inputs().other.data(), ptrs.data(), lengths.data(), static_cast<int32_t>(ptrs.size()), &q,
                           &s, slots.data(), VASK_SENSOR_128);
}

// Where a call runs: alone, between vask_init and vask_cleanup, or as the
// vask_init of a bracket that vask_cleanup then closes.
enum class Bracket { None, Inside, Opens };

// One call of the library and the status it documents when an allocation
// fails.
struct SweepCase {
  const char* what;
  Bracket bracket;
  int32_t failed;
  std::function<int32_t()> call;
};

const std::vector<SweepCase>& sweepCases() {
  static const std::vector<SweepCase> cases = {
      {"vask_init", Bracket::Opens, -1, [] { return vask_init(); }},
      {"full template", Bracket::Inside, -1,
       [] {
         std::vector<uint8_t> tpl(VASK_FULL_TEMPLATE_SIZE);
         float q, s;
         vask_set_template_kind(3);
         return vask_create_template(inputs().print.data(), tpl.data(), &q, &s, VASK_SENSOR_128);
       }},
      {"small template", Bracket::Inside, -1,
       [] {
         std::vector<uint8_t> tpl(VASK_SMALL_TEMPLATE_SIZE);
         float q, s;
         vask_set_template_kind(2);
         return vask_create_template(inputs().print.data(), tpl.data(), &q, &s, VASK_SENSOR_128);
       }},
      {"image quality", Bracket::Inside, -1,
       [] {
         float q, s, f, r;
         vask_set_template_kind(3);
         return vask_image_quality(inputs().print.data(), &q, &s, &f, &r, VASK_SENSOR_128);
       }},
      {"verify, full template", Bracket::Inside, -1,
       [] {
         float q, s, score;
         return vask_verify_sized(inputs().print.data(), inputs().full.data(), inputs().full.size(), &q, &s, &score,
                                  VASK_SENSOR_128);
       }},
      {"verify, small template", Bracket::Inside, -1,
       [] {
         float q, s, score;
         return vask_verify_sized(inputs().print.data(), inputs().small.data(), inputs().small.size(), &q, &s, &score,
                                  VASK_SENSOR_128);
       }},
      {"search, full templates", Bracket::Inside, -1, [] { return search({&inputs().full, &inputs().full}); }},
      {"search, small templates", Bracket::Inside, -1, [] { return search({&inputs().small, &inputs().small}); }},
      // A full template's blocks are decoded by the match, a small one's
      // when it is read.
      {"template reader, small template", Bracket::Inside, -1,
       [] {
         return vask_entry([] { return vask_take_template(vask_context(), inputs().small.data(), inputs().small.size()); });
       }},
      {"AllocArray", Bracket::None, -1,
       [] {
         void* p = AllocArray(nullptr, 100, kArrayInt32);
         FreeArray(p);
         return p ? 0 : -1;
       }},
      {"Alloc2DArray", Bracket::None, -1,
       [] {
         void** t = Alloc2DArray(nullptr, 24, 24, kArrayInt16);
         Free2DArray(t);
         return t ? 0 : -1;
       }},
      {"AllocCoreCandidates", Bracket::None, -1,
       [] {
         CoreCandidates* t = AllocCoreCandidates();
         FreeCoreCandidates(t);
         return t ? 0 : -1;
       }},
      {"FindCorePoint", Bracket::None, 0,
       [] {
         // A loop's field: a core is found when nothing fails.
         void** t = Alloc2DArray(nullptr, 32, 32, kArrayInt16);
         if (!t) return 0;
         auto** rows = reinterpret_cast<int16_t**>(t);
         for (int32_t r = 0; r < 32; ++r)
           for (int32_t c = 0; c < 32; ++c)
             rows[r][c] = r < 3 || c < 3 || r > 28 || c > 28 ? kCoreFieldBackground
                          : c <= 15                          ? static_cast<int16_t>(600 + 40 * (r - 16) - 30 * c)
                                                             : static_cast<int16_t>(-600 - 40 * (r - 16) + 30 * (31 - c));
         int32_t maxSum, maxContrast, x = -1, y = -1;
         const int32_t found = FindCorePoint(rows, &maxSum, &maxContrast, 32, 32, &x, &y);
         Free2DArray(t);
         return found;
       }},
      {"WriteGrayBmp", Bracket::None, -1,
       [] {
         const std::vector<uint8_t> pixels(12 * 10, 128);
         const int32_t rc = WriteGrayBmp("sweep.bmp", pixels.data(), 12, 10);
         std::remove("sweep.bmp");
         return rc;
       }},
  };
  return cases;
}

// Fails the first, the second, ... allocation of each call in turn until
// the call runs through: every failure gives the documented status and
// leaves nothing allocated behind (counted here; LeakSanitizer checks the
// rest in the sanitizer build). One case of the table per test process.
class VaskAllocationFailure : public ::testing::TestWithParam<size_t> {};

TEST_P(VaskAllocationFailure, EveryAllocationOfTheCall) {
  inputs();
  vask_set_early_accept(1);
  vask_set_search_limits(75, 9, 0);
  const SweepCase& c = sweepCases()[GetParam()];
  int64_t n = 1;
  for (;; ++n) {
    ASSERT_LT(n, 5000) << c.what;
    if (c.bracket == Bracket::Inside) {
      ASSERT_EQ(vask_init(), 0) << c.what;
    }
    const int64_t live = vask_live_allocations() - (c.bracket == Bracket::Inside ? 1 : 0);
    vask_fail_allocation(n);
    const int32_t rc = c.call();
    const bool failed = vask_allocation_failed();
    vask_fail_allocation(0);
    if (c.bracket != Bracket::None) vask_cleanup();
    EXPECT_EQ(vask_live_allocations(), live) << c.what << ", allocation " << n;
    if (!failed) {
      EXPECT_NE(rc, c.failed) << c.what << " without a failure";
      break;
    }
    EXPECT_EQ(rc, c.failed) << c.what << ", allocation " << n;
  }
  std::printf("%s: %lld allocations\n", c.what, static_cast<long long>(n - 1));
  EXPECT_GT(n, 1) << c.what << " allocates nothing";
}

INSTANTIATE_TEST_SUITE_P(Calls, VaskAllocationFailure, ::testing::Range<size_t>(0, sweepCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = sweepCases()[info.param].what;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// vask_malloc hands out usable, aligned blocks that vask_free returns, and
// is the allocator the failure seam acts on.
TEST(VaskEntryPoints, MallocAndFree) {
  const int64_t live = vask_live_allocations();
  auto* p = static_cast<uint8_t*>(vask_malloc(64));
  ASSERT_NE(p, nullptr);
  for (int32_t i = 0; i < 64; ++i) p[i] = static_cast<uint8_t>(i);  // the whole block is usable
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
  EXPECT_EQ(vask_live_allocations(), live + 1);
  vask_free(p);
  vask_free(nullptr);
  EXPECT_EQ(vask_live_allocations(), live);
  vask_fail_allocation(2);
  void* first = vask_malloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(vask_malloc(8), nullptr);
  EXPECT_TRUE(vask_allocation_failed());
  void* third = vask_malloc(8);
  EXPECT_NE(third, nullptr);  // the failure comes once
  vask_free(first);
  vask_free(third);
  vask_fail_allocation(0);
  EXPECT_EQ(vask_live_allocations(), live);
}

// While another thread is inside the library, every entry point that uses
// the shared state refuses at once; the thread inside may call its own
// entry points.
TEST(VaskInUseGuard, EntryPointsRefuseWhileAnotherThreadIsInside) {
  const Inputs& in = inputs();
  ASSERT_EQ(vask_init(), 0);
  std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
      {"init", [] { return vask_init(); }},
      {"cleanup", [] { return vask_cleanup(); }},
      {"kind", [] { return vask_set_template_kind(3); }},
      {"rotation", [] { return vask_set_max_rotation(12); }},
      {"debug", [] { return vask_set_debug(0, 0); }},
      {"early accept", [] { return vask_set_early_accept(1); }},
      {"limits", [] { return vask_set_search_limits(75, 9, 0); }},
      {"sensor type", [] { return vask_set_sensor_type(VASK_SENSOR_128, 0); }},
      {"template", [&] {
         std::vector<uint8_t> tpl(VASK_FULL_TEMPLATE_SIZE);
         float q, s;
         return vask_create_template(in.print.data(), tpl.data(), &q, &s, VASK_SENSOR_128);
       }},
      {"quality", [&] {
         float q, s, f, r;
         return vask_image_quality(in.print.data(), &q, &s, &f, &r, VASK_SENSOR_128);
       }},
      {"verify", [&] {
         float q, s, score;
         return vask_verify_sized(in.print.data(), in.full.data(), in.full.size(), &q, &s, &score, VASK_SENSOR_128);
       }},
      {"search", [&] { return search({&in.full}); }},
  };
  const VaskSettings before = vask_context().settings;
  {
    VaskCallGuard inside;
    ASSERT_TRUE(inside.entered());
    EXPECT_EQ(vask_set_max_rotation(30), 0);  // the thread inside
    const int64_t refused = vask_overlapping_calls();
    std::thread other([&] {
      for (const auto& [what, call] : calls) EXPECT_EQ(call(), -1) << what;
    });
    other.join();
    EXPECT_EQ(vask_overlapping_calls(), refused + static_cast<int64_t>(calls.size()));
  }
  EXPECT_EQ(vask_context().settings.kind, before.kind);
  EXPECT_EQ(vask_context().settings.n1, before.n1);
  EXPECT_NE(vask_context().storage, nullptr);
  // Once the thread has left, the others get in.
  std::thread later([&] {
    for (const auto& [what, call] : calls)
      if (std::string(what) != "cleanup") {
        EXPECT_EQ(call(), 0) << what;
      }
  });
  later.join();
  vask_cleanup();
}

}  // namespace
