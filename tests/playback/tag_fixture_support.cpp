// Fixtures of the tag tests.
#include "tag_fixture_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "playback/playback_state.h"
#include "playback/tempo/tempo_processor.h"
#include "platform/audio/engine.h"

namespace tb::test {

namespace {

// Puts the low 28 bits into four bytes of 7 bits each, highest first, each top bit clear. For
// example, 200 = 1·128 + 72 gives 00 00 01 48.
std::string Synchsafe(uint32_t value) {
  std::string out(4, '\0');
  for (int i = 3; i >= 0; --i, value >>= 7) out[i] = static_cast<char>(value & 0x7F);
  return out;
}

// Writes the low `bytes` bytes, most significant first, dropping higher bits. For example, 6 in 4
// bytes gives 00 00 00 06.
std::string BigEndian(uint32_t value, int bytes) {
  std::string out(bytes, '\0');
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) out[i] = static_cast<char>(value & 0xFF);
  return out;
}

// FF before 00 or a byte from E0 on gets a 00 after it.
std::string Unsync(const std::string& data) {
  // A trailing FF also gets a 00, so the output never ends in FF. For example, FF E0 becomes FF 00
  // E0, while FF 41 is left alone.
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    out += data[i];
    const bool ff = static_cast<unsigned char>(data[i]) == 0xFF;
    if (ff && (i + 1 == data.size() || data[i + 1] == '\0' ||
               static_cast<unsigned char>(data[i + 1]) >= 0xE0)) {
      out += '\0';
    }
  }
  return out;
}

// Silence of a given length with the tag blocks of a file.
class TagSource : public audio::Source {
 public:
  TagSource(audio::TagBlocks tags, const FixtureOptions& options)
      : tags_(std::move(tags)), options_(options) {}
  int SampleRate() const override { return options_.rate; }
  int Channels() const override { return options_.channels; }
  // With a known length the request is cut to what remains: 10 s at 8000 Hz is 80000 frames, so
  // 4096 asked at frame 78000 gives 2000. A live source (length -1) never shortens.
  int64_t Read(float* out, int64_t frames) override {
    if (LengthFrames() >= 0) frames = std::min(frames, LengthFrames() - position_);
    std::fill(out, out + frames * options_.channels, 0.0f);
    position_ += frames;
    return frames;
  }
  bool Ended() const override { return LengthFrames() >= 0 && position_ >= LengthFrames(); }
  int64_t LengthFrames() const override {
    return options_.seconds < 0 ? -1 : static_cast<int64_t>(options_.seconds * options_.rate);
  }
  int64_t PositionFrames() const override { return position_; }
  // Stores any frame and always reports success.
  bool Seek(int64_t frame) override {
    position_ = frame;
    return true;
  }
  // The pointer refers into tags_ and stays valid while the source does. Absent kinds give
  // nullptr.
  const std::string* Tag(audio::TagKind kind) const override {
    const auto found = tags_.find(kind);
    return found == tags_.end() ? nullptr : &found->second;
  }
  // Only the bitrate is known, and only when the options give a positive one.
  bool GetAttribute(audio::Attribute id, float* value) const override {
    if (id != audio::Attribute::Bitrate || options_.bitrate <= 0) return false;
    *value = options_.bitrate;
    return true;
  }

 private:
  audio::TagBlocks tags_;
  FixtureOptions options_;
  int64_t position_ = 0;
};

}  // namespace

std::string List(const std::vector<std::string>& entries) {
  std::string list;
  for (const std::string& entry : entries) list += entry + '\0';
  return list + '\0';
}

// The extended header follows each version's layout: version 4 has a synchsafe size of 6 plus one
// flag byte set to 1 and a zero flags byte; versions 2 and 3 have a 4-byte size of 6 and six zero
// bytes. Version 2 frames use 3-byte sizes with no flags, and version 3 frames use 4-byte sizes
// and two zero flag bytes.
std::string Id3v2Tag(int version, const std::vector<std::pair<std::string, std::string>>& frames,
                     int flags) {
  std::string body;
  if (flags & kExtendedHeader) {
    body += version == 4 ? Synchsafe(6) + std::string("\x01\x00", 2)
                         : BigEndian(6, 4) + std::string(6, '\0');
  }
  for (const auto& [id, data] : frames) {
    if (version == 2) {
      body += id + BigEndian(static_cast<uint32_t>(data.size()), 3) + data;
    } else if (version == 3) {
      body += id + BigEndian(static_cast<uint32_t>(data.size()), 4) + std::string(2, '\0') + data;
    } else if (flags & kUnsyncFrames) {
      // The data-length indicator holds the size before unsynchronisation, and the frame size
      // counts indicator and unsynchronised data together. The flag bytes 00 03 mark both.
      const std::string stored = Synchsafe(static_cast<uint32_t>(data.size())) + Unsync(data);
      body += id + Synchsafe(static_cast<uint32_t>(stored.size())) + std::string("\0\x03", 2) +
              stored;
    } else {
      const uint32_t size = static_cast<uint32_t>(data.size());
      body += id + ((flags & kPlainSizes) ? BigEndian(size, 4) : Synchsafe(size)) +
              std::string(2, '\0') + data;
    }
  }
  body += std::string(16, '\0');  // padding
  int header = 0;
  // Whole-tag unsynchronisation is applied only below version 4, padding included. kUnsyncTag
  // alone leaves a version 4 tag untouched.
  if ((flags & kUnsyncTag) && version < 4) {
    body = Unsync(body);
    header |= 0x80;
  }
  if (flags & kUnsyncFrames) header |= 0x80;
  // kFlagOnlyExtendedHeader sets this flag with no extended header written.
  if (flags & (kExtendedHeader | kFlagOnlyExtendedHeader)) header |= 0x40;
  // The header carries the version byte, a zero revision and the flags. Its size is synchsafe and
  // taken after unsynchronisation, so it counts the stored bytes.
  return std::string("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(header) +
         Synchsafe(static_cast<uint32_t>(body.size())) + body;
}

void OpenTagFixture(const audio::TagBlocks& tags, const FixtureOptions& options) {
  const audio::Handle source = audio::CreateSourceStream(
      std::make_unique<TagSource>(tags, options), audio::kStreamDecode | audio::kSampleFloat);
  // An ASSERT here returns only from this helper; callers must check for a fatal failure
  // themselves.
  ASSERT_NE(source, 0u);
  SetTempoAlgorithm(kTempoSoundTouch);
  ReleaseTempoProcessor();
  AudioStreams streams;
  streams.play = GetTempoProcessor()->Attach(source, static_cast<float>(options.rate), {});
  ASSERT_NE(streams.play, 0u);
  streams.tags = source;  // the tempo stream owns the source
  streams.frequency = static_cast<float>(options.rate);
  // Live exactly when TagSource reports no length.
  streams.live = options.seconds < 0;
  AudioStreamsMade(streams);
}

// Start and Stop pair. Stop removes the do-nothing poster before shutting the queue.
void SpeechCatcher::Start() {
  InitSpeechQueue();
  SetSpeechDrainPoster([] {});
}

void SpeechCatcher::Stop() {
  SetSpeechDrainPoster({});
  ShutdownSpeechQueue();
}

// Reads and empties the queue under g_speechLock, so the next Take sees only newer texts.
std::vector<std::string> SpeechCatcher::Take() {
  std::lock_guard<std::mutex> guard(g_speechLock);
  std::vector<std::string> texts;
  for (const SpeechItem& item : g_speechQueue) {
    texts.push_back((item.interrupt ? "! " : "+ ") + WideToUtf8(item.text));
  }
  g_speechQueue.clear();
  return texts;
}

}  // namespace tb::test
