#pragma once
// 3D audio: the stereo play stream rendered binaurally for headphones from a measured HRTF set
// (hrtf_set.h). In binaural mode the left and right channels are two virtual sources in front of
// the listener, `width` degrees either side; in 5.1 mode the stereo signal is spread over the
// five or six speakers of a 5.1 layout (front left and right, centre, two sides, and the rear
// centre when parameter 34 is on), each a source. The scene can be rotated and the listener moved
// off the centre (parameters 31, 32, 35-37); the result is blended with the dry sound
// (parameter 30), the dry part delayed as much as the rendered one, so no comb filter appears.
//
// Rendering runs in blocks of 128 frames: each source is convolved with the whole measured
// filter of its nearest measured direction by a uniformly partitioned FFT convolution, and all
// sources meet in one spectrum per ear. The output is one block late. When the scene changes
// (a direction, the mode, the rear speaker) the block is rendered with the old and the new
// filters and faded from one to the other over its 128 frames, so moving a source never clicks;
// the blend glides the same way.
//
// One processor serves the run; what it renders with at a stream's rate (the HRTF set and the
// convolution's memory, a SpatialFilter) is made aside, on the effect worker when the set must
// first be read, while the stream plays dry, one block late like the rendered sound. The filter
// is handed to the mixing thread whole, between two host blocks, under a lock the callback only
// ever tries, and the rendered sound fades in from the dry one. Nothing is allocated or freed on
// the mixing thread.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/hrtf_set.h"
#include "effects/stretch/stretch_fft.h"
#include "platform/audio/engine.h"

namespace tb::spatial {

struct SpatialParams {
  float blend = 1.0f;      // 0..1
  float width = 45.0f;     // degrees
  float rotation = 0.0f;   // degrees
  bool surround = false;   // 5.1 layout instead of two sources
  bool rearCenter = true;  // the 5.1 layout's sixth speaker
  float x = 0.0f, y = 0.0f, z = 0.0f;  // the listener, in radii of the sources' circle
};

// The values of parameters 30-37 now.
SpatialParams CurrentSpatialParams();

// The unit direction from the listener at (x, y, z) to the source at `azimuth` degrees on the
// unit circle (0 in front, 90 to the right): the source lies at (sin a, 0, -cos a); a listener
// standing on the source hears it from the front.
Direction SourceDirection(float azimuth, float x, float y, float z);

// What the renderer needs for one stream: the HRTF set of its rate and the convolution's memory
// (the past input spectra of every source, its last two input blocks, the scene last rendered).
class SpatialFilter {
 public:
  static constexpr int kSlots = 6;  // FL (or left), FR (or right), C, SL, SR, RC

  explicit SpatialFilter(std::shared_ptr<const HrtfSet> set);
  const HrtfSet& Set() const { return *set_; }

  // Renders the input block `inLeft`/`inRight` (kBlockFrames each) into `wetLeft`/`wetRight`.
  void RenderBlock(const float* inLeft, const float* inRight, const SpatialParams& p,
                   float* wetLeft, float* wetRight);

 private:
  struct Scene {
    std::array<int, kSlots> direction{};
    std::array<float, kSlots> gain{};
    bool operator==(const Scene&) const = default;
  };
  struct Placement {  // the last direction looked up for a slot
    float azimuth = 0, x = 0, y = 0, z = 0;
    int direction = -1;
  };

  Scene SceneFor(const SpatialParams& p);
  int DirectionOf(int slot, float azimuth, const SpatialParams& p);
  void TransformFeeds();
  // The block of both ears for `scene` from the transformed inputs.
  void Convolve(const Scene& scene, float* left, float* right);

  std::shared_ptr<const HrtfSet> set_;
  tb::stretch::StretchFft fft_;
  int partitions_ = 0;
  int newest_ = 0;  // the partition slot of the newest input block
  std::vector<float> historyRe_, historyIm_;  // [slot][partition][bin]
  std::vector<float> feeds_;                  // [slot][2 blocks]: the last two input blocks
  std::vector<float> timeRe_, timeIm_, specRe_, specIm_;  // kFftSize each
  std::vector<float> fadeLeft_, fadeRight_;               // kBlockFrames each
  std::array<Placement, kSlots> placements_{};
  Scene scene_{};
  bool hasScene_ = false;
};

// A filter for a stream of `rate` Hz with the HRTF set at `hrtfPath`, or why there is none. The
// sets of the last few rates are kept, so a playlist that mixes 44.1 and 48 kHz files reads (and
// resamples) each only once. Any thread.
struct SpatialFilterBuild {
  std::unique_ptr<SpatialFilter> filter;
  std::wstring errorText;
};
SpatialFilterBuild BuildSpatialFilter(int rate, const std::string& hrtfPath);

// Whether the set at `hrtfPath` for `rate` is kept, so BuildSpatialFilter takes no time reading.
bool HrtfSetKept(int rate, const std::string& hrtfPath);

// A filter over the kept set at `hrtfPath` for `rate`, made at once; null when none is kept.
std::unique_ptr<SpatialFilter> KeptSpatialFilter(int rate, const std::string& hrtfPath);

class SpatialAudioProcessor {
 public:
  // The rendered sound comes in over this many frames after a filter arrives on a playing stream.
  static constexpr int kFadeInFrames = 2048;

  // Makes the renderer ready at once for a stream of `rate` Hz with the HRTF set at `hrtfPath`
  // and clears every memory of earlier sound. False, with ErrorText saying why, when the set
  // cannot be read; the processor then leaves the sound alone.
  bool Init(int rate, const std::string& hrtfPath);
  // Clears every memory of earlier sound and gives up the filter (returned, for the caller to
  // free): until one is attached the sound passes dry, one block late.
  std::unique_ptr<SpatialFilter> Reset();
  // Renders with `filter` from the next block on, faded in from the dry sound with `fadeIn`;
  // returns the filter it replaces.
  std::unique_ptr<SpatialFilter> Attach(std::unique_ptr<SpatialFilter> filter, bool fadeIn);
  bool Ready() const { return filter_ != nullptr; }
  const std::wstring& ErrorText() const { return errorText_; }
  const HrtfSet* Set() const { return filter_ ? &filter_->Set() : nullptr; }

  // Renders `frames` interleaved stereo frames in place. Without `mayRender` the filter is not
  // touched: the frames pass dry, one block late.
  void Process(float* stereo, int frames, const SpatialParams& params, bool mayRender = true);

 private:
  void EndBlock(const SpatialParams& p, bool mayRender);

  std::unique_ptr<SpatialFilter> filter_;
  bool waiting_ = false;  // for a filter: the sound passes dry meanwhile
  std::wstring errorText_;

  int inCount_ = 0;  // frames of the block being filled
  std::array<float, kBlockFrames> inLeft_{}, inRight_{};
  std::array<float, kBlockFrames> wetLeft_{}, wetRight_{};  // the block being played
  std::array<float, kBlockFrames> dryLeft_{}, dryRight_{};  // its input
  bool wetRendered_ = false;  // wetLeft_/wetRight_ hold a rendered block
  bool passedDry_ = false;    // a block of input went out dry since Reset
  float blend_ = 1.0f;
  float fade_ = 1.0f;  // of the rendered sound coming in
};

}  // namespace tb::spatial

// The run's processor, made on first use; UI thread.
tb::spatial::SpatialAudioProcessor* GetSpatialAudioProcessor();

// Readies the processor for a stream of `rate` Hz with the HRTF set of DefaultHrtfSetPath; UI
// thread, before the callback is attached. With the set of that rate kept, the processor renders
// from the first block; otherwise the set is read on the effect worker while the stream plays
// dry, and the rendered sound fades in once it is there. A filter that comes for an earlier
// start (an earlier stream, or the same stream started again) is dropped. `settled` runs on the
// UI thread once the set is known: with an empty text when the processor renders (before this
// returns when the set is kept), with the reason when the set cannot be read.
void StartSpatialAudio(int rate, std::function<void(const std::wstring& failure)> settled);

// The sample callback; `user` carries the stream's channel count (ChannelCountUser of
// sample_callbacks.h): anything but stereo is left as it is.
void SpatialAudioDsp(tb::audio::Handle dsp, tb::audio::Handle channel, float* buffer,
                     uint32_t bytes, void* user);
