// Encoders (encoder.h). Starting one does all that can fail on the caller's thread: the codec and
// muxer are opened, the temporary file created and the header written. Then a writer thread takes
// over the FFmpeg state, and a stage in the channel's chain feeds it through a SampleRing.
//
// Life of an encoder: the table holds it while its tap is in the chain; the tap's detach call
// (the stage removed, or the channel freed) takes it out of the table and tells the writer to
// finish. The writer holds its own reference, drains what is left, writes the trailer and renames
// the file, then marks the encoder finished and calls its end notice. StopEncoder and the detach
// call wait for that, except on the update thread, which must not wait for the disk; FreeEngine
// waits for every writer.
//
// The Frequency of a playing stream reaches the writer as marks in a small queue beside the ring
// (the sample count from which a step holds); the writer resamples by the step in force, with
// the mixer's interpolation, and passes the samples through untouched while the step is 1.
#include "platform/audio/encoder.h"

#include "platform/audio/ffmpeg_binding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <thread>

#include "platform/audio/encoder_ring.h"
#include "platform/audio/engine_internal.h"

namespace tb::audio {
namespace {

// Seconds of audio the ring holds, and its upper bound in samples (64 MiB).
constexpr int kRingSeconds = 8;
constexpr size_t kMaxRingSamples = size_t{16} << 20;
constexpr int kDefaultFrameSize = 1024;  // frames per encoder call when the codec takes any
constexpr int kIoBufferBytes = 64 * 1024;
constexpr int kRateMarks = 64;             // Frequency changes in flight between tap and writer
constexpr int kResampledFrames = 4096;     // frames per piece of resampled output

// Writers still running, so that FreeEngine can wait for every file to be closed.
std::atomic<int> g_runningWriters{0};

struct FormatRow {
  EncoderFormat format;
  const char* muxer;
  const char* codec;
  AVSampleFormat sampleFormat;
};
// WAV and FLAC are written from 16-bit samples, MP3 and Vorbis from the floats themselves.
constexpr FormatRow kFormats[] = {
    {EncoderFormat::Wav, "wav", "pcm_s16le", AV_SAMPLE_FMT_S16},
    {EncoderFormat::Mp3, "mp3", "libmp3lame", AV_SAMPLE_FMT_FLTP},
    {EncoderFormat::Ogg, "ogg", "libvorbis", AV_SAMPLE_FMT_FLTP},
    {EncoderFormat::Flac, "flac", "flac", AV_SAMPLE_FMT_S16},
};

std::mutex g_codecOverrideMutex;
std::map<EncoderFormat, std::string> g_codecOverrides;

const FormatRow* FindFormat(EncoderFormat format) {
  for (const FormatRow& row : kFormats) {
    if (row.format == format) return &row;
  }
  return nullptr;
}

std::string CodecName(const FormatRow& row) {
  std::lock_guard lock(g_codecOverrideMutex);
  const auto it = g_codecOverrides.find(row.format);
  return it == g_codecOverrides.end() ? row.codec : it->second;
}

bool BitrateAccepted(const EncoderSettings& s) {
  switch (s.format) {
    case EncoderFormat::Mp3: return s.bitrate >= 8 && s.bitrate <= 320;
    case EncoderFormat::Ogg:
      return s.bitrate == 0 ? std::isfinite(s.quality) && s.quality >= -1 && s.quality <= 10
                            : s.bitrate >= 32 && s.bitrate <= 500;
    case EncoderFormat::Wav:
    case EncoderFormat::Flac: return true;
  }
  return false;
}

// The file being written: a temporary name beside the final path, renamed when it is whole.
struct OutputFile {
  int fd = -1;
  std::string temporary;
  std::string path;

  ~OutputFile() { Discard(); }

  // Error::Ok, or Create when no file can be made there.
  Error Create(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error::Create;
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
      const std::string name = target + suffix;
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        temporary = name;
        path = target;
        return Error::Ok;
      }
      if (errno != EEXIST) break;
    }
    return Error::Create;
  }

  // Flushes the file to the disk and gives it its name; false (and the file removed) on failure.
  bool Commit() {
    const bool ok = ::fsync(fd) == 0 && ::close(fd) == 0;
    fd = -1;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) {
      temporary.clear();
      return true;
    }
    Discard();
    return false;
  }

  void Discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
  }
};

int WriteFile(void* opaque, uint8_t* data, int size) {
  const int fd = static_cast<OutputFile*>(opaque)->fd;
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
    done += static_cast<int>(n);
  }
  return done;
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
  const int fd = static_cast<OutputFile*>(opaque)->fd;
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
  }
  const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

// From sample `sample` of the ring on, the writer takes `step` channel frames per file frame.
struct RateMark {
  uint64_t sample = 0;
  double step = 1;
};

struct Encoder {
  Handle handle = 0;
  Handle channel = 0;
  const detail::Channel* player = nullptr;  // a playing channel, whose Frequency the tap reads
  void (*onEnd)(Handle, Error, void*) = nullptr;
  void* user = nullptr;
  Handle stage = 0;  // the tap in the channel's chain
  int channels = 0;
  int rate = 0;
  std::unique_ptr<detail::SampleRing> ring;
  std::atomic<bool> stopped{false};     // StopEncoder was called: the tap ignores further blocks
  std::atomic<bool> ending{false};      // the writer drains the ring and finishes
  std::atomic<bool> abandoned{false};   // the start failed late: the file is removed, not kept
  std::atomic<uint32_t> wake{0};        // bumped for every block and for the end
  std::atomic<uint32_t> finished{0};    // 1 once the file is closed
  std::atomic<int> result{0};           // the writer's outcome (an Error), read once finished
  std::atomic<uint64_t> droppedFrames{0};
  // The file holds what was heard: the writer encodes the samples pushed up to what the
  // listener had heard at the last block, and at the end up to what a stop found heard.
  std::atomic<uint64_t> heardSamples{0};
  std::atomic<uint64_t> endSample{UINT64_MAX};

  // Frequency changes: written by the tap, read by the writer.
  RateMark marks[kRateMarks];
  std::atomic<uint32_t> marksWritten{0};
  std::atomic<uint32_t> marksRead{0};
  // The tap's own (engine thread): samples pushed into the ring, the step last marked.
  uint64_t tapSamples = 0;
  double tapStep = 1;

  // Owned by the starting thread, then by the writer.
  OutputFile file;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int frameSize = 0;  // frames per encoder call
  int frameFill = 0;  // frames already in `frame`
  int64_t pts = 0;    // frames handed to the codec
  bool failed = false;
  std::vector<float> chunk;  // the writer's copy of what it took from the ring
  uint64_t takenSamples = 0;  // taken from the ring so far
  double step = 1;            // the step in force
  // Resampling, once a step other than 1 was met: the frames not yet passed (and the one
  // before, for the interpolation), the position of the next file frame among them.
  bool resampling = false;
  std::vector<float> held;
  double heldPos = 0;
  std::vector<float> resampled;

  ~Encoder() {
    Av().av_packet_free(&packet);
    Av().av_frame_free(&frame);
    Av().avcodec_free_context(&codec);
    if (format != nullptr) Av().avformat_free_context(format);
    if (io != nullptr) Av().av_freep(&io->buffer);
    Av().avio_context_free(&io);
  }

  void BeginEnd() {
    ending.store(true, std::memory_order_release);
    wake.fetch_add(1, std::memory_order_release);
    wake.notify_one();
  }

  void WaitFinished() {
    while (finished.load(std::memory_order_acquire) == 0) finished.wait(0);
  }
};
using EncoderPtr = std::shared_ptr<Encoder>;

struct EncoderTable {
  std::mutex mutex;
  std::map<Handle, EncoderPtr> encoders;
};
EncoderTable& Table() {
  static EncoderTable table;
  return table;
}

EncoderPtr Find(Handle handle) {
  EncoderTable& t = Table();
  std::lock_guard lock(t.mutex);
  const auto it = t.encoders.find(handle);
  return it == t.encoders.end() ? nullptr : it->second;
}

void Forget(Handle handle) {
  EncoderPtr gone;  // released after the lock
  EncoderTable& t = Table();
  std::lock_guard lock(t.mutex);
  if (const auto it = t.encoders.find(handle); it != t.encoders.end()) {
    gone = std::move(it->second);
    t.encoders.erase(it);
  }
}

Error MapOpenError(int code, Error otherwise) {
  return code == AVERROR(ENOMEM) ? Error::Memory : otherwise;
}

// Opens the codec and the muxer on the temporary file and writes the header.
Error Open(Encoder& e, const FormatRow& row, const EncoderSettings& settings,
           const std::string& path) {
  const AVCodec* codec = Av().avcodec_find_encoder_by_name(CodecName(row).c_str());
  const AVOutputFormat* muxer = Av().av_guess_format(row.muxer, nullptr, nullptr);
  if (codec == nullptr || muxer == nullptr || codec->type != AVMEDIA_TYPE_AUDIO) {
    return Error::Codec;
  }
  e.codec = Av().avcodec_alloc_context3(codec);
  if (e.codec == nullptr) return Error::Memory;
  e.codec->sample_fmt = row.sampleFormat;
  e.codec->sample_rate = e.rate;
  e.codec->time_base = AVRational{1, e.rate};
  Av().av_channel_layout_default(&e.codec->ch_layout, e.channels);
  if (row.format == EncoderFormat::Mp3 || row.format == EncoderFormat::Ogg) {
    if (settings.bitrate > 0) {
      e.codec->bit_rate = int64_t{settings.bitrate} * 1000;
    } else {
      e.codec->flags |= AV_CODEC_FLAG_QSCALE;
      e.codec->global_quality = static_cast<int>(std::lround(settings.quality * FF_QP2LAMBDA));
    }
  }
  if (row.format == EncoderFormat::Flac) e.codec->bits_per_raw_sample = 16;

  if (Av().avformat_alloc_output_context2(&e.format, muxer, nullptr, nullptr) < 0) {
    return Error::Memory;
  }
  if (muxer->flags & AVFMT_GLOBALHEADER) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int r = Av().avcodec_open2(e.codec, codec, nullptr); r < 0) {
    return MapOpenError(r, Error::Format);  // a rate, channel count or sample format refused
  }
  e.frameSize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || e.codec->frame_size <= 0
                    ? kDefaultFrameSize
                    : e.codec->frame_size;

  e.stream = Av().avformat_new_stream(e.format, nullptr);
  if (e.stream == nullptr) return Error::Memory;
  e.stream->time_base = e.codec->time_base;
  if (Av().avcodec_parameters_from_context(e.stream->codecpar, e.codec) < 0) return Error::Memory;

  if (const Error made = e.file.Create(path); made != Error::Ok) return made;
  auto* buffer = static_cast<unsigned char*>(Av().av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return Error::Memory;
  e.io = Av().avio_alloc_context(buffer, kIoBufferBytes, 1, &e.file, nullptr, WriteFile, SeekFile);
  if (e.io == nullptr) {
    Av().av_free(buffer);
    return Error::Memory;
  }
  e.format->pb = e.io;

  AVDictionary* options = nullptr;
  if (row.format == EncoderFormat::Wav) Av().av_dict_set(&options, "rf64", "auto", 0);
  const int header = Av().avformat_write_header(e.format, &options);
  Av().av_dict_free(&options);
  if (header < 0) return MapOpenError(header, Error::Create);

  e.frame = Av().av_frame_alloc();
  e.packet = Av().av_packet_alloc();
  if (e.frame == nullptr || e.packet == nullptr) return Error::Memory;
  e.frame->format = row.sampleFormat;
  e.frame->sample_rate = e.rate;
  e.frame->nb_samples = e.frameSize;
  if (Av().av_channel_layout_copy(&e.frame->ch_layout, &e.codec->ch_layout) < 0 ||
      Av().av_frame_get_buffer(e.frame, 0) < 0) {
    return Error::Memory;
  }
  const size_t frames = std::min<size_t>(static_cast<size_t>(e.rate) * kRingSeconds,
                                         kMaxRingSamples / static_cast<size_t>(e.channels));
  try {
    e.ring = std::make_unique<detail::SampleRing>(std::max<size_t>(frames, 4096) *
                                                  static_cast<size_t>(e.channels));
    e.chunk.resize(static_cast<size_t>(e.frameSize) * static_cast<size_t>(e.channels));
    e.held.reserve(e.chunk.size() + 8 * static_cast<size_t>(e.channels));
    e.resampled.resize(static_cast<size_t>(kResampledFrames) * static_cast<size_t>(e.channels));
  } catch (const std::bad_alloc&) {
    return Error::Memory;
  }
  return Error::Ok;
}

// Writer side.

void WritePackets(Encoder& e) {
  for (;;) {
    const int r = Av().avcodec_receive_packet(e.codec, e.packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    if (r < 0) {
      e.failed = true;
      return;
    }
    Av().av_packet_rescale_ts(e.packet, e.codec->time_base, e.stream->time_base);
    e.packet->stream_index = e.stream->index;
    if (Av().av_interleaved_write_frame(e.format, e.packet) < 0) {
      e.failed = true;
      return;
    }
  }
}

void SendFrame(Encoder& e, AVFrame* frame) {
  if (frame != nullptr) {
    frame->pts = e.pts;
    e.pts += frame->nb_samples;
  }
  if (Av().avcodec_send_frame(e.codec, frame) < 0) {
    e.failed = true;
    return;
  }
  WritePackets(e);
}

// Converts interleaved floats into the frame's layout at `at` frames in.
void Convert(Encoder& e, const float* in, int frames, int at) {
  const int ch = e.channels;
  if (e.frame->format == AV_SAMPLE_FMT_S16) {
    auto* out = reinterpret_cast<int16_t*>(e.frame->data[0]) + static_cast<ptrdiff_t>(at) * ch;
    for (int i = 0; i < frames * ch; ++i) {
      const float v = std::nearbyint(in[i] * 32768.0f);
      out[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
    return;
  }
  for (int c = 0; c < ch; ++c) {
    auto* out = reinterpret_cast<float*>(e.frame->extended_data[c]) + at;
    for (int f = 0; f < frames; ++f) out[f] = in[f * ch + c];
  }
}

void Feed(Encoder& e, const float* in, int frames) {
  while (frames > 0 && !e.failed) {
    if (e.frameFill == 0 && Av().av_frame_make_writable(e.frame) < 0) {
      e.failed = true;
      return;
    }
    const int n = std::min(frames, e.frameSize - e.frameFill);
    Convert(e, in, n, e.frameFill);
    e.frameFill += n;
    in += static_cast<ptrdiff_t>(n) * e.channels;
    frames -= n;
    if (e.frameFill == e.frameSize) {
      e.frame->nb_samples = e.frameSize;
      SendFrame(e, e.frame);
      e.frameFill = 0;
    }
  }
}

float Hermite(float xm1, float x0, float x1, float x2, float t) {
  const float c1 = 0.5f * (x1 - xm1);
  const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
  const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
  return ((c3 * t + c2) * t + c1) * t + x0;
}

// Passes the held frames at the step in force, as the mixer plays a stream at its Frequency:
// the file frame at position p among them interpolates frames p-1 .. p+2. While more input is
// to come, a frame is only made once its two successors are held; at the end (`last`) the
// missing ones are silence.
void PassHeld(Encoder& e, bool last) {
  const size_t ch = static_cast<size_t>(e.channels);
  const size_t frames = e.held.size() / ch;
  const float* x = e.held.data();
  auto sample = [&](size_t f, size_t c) { return f < frames ? x[f * ch + c] : 0.0f; };
  int made = 0;
  for (;;) {
    const auto at = static_cast<size_t>(e.heldPos);
    if (last ? at >= frames : at + 2 >= frames) break;
    const float t = static_cast<float>(e.heldPos - static_cast<double>(at));
    float* out = &e.resampled[static_cast<size_t>(made) * ch];
    for (size_t c = 0; c < ch; ++c) {
      out[c] = Hermite(sample(at > 0 ? at - 1 : 0, c), sample(at, c), sample(at + 1, c),
                       sample(at + 2, c), t);
    }
    e.heldPos += e.step;
    if (++made == kResampledFrames) {
      Feed(e, e.resampled.data(), made);
      made = 0;
    }
  }
  if (made > 0) Feed(e, e.resampled.data(), made);
  // Keep the frame before the next position for its interpolation.
  const size_t keepFrom = std::min(frames, static_cast<size_t>(e.heldPos) > 0
                                               ? static_cast<size_t>(e.heldPos) - 1
                                               : size_t{0});
  e.held.erase(e.held.begin(), e.held.begin() + static_cast<ptrdiff_t>(keepFrom * ch));
  e.heldPos -= static_cast<double>(keepFrom);
}

void FeedAtStep(Encoder& e, const float* in, int frames) {
  if (!e.resampling && e.step == 1.0) {
    Feed(e, in, frames);
    return;
  }
  e.resampling = true;
  e.held.insert(e.held.end(), in, in + static_cast<ptrdiff_t>(frames) * e.channels);
  PassHeld(e, false);
}

// Takes the marks that are due by the samples taken so far; returns the samples up to the next
// mark (or SIZE_MAX when none waits).
size_t TakeDueMarks(Encoder& e) {
  const uint32_t written = e.marksWritten.load(std::memory_order_acquire);
  uint32_t read = e.marksRead.load(std::memory_order_relaxed);
  for (; read != written; ++read) {
    const RateMark& mark = e.marks[read % kRateMarks];
    if (mark.sample > e.takenSamples) break;
    e.step = mark.step;
  }
  e.marksRead.store(read, std::memory_order_release);
  return read == written ? SIZE_MAX
                         : static_cast<size_t>(e.marks[read % kRateMarks].sample - e.takenSamples);
}

void Drain(Encoder& e, bool last) {
  for (;;) {
    uint64_t end = e.endSample.load(std::memory_order_acquire);
    if (!last && e.player != nullptr) end = std::min(end, e.heardSamples.load(std::memory_order_acquire));
    const uint64_t left = end > e.takenSamples ? end - e.takenSamples : 0;
    const size_t room = static_cast<size_t>(
        std::min<uint64_t>(left, std::min(e.chunk.size(), TakeDueMarks(e))));
    const size_t got = e.ring->Pop(e.chunk.data(), room);
    if (got == 0) return;
    e.takenSamples += got;
    const auto frames = static_cast<int>(got / static_cast<size_t>(e.channels));
    if (!e.failed) FeedAtStep(e, e.chunk.data(), frames);
    if (e.io->error < 0) e.failed = true;
  }
}

Error Finish(Encoder& e) {
  if (!e.failed && e.resampling) PassHeld(e, true);
  if (!e.failed && e.frameFill > 0) {
    e.frame->nb_samples = e.frameFill;
    SendFrame(e, e.frame);
  }
  if (!e.failed) SendFrame(e, nullptr);
  if (!e.failed && Av().av_write_trailer(e.format) < 0) e.failed = true;
  Av().avio_flush(e.io);
  if (e.io->error < 0) e.failed = true;
  if (e.failed || e.abandoned.load()) {
    e.file.Discard();
    return Error::Create;
  }
  return e.file.Commit() ? Error::Ok : Error::Create;
}

void RunWriter(EncoderPtr e) {
  for (;;) {
    const uint32_t seen = e->wake.load(std::memory_order_acquire);
    const bool end = e->ending.load(std::memory_order_acquire);
    Drain(*e, end);
    if (end || e->failed) break;  // a failed write ends the file at once
    e->wake.wait(seen, std::memory_order_acquire);
  }
  const Error result = Finish(*e);
  e->result.store(static_cast<int>(result));
  // Told before the file counts as finished, so that a StopEncoder that returns has been told.
  if (e->onEnd != nullptr && !e->abandoned.load()) e->onEnd(e->handle, result, e->user);
  e->finished.store(1, std::memory_order_release);
  e->finished.notify_all();
  e.reset();
  if (g_runningWriters.fetch_sub(1) == 1) g_runningWriters.notify_all();
}

// The step at which the tap's channel is heard, marked for the writer when it changed (when the
// queue is full, the next block tries again).
void MarkStep(Encoder& e) {
  if (e.player == nullptr) return;
  const float hz = e.player->frequency;
  const double step = hz > 0 ? static_cast<double>(hz) / e.rate : 1.0;
  if (step == e.tapStep) return;
  const uint32_t written = e.marksWritten.load(std::memory_order_relaxed);
  if (written - e.marksRead.load(std::memory_order_acquire) >= kRateMarks) return;
  e.marks[written % kRateMarks] = RateMark{e.tapSamples, step};
  e.marksWritten.store(written + 1, std::memory_order_release);
  e.tapStep = step;
}

// Of the samples pushed so far, those the listener has heard: all but the channel's buffered
// frames still to be heard, which are the last ones pushed. Under the channel's claim.
uint64_t HeardSamples(const Encoder& e) {
  const detail::PlayState& p = *e.player->play;
  const uint64_t unheard = p.writePos.load(std::memory_order_acquire) - detail::FirstUnheardFrame(p);
  const uint64_t samples = unheard * static_cast<uint64_t>(e.channels);
  return e.tapSamples > samples ? e.tapSamples - samples : 0;
}

// The tap: runs in the chain, on the engine's thread. Copies only.
void Tap(Handle, Handle, float* buffer, uint32_t bytes, void* user) {
  auto* e = static_cast<Encoder*>(user);
  if (e->stopped.load(std::memory_order_relaxed) || e->finished.load(std::memory_order_relaxed)) {
    return;
  }
  MarkStep(*e);
  const size_t unit = static_cast<size_t>(e->channels);
  if (e->player != nullptr) e->heardSamples.store(HeardSamples(*e), std::memory_order_release);
  const size_t samples = bytes / sizeof(float);
  const size_t pushed = e->ring->Push(buffer, samples, unit);
  e->tapSamples += pushed;
  if (pushed < samples) {
    e->droppedFrames.fetch_add((samples - pushed) / unit, std::memory_order_relaxed);
  }
  e->wake.fetch_add(1, std::memory_order_release);
  e->wake.notify_one();
}

void DetachTap(void* user) {
  auto* e = static_cast<Encoder*>(user);
  const EncoderPtr keep = Find(e->handle);
  e->BeginEnd();
  Forget(e->handle);
  if (keep != nullptr && !detail::OnUpdateThread()) keep->WaitFinished();
}

// A stop ends the file with what was heard when it came: what the channel had processed but not
// let be heard yet is left out, as a start takes it in.
void CutAtHeard(Encoder& e) {
  const detail::ChannelPtr c = detail::FindChannel(e.channel);
  if (c == nullptr || e.player == nullptr) return;
  detail::ClaimGuard claimed(*c->slot->claim);
  e.endSample.store(HeardSamples(e), std::memory_order_release);
}

// Marks the encoder stopped, takes its tap out of the chain and tells the writer to finish; null
// (Error::Handle) for an unknown encoder or one already stopped.
EncoderPtr BeginStop(Handle encoder) {
  const EncoderPtr e = Find(encoder);
  if (e == nullptr || e->stopped.exchange(true)) {
    SetLastError(Error::Handle);
    return nullptr;
  }
  CutAtHeard(*e);
  Handle stage = 0;
  {
    EncoderTable& t = Table();
    std::lock_guard lock(t.mutex);
    stage = e->stage;
  }
  // Fails only when the channel is being freed, which detaches the tap as well.
  RemoveSampleCallback(e->channel, stage);
  e->BeginEnd();
  return e;
}

// What the channel has processed but not yet let be heard (its play buffer past the heard
// position) is the file's start: a recording begins with what is heard when it starts, not a
// buffer's length later, when a short item may have nothing left to process. Those frames are
// taken as they will be heard, after the player's volume. Under the channel's claim, so no block
// is processed until the tap is in the chain.
void TakeUnheardFrames(Encoder& e, const detail::Channel& c) {
  if (c.play == nullptr) return;
  const detail::PlayState& p = *c.play;
  if (p.state.load() == static_cast<int>(ActiveState::Stopped)) return;
  const uint64_t write = p.writePos.load(std::memory_order_acquire);
  const auto unit = static_cast<size_t>(p.channels);
  MarkStep(e);
  for (uint64_t pos = detail::FirstUnheardFrame(p); pos < write;) {
    const uint64_t at = pos % p.capacity;
    const uint64_t frames = std::min(write - pos, p.capacity - at);  // up to the ring's wrap
    const size_t samples = static_cast<size_t>(frames) * unit;
    const size_t pushed = e.ring->Push(&p.ring[static_cast<size_t>(at) * unit], samples, unit);
    e.tapSamples += pushed;
    if (pushed < samples) return;
    pos += frames;
  }
}

}  // namespace

Handle StartEncoder(Handle channel, const std::string& path, const EncoderSettings& settings) {
  const detail::ChannelPtr c = detail::FindChannel(channel);
  if (c == nullptr) return 0;
  const FormatRow* row = FindFormat(settings.format);
  if (row == nullptr || path.empty() || !BitrateAccepted(settings)) {
    SetLastError(Error::IllegalParam);
    return 0;
  }
  if (!BindFfmpeg()) {
    SetLastError(Error::Codec);
    return 0;
  }
  auto e = std::make_shared<Encoder>();
  e->channel = channel;
  e->channels = c->channels;
  e->rate = c->rate;
  if (c->play != nullptr) e->player = c.get();
  e->onEnd = settings.onEnd;
  e->user = settings.user;
  if (const Error error = Open(*e, *row, settings, path); error != Error::Ok) {
    SetLastError(error);
    return 0;
  }
  e->handle = detail::NewHandle();
  {
    EncoderTable& t = Table();
    std::lock_guard lock(t.mutex);
    t.encoders.emplace(e->handle, e);
  }
  g_runningWriters.fetch_add(1);
  try {
    std::thread(RunWriter, e).detach();
  } catch (const std::system_error&) {
    if (g_runningWriters.fetch_sub(1) == 1) g_runningWriters.notify_all();
    Forget(e->handle);
    SetLastError(Error::Memory);
    return 0;
  }
  detail::ClaimGuard claimed(*c->slot->claim);
  TakeUnheardFrames(*e, *c);
  const Handle stage = detail::AddChainStage(channel, Tap, e.get(), kEncoderPriority, DetachTap);
  if (stage == 0) {  // the channel was freed meanwhile
    const Error error = LastError();
    e->abandoned.store(true);
    e->BeginEnd();
    Forget(e->handle);
    e->WaitFinished();
    SetLastError(error);
    return 0;
  }
  {
    EncoderTable& t = Table();
    std::lock_guard lock(t.mutex);
    e->stage = stage;
  }
  SetLastError(Error::Ok);
  return e->handle;
}

namespace detail {

void WaitForEncoderWriters() {
  for (int n = g_runningWriters.load(); n != 0; n = g_runningWriters.load()) {
    g_runningWriters.wait(n);
  }
}

}  // namespace detail

bool StopEncoder(Handle encoder) {
  const EncoderPtr e = BeginStop(encoder);
  if (e == nullptr) return false;
  if (detail::OnUpdateThread()) {
    SetLastError(Error::Ok);
    return true;
  }
  e->WaitFinished();
  const auto result = static_cast<Error>(e->result.load());
  SetLastError(result);
  return result == Error::Ok;
}

bool RequestEncoderStop(Handle encoder) {
  if (BeginStop(encoder) == nullptr) return false;
  SetLastError(Error::Ok);
  return true;
}

int64_t EncoderDroppedFrames(Handle encoder) {
  const EncoderPtr e = Find(encoder);
  if (e == nullptr) {
    SetLastError(Error::Handle);
    return -1;
  }
  SetLastError(Error::Ok);
  return static_cast<int64_t>(e->droppedFrames.load(std::memory_order_relaxed));
}

void SetEncoderCodecForTesting(EncoderFormat format, const char* codecName) {
  std::lock_guard lock(g_codecOverrideMutex);
  if (codecName == nullptr) {
    g_codecOverrides.erase(format);
  } else {
    g_codecOverrides[format] = codecName;
  }
}

}  // namespace tb::audio
