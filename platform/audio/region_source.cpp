// The region reads its inner source through, never past its end, and moves its timeline by the
// region's start.
#include "platform/audio/region_source.h"

#include <algorithm>

namespace tb::audio {
namespace {

class RegionSource final : public Source {
 public:
  RegionSource(SourcePtr inner, int64_t start, int64_t end, std::string tags)
      : inner_(std::move(inner)), start_(start), end_(end), tags_(std::move(tags)) {}

  int SampleRate() const override { return inner_->SampleRate(); }
  int Channels() const override { return inner_->Channels(); }

  int64_t Read(float* out, int64_t frames) override {
    // Open-ended, the inner source says where it ends.
    const int64_t wanted = end_ < 0 ? frames : std::min(frames, end_ - start_ - position_);
    if (wanted <= 0) return 0;
    const int64_t got = inner_->Read(out, wanted);
    if (got > 0) position_ += got;
    return got;
  }

  bool Ended() const override {
    return inner_->Ended() || (end_ >= 0 && position_ >= end_ - start_);
  }
  // Open-ended, the region follows its inner source's length, which a decoder may correct once
  // it has read to the end.
  int64_t LengthFrames() const override {
    return (end_ < 0 ? inner_->LengthFrames() : end_) - start_;
  }
  int64_t PositionFrames() const override { return position_; }

  bool Seek(int64_t frame) override {
    if (frame < 0 || frame > LengthFrames() || !inner_->Seek(start_ + frame)) return false;
    position_ = frame;
    return true;
  }

  const std::string* Tag(TagKind kind) const override {
    return kind == TagKind::Ogg ? &tags_ : nullptr;
  }

  bool SetAttribute(Attribute id, float value) override { return inner_->SetAttribute(id, value); }
  bool GetAttribute(Attribute id, float* value) const override {
    return inner_->GetAttribute(id, value);
  }
  uint32_t TakeEvents() override { return inner_->TakeEvents(); }

 private:
  const SourcePtr inner_;
  const int64_t start_;
  const int64_t end_;  // -1: the inner source's end
  const std::string tags_;
  int64_t position_ = 0;
};

}  // namespace

SourcePtr MakeRegionSource(SourcePtr inner, int64_t start, int64_t end, std::string tags) {
  if (!inner || start < 0) return nullptr;
  const int64_t innerLength = inner->LengthFrames();
  if (innerLength < 0) return nullptr;
  if (end > innerLength) end = -1;
  if ((end < 0 ? innerLength : end) <= start || (start > 0 && !inner->Seek(start))) return nullptr;
  return std::make_unique<RegionSource>(std::move(inner), start, end, std::move(tags));
}

}  // namespace tb::audio
