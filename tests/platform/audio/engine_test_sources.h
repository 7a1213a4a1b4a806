#pragma once
// Generated sources for the engine's tests: a sine of known frequency (each frame's value is a
// function of its index, so a test can tell which frames it got), with optional tag blocks.
#include <cmath>
#include <map>
#include <string>

#include "platform/audio/capture.h"
#include "platform/audio/engine.h"
#include "test_support.h"

namespace tb::audio::test {

class SineSource : public Source {
 public:
  SineSource(int rate, int channels, int64_t frames, double hz = 440.0)
      : rate_(rate), channels_(channels), frames_(frames), hz_(hz) {}

  // The value of channel c at frame f.
  static float Value(int rate, double hz, int64_t f, int c) {
    return static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(f) / rate) +
                              0.01 * c);
  }

  int SampleRate() const override { return rate_; }
  int Channels() const override { return channels_; }
  int64_t Read(float* out, int64_t frames) override {
    const int64_t n = std::min(frames, frames_ - pos_);
    for (int64_t i = 0; i < n; ++i) {
      for (int c = 0; c < channels_; ++c) out[i * channels_ + c] = Value(rate_, hz_, pos_ + i, c);
    }
    pos_ += n;
    return n;
  }
  bool Ended() const override { return pos_ >= frames_; }
  int64_t LengthFrames() const override { return frames_; }
  int64_t PositionFrames() const override { return pos_; }
  bool Seek(int64_t frame) override {
    if (frame < 0 || frame > frames_) return false;
    pos_ = frame;
    return true;
  }
  const std::string* Tag(TagKind kind) const override {
    const auto it = tags_.find(kind);
    return it == tags_.end() ? nullptr : &it->second;
  }
  void SetTag(TagKind kind, std::string block) { tags_[kind] = std::move(block); }

 private:
  const int rate_;
  const int channels_;
  const int64_t frames_;
  const double hz_;
  int64_t pos_ = 0;
  std::map<TagKind, std::string> tags_;
};

// An engine initialised on a device for the length of a test.
class EngineSession {
 public:
  explicit EngineSession(int device = 0) { ok_ = InitEngine(device, 44100); }
  ~EngineSession() {
    if (ok_) FreeEngine();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// Waits (a hang guard only) until the stream has `frames` decoded ahead of what was heard.
inline bool WaitBuffered(Handle h, int64_t frames) {
  return tb::test::WaitUntil([&] { return BufferedFrames(h) >= frames; });
}

}  // namespace tb::audio::test
