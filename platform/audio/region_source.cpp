// The region reads its inner source through, never past its end, and moves its timeline by the
// region's start.
#include "platform/audio/region_source.h"

#include <algorithm>

namespace tb::audio {
namespace {

class RegionSource final : public Source {
 public:
  RegionSource(SourcePtr inner, int64_t start, int64_t length, std::string tags)
      : inner_(std::move(inner)), start_(start), length_(length), tags_(std::move(tags)) {}

  int SampleRate() const override { return inner_->SampleRate(); }
  int Channels() const override { return inner_->Channels(); }

  int64_t Read(float* out, int64_t frames) override {
    const int64_t wanted = std::min(frames, length_ - position_);
    if (wanted <= 0) return 0;
    const int64_t got = inner_->Read(out, wanted);
    if (got > 0) position_ += got;
    return got;
  }

  bool Ended() const override { return position_ >= length_ || inner_->Ended(); }
  int64_t LengthFrames() const override { return length_; }
  int64_t PositionFrames() const override { return position_; }

  bool Seek(int64_t frame) override {
    if (frame < 0 || frame > length_ || !inner_->Seek(start_ + frame)) return false;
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
  const int64_t length_;
  const std::string tags_;
  int64_t position_ = 0;
};

}  // namespace

SourcePtr MakeRegionSource(SourcePtr inner, int64_t start, int64_t end, std::string tags) {
  if (!inner || start < 0) return nullptr;
  const int64_t innerLength = inner->LengthFrames();
  if (innerLength >= 0 && (end < 0 || end > innerLength)) end = innerLength;
  if (end <= start || (start > 0 && !inner->Seek(start))) return nullptr;
  return std::make_unique<RegionSource>(std::move(inner), start, end - start, std::move(tags));
}

}  // namespace tb::audio
