// Process and Flush run on the audio thread: after Configure they must not allocate. The global
// allocation functions of this test program count while a test asks them to.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "effects/stretch/stretch_engine.h"
#include "stretch_support.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};
}  // namespace

void* operator new(size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The pair above allocates with malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace tb::stretch {
namespace {

TEST(StretchEngineAllocation, TheCounterSeesAllocations) {
  g_allocations = 0;
  g_counting = true;
  std::vector<float>* v = new std::vector<float>(16);
  g_counting = false;
  delete v;
  EXPECT_EQ(g_allocations.load(), 2u);
}

TEST(StretchEngineAllocation, ProcessAndFlushAllocateNothing) {
  struct Case {
    int block, interval;
    bool split;
    float semitones;
    double ratio;
  };
  const Case cases[] = {{5292, 1323, false, 0, 1.5},  {5292, 1323, false, 7, 0.3},
                        {4410, 1764, true, -12, 2.0}, {4410, 1764, true, 0, 1.0}};
  const test::Channels input = test::Sine(440, 0.5, 2, 60 * 1024);
  for (const Case& c : cases) {
    StretchEngine engine;
    engine.Configure(2, c.block, c.interval, c.split);
    engine.SetTransposeSemitones(c.semitones, 0);
    const size_t outFrames = test::OutputFramesFor(1024, c.ratio);
    const size_t tail = engine.FlushFrames(c.ratio);
    std::vector<std::vector<float>> out(2, std::vector<float>(std::max(outFrames, tail)));
    float* o[2] = {out[0].data(), out[1].data()};

    g_allocations = 0;
    g_counting = true;
    for (size_t pos = 0; pos < input[0].size(); pos += 1024) {
      const float* in[2] = {input[0].data() + pos, input[1].data() + pos};
      engine.Process(in, 1024, o, outFrames);
    }
    engine.Flush(c.ratio, o, tail);
    engine.Reset();
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0u) << c.block << " split " << c.split;
  }
}

}  // namespace
}  // namespace tb::stretch
