// 3D audio over the measured HRTF set.
#include "effects/spatial_audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <utility>

#include "app/text_utils.h"
#include "app/translation.h"
#include "effects/effect_builds.h"
#include "effects/effect_params.h"
#include "effects/sample_callbacks.h"

namespace tb::spatial {

namespace {

// The gain of each of the two sources in binaural mode; the 5.1 layout in SceneFor uses its own
// per-speaker gains and a scale instead.
constexpr float kBinauralGain = 0.707f;
// Convolve multiplies every output sample by this after the inverse transform, so a forward and
// inverse round trip returns the input at its own level.
constexpr float kInverseScale = 1.0f / kFftSize;  // the inverse transform is not normalised
// Process moves blend_ toward its target by this much per frame, so a jump of the blend from 0 to
// 1 is spread over kBlockFrames frames.
constexpr float kBlendStep = 1.0f / kBlockFrames;  // the blend glides over a block at most
// fade_ rises by this much per rendered frame, so a fade that starts at 0 reaches 1 after
// kFadeInFrames frames.
constexpr float kFadeInStep = 1.0f / SpatialAudioProcessor::kFadeInFrames;

// Relaxed atomic load: each value arrives whole, but values of different parameters read one after
// another may come from different moments.
float Param(EffectParamId id) {
  return g_effectParamValues[static_cast<int>(id)].load(std::memory_order_relaxed);
}

// The buffer has room for the format, the text and 64 more bytes for the single %s expansion;
// snprintf cuts the result short rather than writing past the buffer.
std::wstring Formatted(const std::string& format, const std::string& text) {
  std::vector<char> buffer(format.size() + text.size() + 64);
  std::snprintf(buffer.data(), buffer.size(), format.c_str(), text.c_str());
  return Utf8ToWide(buffer.data());
}

// 64 bytes beyond the format leave room for the digits and signs of the two integers.
std::wstring Formatted(const std::string& format, int a, int b) {
  std::vector<char> buffer(format.size() + 64);
  std::snprintf(buffer.data(), buffer.size(), format.c_str(), a, b);
  return Utf8ToWide(buffer.data());
}

// A set that cannot be read gets a message naming the path; any other failure gets one with the
// loader's error code and the sample rate.
std::wstring LoadFailureText(const HrtfLoad& load, const std::string& path, int rate) {
  if (load.failure == HrtfLoadFailure::Unreadable) {
    return Formatted(TrUtf8("Failed to load the HRTF set %s. Make sure the file exists and can be "
                            "read; Debian installs it with libmysofa."),
                     WideToUtf8(ShownText(PathToWide(path))));
  }
  return Formatted(TrUtf8("HRTF creation failed (error %d, sample rate %d Hz). The audio format "
                          "may be unsupported."),
                   load.code, rate);
}

}  // namespace

// The blend parameter is a percentage, so 50 becomes 0.5. The mode and rear-centre parameters are
// switches that count as on from 0.5 up.
SpatialParams CurrentSpatialParams() {
  SpatialParams p;
  p.blend = Param(EffectParamId::SpatialBlend) / 100.0f;
  p.width = Param(EffectParamId::SpatialWidth);
  p.rotation = Param(EffectParamId::SpatialRotation);
  p.surround = Param(EffectParamId::SpatialMode) >= 0.5f;
  p.rearCenter = Param(EffectParamId::SpatialRearCenter) >= 0.5f;
  p.x = Param(EffectParamId::SpatialX);
  p.y = Param(EffectParamId::SpatialY);
  p.z = Param(EffectParamId::SpatialZ);
  return p;
}

// Traced: azimuth 90 with the listener at the origin gives a = π/2 and (dx, dy, dz) = (1, 0, about
// 0), which is straight to the right. A listener closer than 1e-4 to the source has no direction
// to normalise, so the front, (0, 0, -1), is returned.
Direction SourceDirection(float azimuth, float x, float y, float z) {
  const double a = azimuth * std::numbers::pi / 180.0;
  const double dx = std::sin(a) - x, dy = -y, dz = -std::cos(a) - z;
  const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (length < 1e-4) return {0.0f, 0.0f, -1.0f};
  return {static_cast<float>(dx / length), static_cast<float>(dy / length),
          static_cast<float>(dz / length)};
}

namespace {

// The sets of the last few rates, oldest first; the UI thread looks them up while the effect
// worker reads a new one.
constexpr size_t kKeptSets = 4;
// Guards g_keptSets, which the UI thread searches while the effect worker may add a set.
std::mutex g_keptSetsLock;
std::vector<std::shared_ptr<const HrtfSet>> g_keptSets;

// A linear search over at most kKeptSets entries that needs both the rate and the path to match.
// It returns shared ownership, so the set outlives its removal from the list for as long as the
// caller holds it.
std::shared_ptr<const HrtfSet> KeptSet(int rate, const std::string& path) {
  std::lock_guard<std::mutex> guard(g_keptSetsLock);
  for (const auto& kept : g_keptSets) {
    if (kept->rate == rate && kept->path == path) return kept;
  }
  return nullptr;
}

// When the list is full the oldest entry, at the front, is dropped first, so the list never holds
// more than kKeptSets sets.
void KeepSet(const std::shared_ptr<const HrtfSet>& set) {
  std::lock_guard<std::mutex> guard(g_keptSetsLock);
  if (g_keptSets.size() == kKeptSets) g_keptSets.erase(g_keptSets.begin());
  g_keptSets.push_back(set);
}

}  // namespace

// Only a snapshot: KeepSet on another thread may drop the set right after this returns.
bool HrtfSetKept(int rate, const std::string& hrtfPath) { return KeptSet(rate, hrtfPath) != nullptr; }

// The set is held through one shared_ptr from the lookup to the filter, so a removal from the list
// in between cannot free it.
std::unique_ptr<SpatialFilter> KeptSpatialFilter(int rate, const std::string& hrtfPath) {
  std::shared_ptr<const HrtfSet> set = KeptSet(rate, hrtfPath);
  return set ? std::make_unique<SpatialFilter>(std::move(set)) : nullptr;
}

// A kept set is reused first. Otherwise the set is read, which can be slow; on failure only
// errorText is filled and the filter stays null. On success the set is kept for later starts
// before it is wrapped.
SpatialFilterBuild BuildSpatialFilter(int rate, const std::string& hrtfPath) {
  SpatialFilterBuild build;
  std::shared_ptr<const HrtfSet> set = KeptSet(rate, hrtfPath);
  if (!set) {
    const HrtfLoad load = LoadHrtfSet(hrtfPath, rate);
    if (!load.set) {
      build.errorText = LoadFailureText(load, hrtfPath, rate);
      return build;
    }
    set = load.set;
    KeepSet(set);
  }
  build.filter = std::make_unique<SpatialFilter>(std::move(set));
  return build;
}

// Every buffer the renderer uses is sized here, so RenderBlock allocates nothing. The history
// holds kSlots × partitions spectra per component; for example, 4 partitions of a 256-point
// transform take 6 × 4 × 256 = 6144 floats each.
SpatialFilter::SpatialFilter(std::shared_ptr<const HrtfSet> set) : set_(std::move(set)) {
  fft_.Plan(kFftSize);
  partitions_ = set_->partitions;
  const size_t history = static_cast<size_t>(kSlots) * partitions_ * kFftSize;
  historyRe_.assign(history, 0.0f);
  historyIm_.assign(history, 0.0f);
  feeds_.assign(static_cast<size_t>(kSlots) * 2 * kBlockFrames, 0.0f);
  for (auto* v : {&timeRe_, &timeIm_, &specRe_, &specIm_}) v->assign(kFftSize, 0.0f);
  fadeLeft_.assign(kBlockFrames, 0.0f);
  fadeRight_.assign(kBlockFrames, 0.0f);
}

// The build runs first, and its error text is stored only after Reset, because Reset clears
// errorText_. On failure waiting_ is cleared, so Process returns at once and leaves the sound
// untouched. On success the filter renders from the first block, with no fade.
bool SpatialAudioProcessor::Init(int rate, const std::string& hrtfPath) {
  SpatialFilterBuild build = BuildSpatialFilter(rate, hrtfPath);
  Reset();
  errorText_ = std::move(build.errorText);
  if (!build.filter) {
    waiting_ = false;
    return false;
  }
  Attach(std::move(build.filter), false);
  return true;
}

// With waiting_ set, Process runs without a filter and passes the sound dry. The filter is handed
// back so the caller can free it after releasing g_spatialLock. A blend_ of -1 marks the blend as
// not yet taken.
std::unique_ptr<SpatialFilter> SpatialAudioProcessor::Reset() {
  errorText_.clear();
  waiting_ = true;
  inCount_ = 0;
  for (auto* b : {&inLeft_, &inRight_, &wetLeft_, &wetRight_, &dryLeft_, &dryRight_}) b->fill(0.0f);
  wetRendered_ = false;
  passedDry_ = false;
  blend_ = -1.0f;  // taken as it stands at the first frame
  fade_ = 1.0f;
  return std::move(filter_);
}

std::unique_ptr<SpatialFilter> SpatialAudioProcessor::Attach(std::unique_ptr<SpatialFilter> filter,
                                                             bool fadeIn) {
  // wetRendered_ is left alone: no filter has rendered since the Reset every caller runs first,
  // and a block locked out during this hand-over writes it.
  std::unique_ptr<SpatialFilter> old = std::exchange(filter_, std::move(filter));
  // A fade that starts at 0 is undone in EndBlock when no block went out dry, since there is then
  // no dry sound to fade from.
  fade_ = fadeIn ? 0.0f : 1.0f;
  return old;
}

// Caches the nearest measured direction per slot. The search in the set runs again only when the
// slot was never placed (direction -1) or its azimuth or the listener's position changed, so
// steady parameters cost no search per block.
int SpatialFilter::DirectionOf(int slot, float azimuth, const SpatialParams& p) {
  Placement& last = placements_[static_cast<size_t>(slot)];
  if (last.direction < 0 || last.azimuth != azimuth || last.x != p.x || last.y != p.y ||
      last.z != p.z) {
    last = {azimuth, p.x, p.y, p.z, set_->Nearest(SourceDirection(azimuth, p.x, p.y, p.z))};
  }
  return last.direction;
}

// Traced for the 5.1 layout: with width 45 and the rear centre off, q = 90 + 14.85 = 104.85 and
// the scale is 0.38; with the rear centre on, q = 180 - 22.5 = 157.5 and the scale is 0.33. In
// binaural mode with width 45 and rotation 10, the sources sit at -55 and 35 degrees.
SpatialFilter::Scene SpatialFilter::SceneFor(const SpatialParams& p) {
  Scene s;
  const float w = p.width, r = p.rotation;
  if (!p.surround) {
    // The rotation turns the two sources one way, and the 5.1 layout the other.
    s.direction[0] = DirectionOf(0, -w - r, p);
    s.direction[1] = DirectionOf(1, w - r, p);
    s.gain[0] = s.gain[1] = kBinauralGain;
    return s;
  }
  const bool rear = p.rearCenter;
  const float q = rear ? 180.0f - w / 2.0f : 90.0f + 0.33f * w;
  const float scale = rear ? 0.33f : 0.38f;
  const std::array<float, kSlots> azimuth = {r - w, r + w, r, r - q, r + q, r + 180.0f};
  const std::array<float, kSlots> gain = {0.9f, 0.9f, 0.7f, 1.0f, 1.0f, rear ? 1.0f : 0.0f};
  for (int i = 0; i < kSlots; ++i) {
    // A zero-gain slot keeps direction 0 and gain 0 from Scene's defaults. Scenes therefore
    // compare equal whatever that slot's placement, and Convolve skips the slot.
    if (gain[static_cast<size_t>(i)] == 0.0f) continue;
    s.direction[static_cast<size_t>(i)] = DirectionOf(i, azimuth[static_cast<size_t>(i)], p);
    s.gain[static_cast<size_t>(i)] = gain[static_cast<size_t>(i)] * scale;
  }
  return s;
}

// The six slots are packed into three complex transforms (0 with 1, 2 with 3, 4 with 5). Each
// transform covers a slot's two feed blocks, and the separated spectra land in the newest_
// partition of each slot's history.
void SpatialFilter::TransformFeeds() {
  // Two real inputs per transform, a + i b; their spectra are told apart by symmetry:
  // A[k] = (Z[k] + conj Z[-k]) / 2, B[k] = (Z[k] - conj Z[-k]) / 2i.
  for (int pair = 0; pair < kSlots / 2; ++pair) {
    const float* a = feeds_.data() + static_cast<size_t>(2 * pair) * 2 * kBlockFrames;
    const float* b = a + 2 * kBlockFrames;
    std::copy_n(a, kFftSize, timeRe_.begin());
    std::copy_n(b, kFftSize, timeIm_.begin());
    fft_.Run(false, timeRe_.data(), timeIm_.data(), specRe_.data(), specIm_.data());
    const size_t at = static_cast<size_t>(newest_) * kFftSize;
    const size_t slotSize = static_cast<size_t>(partitions_) * kFftSize;
    float* aRe = historyRe_.data() + static_cast<size_t>(2 * pair) * slotSize + at;
    float* aIm = historyIm_.data() + static_cast<size_t>(2 * pair) * slotSize + at;
    float* bRe = aRe + slotSize;
    float* bIm = aIm + slotSize;
    for (int k = 0; k < kFftSize; ++k) {
      // The bin mirrored at -k. The mask needs kFftSize to be a power of two: for N = 256, k = 1
      // gives m = 255, and k = 0 gives m = 0.
      const int m = (kFftSize - k) & (kFftSize - 1);
      const float zr = specRe_[k], zi = specIm_[k], mr = specRe_[m], mi = specIm_[m];
      aRe[k] = 0.5f * (zr + mr);
      aIm[k] = 0.5f * (zi - mi);
      bRe[k] = 0.5f * (zi + mi);
      bIm[k] = 0.5f * (mr - zr);
    }
  }
}

// For each slot, partition p of the filter meets the input spectrum p blocks old. With 4
// partitions and newest_ = 1, p = 2 reads history index 3. Every slot and partition adds into one
// spectrum.
void SpatialFilter::Convolve(const Scene& scene, float* left, float* right) {
  std::fill(specRe_.begin(), specRe_.end(), 0.0f);
  std::fill(specIm_.begin(), specIm_.end(), 0.0f);
  const size_t slotSize = static_cast<size_t>(partitions_) * kFftSize;
  for (int s = 0; s < kSlots; ++s) {
    const float g = scene.gain[static_cast<size_t>(s)];
    if (g == 0.0f) continue;
    const int direction = scene.direction[static_cast<size_t>(s)];
    for (int p = 0; p < partitions_; ++p) {
      const int age = (newest_ - p + partitions_) % partitions_;
      const float* xr = historyRe_.data() + s * slotSize + static_cast<size_t>(age) * kFftSize;
      const float* xi = historyIm_.data() + s * slotSize + static_cast<size_t>(age) * kFftSize;
      const float* hr = set_->Re(direction, p);
      const float* hi = set_->Im(direction, p);
      float* yr = specRe_.data();
      float* yi = specIm_.data();
      for (int k = 0; k < kFftSize; ++k) {
        yr[k] += g * (xr[k] * hr[k] - xi[k] * hi[k]);
        yi[k] += g * (xr[k] * hi[k] + xi[k] * hr[k]);
      }
    }
  }
  // The left ear is taken from the real part of the result and the right ear from the imaginary
  // part.
  fft_.Run(true, specRe_.data(), specIm_.data(), timeRe_.data(), timeIm_.data());
  // Overlap-save: the second half is the convolution of the newest block.
  for (int k = 0; k < kBlockFrames; ++k) {
    left[k] = timeRe_[kBlockFrames + k] * kInverseScale;
    right[k] = timeIm_[kBlockFrames + k] * kInverseScale;
  }
}

// Each slot's feed is two blocks long. The newer block is shifted into the first half and the new
// input is written into the second. The slot feeds are mixes of the input: for l = 1 and r = 0
// they are C 0.3, SL 1, SR -0.5 and RC 0.45.
void SpatialFilter::RenderBlock(const float* inLeft, const float* inRight, const SpatialParams& p,
                                float* wetLeft, float* wetRight) {
  for (int s = 0; s < kSlots; ++s) {
    float* f = feeds_.data() + static_cast<size_t>(s) * 2 * kBlockFrames;
    std::copy_n(f + kBlockFrames, kBlockFrames, f);
  }
  float* fl = feeds_.data() + kBlockFrames;
  float* fr = fl + 2 * kBlockFrames;
  float* c = fr + 2 * kBlockFrames;
  float* sl = c + 2 * kBlockFrames;
  float* sr = sl + 2 * kBlockFrames;
  float* rc = sr + 2 * kBlockFrames;
  for (int k = 0; k < kBlockFrames; ++k) {
    const float l = inLeft[k], r = inRight[k];
    fl[k] = l;
    fr[k] = r;
    c[k] = 0.6f * (l + r) * 0.5f;
    sl[k] = l - r * 0.5f;
    sr[k] = r - l * 0.5f;
    rc[k] = 0.9f * (l + r) * 0.5f;
  }
  // Advanced before the transform, so the new spectra overwrite the oldest partition of the ring.
  newest_ = (newest_ + 1) % partitions_;
  TransformFeeds();

  const Scene next = SceneFor(p);
  // The first block ever has no previous scene and renders with the new one. After that a changed
  // scene renders twice, and the output is crossfaded with weights from 0.5/128 up to 127.5/128
  // for a 128-frame block.
  Convolve(hasScene_ ? scene_ : next, wetLeft, wetRight);
  if (hasScene_ && !(next == scene_)) {
    Convolve(next, fadeLeft_.data(), fadeRight_.data());
    for (int k = 0; k < kBlockFrames; ++k) {
      const float w = (static_cast<float>(k) + 0.5f) / kBlockFrames;
      wetLeft[k] += w * (fadeLeft_[k] - wetLeft[k]);
      wetRight[k] += w * (fadeRight_[k] - wetRight[k]);
    }
  }
  scene_ = next;
  hasScene_ = true;
}

// Runs each time a full input block has been gathered. This block's input is saved as the dry copy
// played during the next block, next to the wet render of the same input, so wet and dry are
// equally late.
void SpatialAudioProcessor::EndBlock(const SpatialParams& p, bool mayRender) {
  if (mayRender && filter_) {  // locked out, filter_ may be changing under us
    filter_->RenderBlock(inLeft_.data(), inRight_.data(), p, wetLeft_.data(), wetRight_.data());
    // When blocks have passed dry since Reset, the fade set by Attach is kept.
    if (!passedDry_) fade_ = 1.0f;  // nothing was heard dry: nothing to fade from
    wetRendered_ = true;
  } else {
    // Also when locked out while the UI thread hands a filter over, which it does only while
    // none runs: the block passes dry like those before it.
    wetRendered_ = false;
    passedDry_ = true;
  }
  dryLeft_ = inLeft_;
  dryRight_ = inRight_;
}

// Each frame stores its input at index k and plays frame k of the previous block, wet or dry, so
// the output is exactly one block late. The early return covers a failed Init and leaves the
// buffer untouched. A negative blend_ takes the target at once.
void SpatialAudioProcessor::Process(float* stereo, int frames, const SpatialParams& params,
                                    bool mayRender) {
  // waiting_ changes only while no stream runs this, and a filter is handed over only while
  // waiting: filter_ is read here only when no hand-over can be under way.
  if (frames <= 0 || (!waiting_ && !filter_)) return;
  const float target = std::clamp(params.blend, 0.0f, 1.0f);
  if (blend_ < 0.0f) blend_ = target;
  for (int f = 0; f < frames; ++f) {
    float* x = stereo + 2 * static_cast<size_t>(f);
    const int k = inCount_;
    inLeft_[k] = x[0];
    inRight_[k] = x[1];
    if (blend_ != target) {
      blend_ = blend_ < target ? std::min(target, blend_ + kBlendStep)
                               : std::max(target, blend_ - kBlendStep);
    }
    if (!wetRendered_) {
      x[0] = dryLeft_[k];
      x[1] = dryRight_[k];
    } else {
      // The fade advances only on rendered frames. The effective mix is blend × fade, and b ≥ 1
      // takes the wet sample alone.
      if (fade_ < 1.0f) fade_ = std::min(1.0f, fade_ + kFadeInStep);
      const float b = blend_ * fade_;
      if (b >= 1.0f) {
        x[0] = wetLeft_[k];
        x[1] = wetRight_[k];
      } else {
        x[0] = b * wetLeft_[k] + (1.0f - b) * dryLeft_[k];
        x[1] = b * wetRight_[k] + (1.0f - b) * dryRight_[k];
      }
    }
    // A full block is rendered with the parameters of the call in which it fills.
    if (++inCount_ == kBlockFrames) {
      EndBlock(params, mayRender);
      inCount_ = 0;
    }
  }
}

}  // namespace tb::spatial

namespace {

std::unique_ptr<tb::spatial::SpatialAudioProcessor> g_spatialAudio;
// The callback holds the lock while it renders; the UI thread takes it only to hand a filter over.
std::mutex g_spatialLock;
// Counts the starts: a filter built for an earlier one is stale.
uint64_t g_spatialStarts = 0;

using Settled = std::function<void(const std::wstring&)>;

// Runs from the finish closure made in StartSpatialAudio. A build for an earlier start is ignored,
// so its filter is freed when the last closure holding it goes. The replaced filter is taken out
// under the lock but freed after the lock is released.
void TakeBuiltFilter(uint64_t start, const std::shared_ptr<tb::spatial::SpatialFilterBuild>& built,
                     const Settled& settled) {
  if (start != g_spatialStarts) return;  // freed here, on the UI thread
  if (!built->filter) {
    if (settled) settled(built->errorText);
    return;
  }
  std::unique_ptr<tb::spatial::SpatialFilter> old;
  {
    std::lock_guard<std::mutex> guard(g_spatialLock);
    old = GetSpatialAudioProcessor()->Attach(std::move(built->filter), true);
  }
  if (settled) settled(std::wstring());
}

}  // namespace

// Made on first call without locking, so it belongs to one thread.
tb::spatial::SpatialAudioProcessor* GetSpatialAudioProcessor() {
  if (!g_spatialAudio) g_spatialAudio = std::make_unique<tb::spatial::SpatialAudioProcessor>();
  return g_spatialAudio.get();
}

// The start count is raised first so that any build still running for an earlier start is dropped
// by TakeBuiltFilter. Reset runs under the lock because the callback may be rendering; the old
// filter is freed after the lock is released.
void StartSpatialAudio(int rate, Settled settled) {
  tb::spatial::SpatialAudioProcessor* processor = GetSpatialAudioProcessor();
  const uint64_t start = ++g_spatialStarts;
  const std::string path = tb::spatial::DefaultHrtfSetPath();
  std::unique_ptr<tb::spatial::SpatialFilter> old;
  {
    std::lock_guard<std::mutex> guard(g_spatialLock);
    old = processor->Reset();
  }
  // Taken from the kept set in one look: the worker, reading another rate's set, may put this
  // one out of the kept ones at any time.
  if (std::unique_ptr<tb::spatial::SpatialFilter> kept =
          tb::spatial::KeptSpatialFilter(rate, path)) {
    {
      std::lock_guard<std::mutex> guard(g_spatialLock);
      processor->Attach(std::move(kept), false);
    }
    if (settled) settled(std::wstring());
    return;
  }
  RunEffectBuild(EffectBuildKind::Spatial, [start, rate, path, settled]() -> EffectBuildFinish {
    // The build is shared between the worker's closure and the finish closure, which both capture
    // it.
    auto built = std::make_shared<tb::spatial::SpatialFilterBuild>(tb::spatial::BuildSpatialFilter(rate, path));
    return [start, built, settled] { TakeBuiltFilter(start, built, settled); };
  });
}

// try_to_lock never blocks the mixing thread: while the UI thread holds the lock, Process is told
// not to render, and the block passes dry. The frame count is bytes divided by two floats, so 4096
// bytes make 512 frames.
void SpatialAudioDsp(tb::audio::Handle, tb::audio::Handle, float* buffer, uint32_t bytes,
                     void* user) {
  if (ChannelCountOf(user) != 2 || !g_spatialAudio) return;
  std::unique_lock<std::mutex> lock(g_spatialLock, std::try_to_lock);
  g_spatialAudio->Process(buffer, static_cast<int>(bytes / (2 * sizeof(float))),
                          tb::spatial::CurrentSpatialParams(), lock.owns_lock());
}
