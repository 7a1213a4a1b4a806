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
// One processor serves the run. Init builds everything on the UI thread while the callback is
// not attached; afterwards only the callback touches it, on the mixing thread, without lock or
// allocation, reading the parameters as the UI thread writes them.
#include <array>
#include <cstdint>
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

class SpatialAudioProcessor {
 public:
  static constexpr int kSlots = 6;  // FL (or left), FR (or right), C, SL, SR, RC

  // Makes the renderer ready for a stream of `rate` Hz with the HRTF set at `hrtfPath` and
  // clears every memory of earlier sound. The sets of the last few rates are kept, so a
  // playlist that mixes 44.1 and 48 kHz files reads (and resamples) each only once.
  // False, with ErrorText saying why, when the set cannot be read.
  bool Init(int rate, const std::string& hrtfPath);
  bool Ready() const { return ready_; }
  const std::wstring& ErrorText() const { return errorText_; }
  const HrtfSet* Set() const { return set_.get(); }

  // Renders `frames` interleaved stereo frames in place.
  void Process(float* stereo, int frames, const SpatialParams& params);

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
  void RenderBlock(const SpatialParams& p);
  void TransformFeeds();
  // The block of both ears for `scene` from the transformed inputs, into wetLeft_/wetRight_
  // (fade 0) or faded in over the block against what they hold (fade 1).
  void Convolve(const Scene& scene, float* left, float* right);

  static constexpr size_t kKeptSets = 4;
  std::vector<std::shared_ptr<const HrtfSet>> sets_;  // oldest first
  std::shared_ptr<const HrtfSet> set_;
  bool ready_ = false;
  std::wstring errorText_;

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

  int inCount_ = 0;  // frames of the block being filled
  std::array<float, kBlockFrames> inLeft_{}, inRight_{};
  std::array<float, kBlockFrames> wetLeft_{}, wetRight_{};  // the block being played
  std::array<float, kBlockFrames> dryLeft_{}, dryRight_{};  // its input
  float blend_ = 1.0f;
};

}  // namespace tb::spatial

// The run's processor, made on first use; UI thread.
tb::spatial::SpatialAudioProcessor* GetSpatialAudioProcessor();

// Readies the processor for a stream of `rate` Hz with the HRTF set of DefaultHrtfSetPath.
// UI thread, before the callback is attached. False with the processor's ErrorText on failure.
bool SpatialAudioInit(int rate);

// The sample callback; `user` carries the stream's channel count (ChannelCountUser of
// sample_callbacks.h): anything but stereo is left as it is.
void SpatialAudioDsp(tb::audio::Handle dsp, tb::audio::Handle channel, float* buffer,
                     uint32_t bytes, void* user);
