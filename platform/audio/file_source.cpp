// Local-file decoding through libavformat and libavcodec (see file_source.h).
//
// The timeline: frame 0 is the first sample the decoder gives at the start of the file, after
// libavcodec has dropped the encoder's priming where the container says how much. Positions
// count delivered frames. A seek goes to a packet a little before the target and then decodes
// and drops up to the exact frame: the first frame decoded is placed by its timestamp relative
// to the first frame's of the file, and every later one right after the one before it, as a
// straight read counts them (Monkey's Audio stamps only the first of the frames of each packet;
// ASF rounds its timestamps to milliseconds). The length comes from the container and from
// decoding the last seconds once at open: the decoded end counts, except for the encoder's
// padding inside the last frame where the container says where the audio ends.
//
// Rates above kMaxTempoRate (DSD decodes at 352.8 kHz and more, some PCM at 384 kHz) are halved
// until they fit, so that every tempo processor takes the source.
#include "platform/audio/file_source.h"

#include "platform/audio/ffmpeg_binding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/audio/file_source_probe.h"
#include "platform/audio/tempo_source.h"

namespace tb::audio {
namespace {

struct FormatDeleter {
  std::shared_ptr<void> input;  // a stream input's reader, released after the demuxer closes
  void operator()(AVFormatContext* f) const { Av().avformat_close_input(&f); }
};
struct CodecDeleter {
  void operator()(AVCodecContext* c) const { Av().avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { Av().av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { Av().av_packet_free(&p); }
};
struct SwrDeleter {
  void operator()(SwrContext* s) const { Av().swr_free(&s); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

// How far before a seek target decoding starts, so that decoders with overlapping blocks or a
// bit reservoir (MP3, AAC, Vorbis, Opus) give the same samples as when read straight through.
constexpr double kSeekPrerollSeconds = 0.2;
// Seconds decoded at the end of the file at open to learn where the audio really ends, and how
// far past the container's end that decoding goes before the end is left to be found in play.
constexpr double kTailProbeSeconds = 3.0;
constexpr double kTailProbeBeyondSeconds = 30.0;
// Packets in a row that fail to decode before the source gives up.
constexpr int kMaxFailedPacketsInRow = 1000;

Error MapAvError(int code, Error otherwise) {
  if (code == AVERROR(ENOMEM)) return Error::Memory;
  return otherwise;
}

// A demuxer and decoder on the audio stream of one file.
struct Decoder {
  FormatPtr format;
  CodecPtr codec;
  FramePtr frame;
  PacketPtr packet;
  AVStream* stream = nullptr;
  bool inputEnded = false;  // the demuxer is done and the decoder has been told to drain
  int failedPackets = 0;    // packets in a row the decoder refused
};

// A local file by its "file:" URL, or, with `stream`, the input that `stream` prepares.
Error OpenDecoder(const std::string& url, Decoder* d, const StreamInput* stream = nullptr) {
  AVFormatContext* raw = Av().avformat_alloc_context();
  if (!raw) return Error::Memory;
  AVDictionary* options = nullptr;
  FormatDeleter deleter;
  const AVInputFormat* forced = nullptr;
  if (stream) {
    deleter.input = stream->prepare(raw, &options);
    if (!deleter.input) {
      Av().avformat_free_context(raw);
      Av().av_dict_free(&options);
      return Error::FileOpen;
    }
    if (!stream->formatName.empty()) forced = Av().av_find_input_format(stream->formatName.c_str());
  } else {
    Av().av_dict_set(&options, "protocol_whitelist", "file", 0);
  }
  const char* target = stream ? stream->url.c_str() : url.c_str();
  int r = Av().avformat_open_input(&raw, target, forced, &options);
  Av().av_dict_free(&options);
  if (r < 0) {  // avformat_open_input frees the context on failure
    if (r == AVERROR(ETIMEDOUT)) return Error::Timeout;
    if (r == AVERROR(ECONNREFUSED) || r == AVERROR_HTTP_NOT_FOUND || r == AVERROR_HTTP_FORBIDDEN ||
        r == AVERROR_HTTP_UNAUTHORIZED || r == AVERROR_HTTP_OTHER_4XX) {
      return Error::FileOpen;
    }
    if (r == AVERROR(ENOENT) || r == AVERROR(EACCES) || r == AVERROR(EISDIR) ||
        r == AVERROR(EPERM)) {
      return Error::FileOpen;
    }
    // A damaged header that claims a huge box makes the demuxer fail its allocation: that is a
    // broken file, not a machine out of memory.
    return Error::FileFormat;
  }
  d->format = FormatPtr(raw, std::move(deleter));

  r = Av().avformat_find_stream_info(raw, nullptr);
  if (r < 0) return Error::FileFormat;
  const AVCodec* decoder = nullptr;
  r = Av().av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (r == AVERROR_DECODER_NOT_FOUND) return Error::Codec;
  if (r < 0) return MapAvError(r, Error::FileFormat);
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    if (static_cast<int>(i) != r) raw->streams[i]->discard = AVDISCARD_ALL;
  }
  d->stream = raw->streams[r];

  d->codec.reset(Av().avcodec_alloc_context3(decoder));
  d->frame.reset(Av().av_frame_alloc());
  d->packet.reset(Av().av_packet_alloc());
  if (!d->codec || !d->frame || !d->packet) return Error::Memory;
  if (Av().avcodec_parameters_to_context(d->codec.get(), d->stream->codecpar) < 0) {
    return Error::Memory;
  }
  d->codec->pkt_timebase = d->stream->time_base;
  r = Av().avcodec_open2(d->codec.get(), decoder, nullptr);
  if (r < 0) return MapAvError(r, Error::Codec);
  if (d->codec->sample_rate <= 0 || d->codec->ch_layout.nb_channels <= 0) return Error::FileFormat;
  return Error::Ok;
}

enum class Next { Frame, End, Fail };

// Decodes the next audio frame into d->frame. Damaged packets are dropped and decoding goes
// on; the end of the input drains the decoder.
Next ReceiveFrame(Decoder* d) {
  for (;;) {
    int r = Av().avcodec_receive_frame(d->codec.get(), d->frame.get());
    if (r == 0) {
      d->failedPackets = 0;
      if (d->frame->nb_samples > 0) return Next::Frame;
      Av().av_frame_unref(d->frame.get());
      continue;
    }
    if (r == AVERROR_EOF) return Next::End;
    if (r == AVERROR(ENOMEM)) return Next::Fail;
    if (r != AVERROR(EAGAIN)) {
      if (++d->failedPackets > kMaxFailedPacketsInRow) return Next::Fail;
      if (!d->inputEnded) continue;
    }
    if (d->inputEnded) return Next::End;

    r = Av().av_read_frame(d->format.get(), d->packet.get());
    if (r < 0) {
      if (r == AVERROR(ENOMEM)) return Next::Fail;
      // End of file, a truncated file or a read error: what was read is played to its end.
      d->inputEnded = true;
      Av().avcodec_send_packet(d->codec.get(), nullptr);
      continue;
    }
    if (d->packet->stream_index != d->stream->index) {
      Av().av_packet_unref(d->packet.get());
      continue;
    }
    r = Av().avcodec_send_packet(d->codec.get(), d->packet.get());
    Av().av_packet_unref(d->packet.get());
    if (r == AVERROR(ENOMEM)) return Next::Fail;
    if (r < 0 && ++d->failedPackets > kMaxFailedPacketsInRow) return Next::Fail;
  }
}

void ResetDecoder(Decoder* d) {
  Av().avcodec_flush_buffers(d->codec.get());
  d->inputEnded = false;
  d->failedPackets = 0;
}

int64_t FrameTimestamp(const AVFrame* f) {
  return f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
}

// The rate the source delivers: the decoder's, halved while above what the tempo stream takes.
int DeliveredRate(int decoderRate) {
  int rate = decoderRate;
  while (rate > kMaxTempoRate) rate /= 2;
  return rate;
}

AVChannelLayout LayoutOrDefault(const AVChannelLayout& layout) {
  AVChannelLayout out{};
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    Av().av_channel_layout_default(&out, layout.nb_channels);
  } else {
    Av().av_channel_layout_copy(&out, &layout);
  }
  return out;
}

template <typename T>
void Interleave(const AVFrame* f, int channels, bool planar, float scale, float* out) {
  const int n = f->nb_samples;
  if (!planar) {
    const T* in = reinterpret_cast<const T*>(f->extended_data[0]);
    for (int64_t i = 0, count = int64_t(n) * channels; i < count; ++i) out[i] = float(in[i]) * scale;
    return;
  }
  for (int c = 0; c < channels; ++c) {
    const T* in = reinterpret_cast<const T*>(f->extended_data[c]);
    for (int i = 0; i < n; ++i) out[int64_t(i) * channels + c] = float(in[i]) * scale;
  }
}

class FileSource final : public Source {
 public:
  FileSource(Decoder decoder, TagBlocks tags, FileFacts facts)
      : d_(std::move(decoder)), tags_(std::move(tags)), facts_(facts) {
    rate_ = DeliveredRate(d_.codec->sample_rate);
    channels_ = d_.codec->ch_layout.nb_channels;
    if (facts_.frames > 0) {
      facts_.frames = Av().av_rescale(facts_.frames, rate_, d_.codec->sample_rate);
    }
    outLayout_ = LayoutOrDefault(d_.codec->ch_layout);
  }
  ~FileSource() override {
    Av().av_channel_layout_uninit(&outLayout_);
    Av().av_channel_layout_uninit(&swrLayout_);
  }

  // Decodes the first frame, which fixes the start of the timeline; FileFormat when the file
  // gives no audio at all.
  void UseStreamInput(const StreamInput& stream) { stream_ = stream; }

  Error Start(const std::string& url) {
    url_ = url;
    // The Ogg demuxer indexes the pages it reads with timestamps that are off near the end
    // of a stream, and a later seek through that index lands off target; a fresh demuxer
    // finds pages by their granule positions, which are exact.
    reopenToSeek_ = std::strcmp(d_.format->iformat->name, "ogg") == 0;
    const Next n = ReceiveFrame(&d_);
    if (n == Next::Fail) return Error::Memory;
    if (n == Next::End) return Error::FileFormat;
    const int64_t ts = FrameTimestamp(d_.frame.get());
    const AVStream* st = d_.stream;
    origin_ = ts != AV_NOPTS_VALUE ? ts : (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0);
    if (!Convert()) return Error::Memory;
    FindLength(url);
    return Error::Ok;
  }

  int SampleRate() const override { return rate_; }
  int Channels() const override { return channels_; }
  int64_t LengthFrames() const override { return length_; }
  int64_t PositionFrames() const override { return position_; }
  bool Ended() const override { return finished_ || (cap_ >= 0 && position_ >= cap_); }

  int64_t Read(float* out, int64_t frames) override {
    if (failed_) return -1;
    int64_t done = 0;
    while (done < frames && !finished_) {
      if (cap_ >= 0 && position_ >= cap_) {
        Finish();
        break;
      }
      if (pendingOffset_ == pendingFrames_) {
        if (!DecodeNext()) break;
        continue;
      }
      int64_t n = std::min(frames - done, pendingFrames_ - pendingOffset_);
      if (cap_ >= 0) n = std::min(n, cap_ - position_);
      std::memcpy(out + done * channels_, pending_.data() + pendingOffset_ * channels_,
                  size_t(n) * channels_ * sizeof(float));
      done += n;
      pendingOffset_ += n;
      position_ += n;
    }
    if (failed_ && done == 0) return -1;
    return done;
  }

  bool Seek(int64_t frame) override {
    if (failed_ || frame < 0) return false;
    if (cap_ >= 0 && frame > cap_) return false;
    if (finished_ && cap_ < 0 && frame > length_) return false;
    const int64_t preroll = std::max<int64_t>(
        int64_t(rate_ * kSeekPrerollSeconds),
        Av().av_rescale(d_.stream->codecpar->seek_preroll, rate_,
                   std::max(1, d_.stream->codecpar->sample_rate)));
    // Each retry starts further back, the last one at the start of the file, for demuxers
    // whose seek lands after the time asked.
    const int64_t prerolls[] = {preroll, preroll * 10, preroll * 100, -1};
    for (int64_t back : prerolls) {
      const Landing landing = SeekAndDecode(frame, back);
      if (landing == Landing::Reached) return true;
      if (landing == Landing::End) {
        // Timestamps rounded to the container's time base may place the decoded end a frame or
        // two short of the length that decoding counted: a target within it is the end.
        if (endKnown_ && frame <= length_) position_ = frame;
        Finish();
        return frame <= length_;
      }
      if (landing == Landing::Fail) return false;
    }
    return false;  // the demuxer could not seek at all
  }

  const std::string* Tag(TagKind kind) const override {
    auto it = tags_.find(kind);
    return it == tags_.end() ? nullptr : &it->second;
  }

  bool GetAttribute(Attribute id, float* value) const override {
    if (id == Attribute::Bitrate) {
      *value = facts_.kbps;
      return true;
    }
    if (id == Attribute::Vbr) {
      *value = facts_.vbr ? 1.0f : 0.0f;
      return true;
    }
    return false;
  }

 private:
  enum class Landing { Reached, Late, End, Fail };

  int64_t ToFrames(int64_t ts) const {
    return Av().av_rescale_q(ts - origin_, d_.stream->time_base, AVRational{1, rate_});
  }
  int64_t ToTimestamp(int64_t frame) const {
    return origin_ + Av().av_rescale_q(frame, AVRational{1, rate_}, d_.stream->time_base);
  }

  // A decoded frame's length in delivered frames.
  int64_t DeliveredFrames(const AVFrame* f) const {
    if (f->sample_rate == rate_) return f->nb_samples;
    return Av().av_rescale(f->nb_samples, rate_, std::max(1, f->sample_rate));
  }

  // Where a decoded frame starts: right after the frame before it (`previousEnd`), as reading
  // straight through counts; the first one after a seek (previousEnd -1) by its timestamp,
  // -1 when it has none.
  int64_t FrameStart(const AVFrame* f, int64_t previousEnd) const {
    if (previousEnd >= 0) return previousEnd;
    const int64_t ts = FrameTimestamp(f);
    return ts != AV_NOPTS_VALUE ? ToFrames(ts) : -1;
  }

  // The container's length, checked against the decoded end of the file. Decoded audio past
  // the container's end by no more than the last frame is the encoder's padding, cut there;
  // more means the container undercounts, and the whole is played.
  void FindLength(const std::string& url) {
    const AVStream* st = d_.stream;
    const AVFormatContext* fmt = d_.format.get();
    int64_t container = -1;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
      const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
      container = ToFrames(start + st->duration);
    } else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
      container = Av().av_rescale_q(fmt->duration, AV_TIME_BASE_Q, AVRational{1, rate_});
    }
    if (facts_.frames > 0) container = container > 0 ? std::min(container, facts_.frames) : facts_.frames;
    if (container <= 0) return;  // unknown until the end is reached
    length_ = container;
    if (fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return;  // a guess
    if (stream_) {
      cap_ = container;  // the end of a stream may not have arrived yet
      return;
    }
    const DecodedTail tail = DecodedEnd(url, container);
    if (tail.end < 0) return;  // found in play
    endKnown_ = true;
    // A tracker module's song ends where its length says; the renderer goes on a little.
    const bool songLength = std::strcmp(fmt->iformat->name, "libopenmpt") == 0;
    if (songLength || tail.end <= container || tail.end - container <= tail.lastFrame) {
      length_ = std::min(tail.end, container);
      cap_ = container;
    } else {
      length_ = tail.end;
    }
  }

  struct DecodedTail {
    int64_t end = -1;       // frame after the last decoded one
    int64_t lastFrame = 0;  // frames of the last decoded frame
  };

  // Where the decoded audio of the file ends, from a second decoder that decodes the last
  // seconds before `container`; end -1 when that cannot be told soon.
  DecodedTail DecodedEnd(const std::string& url, int64_t container) const {
    DecodedTail tail;
    Decoder probe;
    if (OpenDecoder(url, &probe) != Error::Ok) return tail;
    const int64_t fromFrame = container - int64_t(rate_ * kTailProbeSeconds);
    // A short file is decoded whole from its start.
    if (fromFrame > 0 && Av().av_seek_frame(probe.format.get(), probe.stream->index,
                                       ToTimestamp(fromFrame), AVSEEK_FLAG_BACKWARD) < 0) {
      return tail;
    }
    const int64_t giveUpAt = container + int64_t(rate_ * kTailProbeBeyondSeconds);
    int64_t end = fromFrame > 0 ? -1 : 0;
    int64_t last = 0;
    Next n;
    while ((n = ReceiveFrame(&probe)) == Next::Frame) {
      const int64_t start = FrameStart(probe.frame.get(), end);
      if (start < 0) return tail;
      last = DeliveredFrames(probe.frame.get());
      end = std::max(end, start + last);
      Av().av_frame_unref(probe.frame.get());
      if (end > giveUpAt) return tail;
    }
    if (n == Next::Fail) return tail;
    tail.end = end;
    tail.lastFrame = last;
    return tail;
  }

  // Moves the demuxer `back` frames before the target (-1: to the start of the file) and
  // decodes up to the frame that holds the target.
  Landing SeekAndDecode(int64_t target, int64_t back) {
    if (reopenToSeek_) {
      Decoder fresh;
      if (OpenDecoder(url_, &fresh, stream_ ? &*stream_ : nullptr) != Error::Ok) return Landing::Fail;
      d_ = std::move(fresh);
    }
    AVFormatContext* fmt = d_.format.get();
    const int index = d_.stream->index;
    int r = 0;  // a fresh demuxer already stands at the start
    if (back < 0 && !reopenToSeek_) {
      r = Av().av_seek_frame(fmt, index, origin_, AVSEEK_FLAG_BACKWARD);
      if (r < 0) r = Av().avformat_seek_file(fmt, index, INT64_MIN, origin_, origin_, 0);
    } else if (back >= 0) {
      r = Av().av_seek_frame(fmt, index, ToTimestamp(target - back), AVSEEK_FLAG_BACKWARD);
    }
    if (r < 0) return Landing::Late;
    ResetDecoder(&d_);
    swr_.reset();  // what the resampler held belongs to the old place
    pendingFrames_ = pendingOffset_ = dropFrames_ = 0;
    finished_ = false;
    bool first = true;
    // End of the last frame decoded since the seek; from the start of the file, frames without
    // timestamps are counted from frame 0.
    int64_t decodedEnd = back < 0 ? 0 : -1;
    for (;;) {
      const Next n = ReceiveFrame(&d_);
      if (n == Next::Fail) {
        failed_ = true;
        return Landing::Fail;
      }
      if (n == Next::End) {
        // The file ends at or before the target: the position is the real end when known.
        position_ = decodedEnd >= 0 ? std::min(target, decodedEnd) : target;
        return Landing::End;
      }
      const int64_t start = FrameStart(d_.frame.get(), decodedEnd);
      const int64_t count = DeliveredFrames(d_.frame.get());
      // Late: the demuxer landed after the target, or on a frame that cannot be placed. From
      // the start of the file, the frame found is taken as the target.
      if (first && back >= 0 && (start < 0 || start > target)) {
        Av().av_frame_unref(d_.frame.get());
        return Landing::Late;
      }
      first = false;
      decodedEnd = start + count;
      if (start + count <= target) {
        Av().av_frame_unref(d_.frame.get());
        continue;
      }
      dropFrames_ = std::max<int64_t>(0, target - start);
      if (!Convert()) {
        failed_ = true;
        return Landing::Fail;
      }
      position_ = target;
      return Landing::Reached;
    }
  }

  // Decodes the next frame into the pending buffer; false at the end or on failure.
  bool DecodeNext() {
    const Next n = ReceiveFrame(&d_);
    if (n == Next::Frame && Convert()) return true;
    if (n == Next::End) {
      if (DrainResampler()) return true;
      Finish();
    } else {
      failed_ = true;
    }
    return false;
  }

  // The end is reached: from now on the length is what was really decoded.
  void Finish() {
    finished_ = true;
    endKnown_ = true;
    length_ = position_;
    if (cap_ >= 0) cap_ = position_;
  }

  // Converts d_.frame to interleaved float in the pending buffer, dropping what is left of
  // dropFrames_ at its start, and releases the frame.
  bool Convert() {
    AVFrame* f = d_.frame.get();
    const bool converted = ConvertFrame(f);
    Av().av_frame_unref(f);
    if (!converted) return false;
    DropPending();
    return true;
  }

  void DropPending() {
    pendingOffset_ = std::min(dropFrames_, pendingFrames_);
    dropFrames_ -= pendingOffset_;
  }

  // At the end of the input, the last frames the resampler still holds; false when none.
  bool DrainResampler() {
    if (!swr_) return false;
    const int room = Av().swr_get_out_samples(swr_.get(), 0);
    if (room <= 0) return false;
    try {
      pending_.resize(size_t(room) * channels_);
    } catch (const std::bad_alloc&) {
      return false;
    }
    auto* out = reinterpret_cast<uint8_t*>(pending_.data());
    const int got = Av().swr_convert(swr_.get(), &out, room, nullptr, 0);
    if (got <= 0) return false;
    pendingFrames_ = got;
    DropPending();
    return true;
  }

  bool ConvertFrame(const AVFrame* f) {
    const int n = f->nb_samples;
    const auto format = static_cast<AVSampleFormat>(f->format);
    const bool direct = f->sample_rate == rate_ && f->ch_layout.nb_channels == channels_;
    try {
      if (direct) {
        const bool planar = Av().av_sample_fmt_is_planar(format);
        pending_.resize(size_t(n) * channels_);
        switch (Av().av_get_packed_sample_fmt(format)) {
          case AV_SAMPLE_FMT_FLT:
            Interleave<float>(f, channels_, planar, 1.0f, pending_.data());
            break;
          case AV_SAMPLE_FMT_S16:
            Interleave<int16_t>(f, channels_, planar, 1.0f / 32768.0f, pending_.data());
            break;
          case AV_SAMPLE_FMT_S32:
            Interleave<int32_t>(f, channels_, planar, 1.0f / 2147483648.0f, pending_.data());
            break;
          default:
            return Resample(f);
        }
        pendingFrames_ = n;
        return true;
      }
      return Resample(f);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // Every other sample format, and a rate or channel change in the middle of a file, goes
  // through libswresample to the format the source started with.
  bool Resample(const AVFrame* f) {
    AVChannelLayout in = LayoutOrDefault(f->ch_layout);
    const bool same = swr_ && f->format == swrFormat_ && f->sample_rate == swrRate_ &&
                      Av().av_channel_layout_compare(&in, &swrLayout_) == 0;
    if (!same) {
      SwrContext* s = nullptr;
      if (Av().swr_alloc_set_opts2(&s, &outLayout_, AV_SAMPLE_FMT_FLT, rate_, &in,
                              static_cast<AVSampleFormat>(f->format), f->sample_rate, 0,
                              nullptr) < 0 ||
          Av().swr_init(s) < 0) {
        Av().swr_free(&s);
        Av().av_channel_layout_uninit(&in);
        return false;
      }
      swr_.reset(s);
      swrFormat_ = f->format;
      swrRate_ = f->sample_rate;
      Av().av_channel_layout_uninit(&swrLayout_);
      swrLayout_ = in;
    } else {
      Av().av_channel_layout_uninit(&in);
    }
    const int room = Av().swr_get_out_samples(swr_.get(), f->nb_samples);
    if (room < 0) return false;
    pending_.resize(size_t(room) * channels_);
    auto* out = reinterpret_cast<uint8_t*>(pending_.data());
    const int got = Av().swr_convert(swr_.get(), &out, room,
                                const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (got < 0) return false;
    pendingFrames_ = got;
    return true;
  }

  Decoder d_;
  std::string url_;
  std::optional<StreamInput> stream_;  // set for a stream input instead of a file
  bool reopenToSeek_ = false;
  TagBlocks tags_;
  FileFacts facts_;
  int rate_ = 0;
  int channels_ = 0;
  AVChannelLayout outLayout_{};
  int64_t origin_ = 0;     // timestamp of frame 0, in the stream's time base
  int64_t length_ = -1;    // frames; -1 unknown
  bool endKnown_ = false;  // length_ is where decoding ends, not the container's word
  int64_t cap_ = -1;       // frames never read past (the container's end); -1 none
  int64_t position_ = 0;   // frames
  bool finished_ = false;
  bool failed_ = false;

  std::vector<float> pending_;  // interleaved frames of the last decoded frame
  int64_t pendingFrames_ = 0;
  int64_t pendingOffset_ = 0;   // frames of pending_ already delivered
  int64_t dropFrames_ = 0;      // frames still to drop on the way to a seek's target

  SwrPtr swr_;
  int swrFormat_ = -1;
  int swrRate_ = 0;
  AVChannelLayout swrLayout_{};
};

// The path made absolute and given FFmpeg's file protocol, so that nothing in the name can
// choose another protocol.
std::string FileUrl(const std::string& path) {
  if (!path.empty() && path[0] == '/') return "file:" + path;
  std::string cwd(4096, '\0');
  if (!getcwd(cwd.data(), cwd.size())) return {};
  cwd.resize(std::strlen(cwd.c_str()));
  return "file:" + cwd + "/" + path;
}

bool IsReadableFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

Error OpenInto(const std::string& path, SourcePtr* out) {
  if (path.empty() || path.find('\0') != std::string::npos || !IsReadableFile(path)) {
    return Error::FileOpen;
  }
  const std::string url = FileUrl(path);
  if (url.empty()) return Error::FileOpen;
  Decoder decoder;
  if (const Error e = OpenDecoder(url, &decoder); e != Error::Ok) return e;
  const std::string absolute = url.substr(5);
  FileFacts facts = ReadFileFacts(absolute, decoder.format.get(), decoder.stream);
  auto source = std::make_unique<FileSource>(std::move(decoder), ReadFileTags(absolute), facts);
  if (const Error e = source->Start(url); e != Error::Ok) return e;
  *out = std::move(source);
  return Error::Ok;
}

Error OpenStreamInto(const StreamInput& stream, SourcePtr* out) {
  Decoder decoder;
  if (const Error e = OpenDecoder(stream.url, &decoder, &stream); e != Error::Ok) return e;
  FileFacts facts = ReadFileFacts(std::string(), decoder.format.get(), decoder.stream);
  auto source = std::make_unique<FileSource>(std::move(decoder), TagBlocks(), facts);
  source->UseStreamInput(stream);
  if (const Error e = source->Start(stream.url); e != Error::Ok) return e;
  *out = std::move(source);
  return Error::Ok;
}

}  // namespace

bool FileHasVideo(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos || !IsReadableFile(path)) return false;
  if (!BindFfmpeg()) return false;
  const std::string url = FileUrl(path);
  if (url.empty()) return false;
  AVFormatContext* raw = nullptr;
  AVDictionary* options = nullptr;
  Av().av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int r = Av().avformat_open_input(&raw, url.c_str(), nullptr, &options);
  Av().av_dict_free(&options);
  if (r < 0) return false;
  FormatPtr format(raw);
  // Formats without a header (MPEG transport and program streams) list their streams only
  // once packets have been read.
  if (raw->nb_streams == 0 || (raw->ctx_flags & AVFMTCTX_NOHEADER)) {
    if (Av().avformat_find_stream_info(raw, nullptr) < 0) return false;
  }
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    const AVStream* st = raw->streams[i];
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      return true;
    }
  }
  return false;
}

SourcePtr OpenStreamSource(const StreamInput& input, Error* error) {
  SourcePtr source;
  Error e = Error::Codec;  // no decoder at all without FFmpeg
  try {
    if (BindFfmpeg()) e = OpenStreamInto(input, &source);
  } catch (const std::bad_alloc&) {
    e = Error::Memory;
  }
  if (error) *error = e;
  return e == Error::Ok ? std::move(source) : nullptr;
}

SourcePtr OpenFileSource(const std::string& path, Error* error) {
  SourcePtr source;
  Error e = Error::Codec;  // no decoder at all without FFmpeg
  try {
    if (BindFfmpeg()) e = OpenInto(path, &source);
  } catch (const std::bad_alloc&) {
    e = Error::Memory;
  }
  if (error) *error = e;
  return e == Error::Ok ? std::move(source) : nullptr;
}

}  // namespace tb::audio
