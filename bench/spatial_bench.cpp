// The 3D renderer on 60 s of stereo noise at 44.1 kHz in 1024-frame host blocks, with Debian's
// HRTF set: the share of one core it takes (goal: under 3 % for the 5.1 layout) and the heap
// allocations made while it renders (goal: 0), for each layout with the scene still and with the
// scene turning every block (so every block is rendered twice and faded).
//
// Run from anywhere: ./bench/spatial_bench
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "bench_measures.h"
#include "effects/spatial_audio.h"

namespace {
bool g_counting = false;
std::atomic<long> g_allocations{0};
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (g_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace tb::spatial;

constexpr int kRate = 44100;
constexpr int kBlock = 1024;
constexpr double kSeconds = 60;
constexpr char kHrtfSet[] = "/usr/share/libmysofa/default.sofa";

void Run(const char* name, bool surround, bool rearCenter, bool turning, const std::vector<float>& input) {
  SpatialAudioProcessor processor;
  if (!processor.Init(kRate, kHrtfSet)) {
    std::printf("%-28s the HRTF set could not be read\n", name);
    return;
  }
  SpatialParams p;
  p.surround = surround;
  p.rearCenter = rearCenter;
  p.blend = 0.8f;
  std::vector<float> x = input;
  const size_t frames = x.size() / 2;
  g_allocations = 0;
  const double start = tb::bench::ThreadCpuSeconds();
  size_t block = 0;
  for (size_t at = 0; at < frames; at += kBlock, ++block) {
    if (turning) p.rotation = static_cast<float>(static_cast<int>(block * 5) % 360 - 180);
    g_counting = true;
    processor.Process(x.data() + 2 * at, static_cast<int>(std::min<size_t>(kBlock, frames - at)), p);
    g_counting = false;
  }
  const double cpu = tb::bench::ThreadCpuSeconds() - start;
  std::printf("%-28s %12.2f %% %14ld\n", name, 100.0 * cpu / kSeconds, g_allocations.load());
}

}  // namespace

int main() {
  std::vector<float> input(static_cast<size_t>(kSeconds * kRate) * 2);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  for (float& v : input) v = noise(rng);
  std::printf("%-28s %14s %14s\n", "layout", "% of a core", "allocations");
  Run("5.1, six speakers", true, true, false, input);
  Run("5.1, six speakers, turning", true, true, true, input);
  Run("5.1, five speakers", true, false, false, input);
  Run("binaural", false, true, false, input);
  Run("binaural, turning", false, true, true, input);
  return 0;
}
