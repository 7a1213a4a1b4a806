// Network audio streams (see url_source.h).
//
// Three parties share a stream. The download thread runs the HTTP transfer, strips the ICY
// metadata out of the bytes and stores the audio. The decode thread runs the file source's
// decoder over the stored bytes and fills the play buffer, a ring of float frames; only it ever
// touches the decoder once the stream is open. The engine's calls (Read, Seek, Tag, TakeEvents)
// only take frames from the ring, post a seek for the decode thread, and read what the download
// thread published, so none of them waits for the network.
#include "platform/audio/url_source.h"

#include "platform/audio/ffmpeg_binding.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio/file_source.h"
#include "platform/audio/url_icy.h"
#include "platform/audio/url_store.h"

namespace tb::audio {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes between the download and the decoder of a stream that is not kept whole.
constexpr int64_t kRingBytes = 256 * 1024;
// Frames the decode thread decodes per step.
constexpr int64_t kChunkFrames = 4096;
// Bytes of FFmpeg's read buffer over the store.
constexpr int kIoBufferBytes = 64 * 1024;
// The seek index a demuxer may keep of a stream read once. FFmpeg's demuxers of raw streams (MP3,
// AAC) add an entry for every frame read, up to a megabyte by default: a radio stream that
// cannot seek would grow by that much in its first twenty minutes for nothing.
constexpr unsigned kRingIndexBytes = 1024;
// How long the opener waits beyond the network time-out for the transfer's own verdict.
constexpr auto kOpenGrace = std::chrono::milliseconds(2000);
// What FFmpeg may fetch for an HLS playlist: its segments and keys, nothing local.
constexpr const char* kHlsProtocols = "http,https,tls,tcp,crypto";
// The system's CA bundle, for FFmpeg's TLS when the caller names none.
constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(s[i]) != prefix[i]) return false;
  }
  return true;
}

bool HasHttpScheme(const std::string& url) {
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

bool IsPlaylistType(const std::string* contentType) {
  if (!contentType) return false;
  std::string type;
  for (char c : contentType->substr(0, contentType->find(';'))) {
    if (c != ' ') type += Lower(c);
  }
  return type == "application/vnd.apple.mpegurl" || type == "application/x-mpegurl" ||
         type == "audio/x-mpegurl" || type == "audio/mpegurl";
}

bool HasPlaylistPath(const std::string& url) {
  const std::string path = url.substr(0, url.find_first_of("?#"));
  return path.size() >= 5 && StartsWithNoCase(std::string_view(path).substr(path.size() - 5), ".m3u8");
}

// The download of one stream, shared by the opener, the download thread and the source.
struct Download {
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> abort{false};
  std::thread thread;

  // Written by the download thread under the mutex.
  http::Response head;             // the final response, once known
  bool headKnown = false;          // head is final and the first body bytes are stored
  bool hls = false;                // the body is an HLS playlist: FFmpeg takes over
  bool ended = false;              // the transfer is over
  http::Response result;           // its outcome, once ended
  std::shared_ptr<DownloadStore> store;
  std::string meta;                // the last metadata text
  Error failure = Error::Ok;       // set before the store finishes when the transfer broke off
  TagBlocks fileTags;              // the kept file's tags, read again once it is whole
  bool fileTagsChanged = false;
  std::atomic<uint32_t> events{0};

  // Ends the transfer and wakes every wait on it; the thread ends soon after.
  void Abort() {
    abort = true;
    std::shared_ptr<DownloadStore> s;
    {
      std::lock_guard lock(mutex);
      s = store;
      changed.notify_all();
    }
    if (s) s->Abort();
  }

  void Stop() {
    Abort();
    if (thread.joinable()) thread.join();
  }
};

// A transfer that ended by itself but not at the end of its body: a stall, a cut, a reset.
bool BrokeOff(const http::Response& r) { return !r.stopped && r.curlCode != CURLE_OK; }

// The file's own tags as far as they have arrived; the tags kept at a file's end only once the
// whole file is there.
TagBlocks KeptFileTags(const DownloadStore& store, bool whole) {
  TagBlocks tags = ReadFileTags(store.Path());
  if (!whole) {
    tags.erase(TagKind::Id3v1);
    tags.erase(TagKind::Ape);
  }
  return tags;
}

void RunDownload(const std::shared_ptr<Download>& d, const std::string& url, const UrlOptions& o) {
  http::RequestOptions request;
  request.connectTimeoutMs = o.timeoutMs;
  request.stallTimeoutMs = o.timeoutMs;
  request.userAgent = o.userAgent;
  request.caFile = o.caFile;
  request.headers = {"Icy-MetaData: 1"};

  std::optional<IcyDemuxer> icy;
  std::shared_ptr<DownloadStore> store;
  bool firstPiece = true;
  http::StreamCallbacks callbacks;
  callbacks.keepGoing = [&] { return !d->abort.load(); };
  callbacks.onHead = [&](const http::Response& head) {
    std::lock_guard lock(d->mutex);
    d->head = head;
    if (head.status < 200 || head.status >= 300) return false;
    const int64_t metaInt = IcyMetaInt(head);
    icy.emplace(metaInt);
    store = std::make_shared<DownloadStore>();
    const int64_t length = head.contentLength;
    if (metaInt > 0 || length <= 0 || length > o.maxKeptBytes || !store->InitKept(length)) {
      store = std::make_shared<DownloadStore>();
      store->InitRing(kRingBytes);
    }
    if (IsPlaylistType(head.Find("Content-Type")) || HasPlaylistPath(head.effectiveUrl) ||
        HasPlaylistPath(url)) {
      d->hls = true;
      d->headKnown = true;
      d->changed.notify_all();
      return false;
    }
    d->store = store;
    return true;
  };
  callbacks.onBody = [&](std::string_view bytes) {
    if (d->abort.load()) return false;
    if (firstPiece) {
      firstPiece = false;
      std::lock_guard lock(d->mutex);
      d->hls = bytes.substr(0, 7) == "#EXTM3U";
      d->headKnown = true;
      d->changed.notify_all();
      if (d->hls) return false;
    }
    return icy->Feed(
        bytes, [&](std::string_view audio) { return store->Append(audio); },
        [&](const std::string& text) {
          std::string clean = CleanIcyMetadata(text);
          std::lock_guard lock(d->mutex);
          if (clean == d->meta) return;
          d->meta = std::move(clean);
          d->events |= kSourceEventMeta;
        });
  };

  http::Response result = http::Stream(url, request, callbacks);
  if (BrokeOff(result)) {
    // Published before the store ends, so the decoder that meets the end knows it is a failure.
    std::lock_guard lock(d->mutex);
    d->failure = UrlTransferError(result);
  }
  if (store) store->Finish();
  // A file with a declared length has arrived whole (kept or streamed through the ring).
  const bool whole = store && IcyMetaInt(result) == 0 && result.contentLength > 0 &&
                     store->Received() == result.contentLength && result.curlCode == CURLE_OK &&
                     !result.stopped;
  TagBlocks tags;
  if (whole && store->Kept()) tags = KeptFileTags(*store, true);
  std::lock_guard lock(d->mutex);
  if (whole) {
    if (store->Kept()) {
      d->fileTags = std::move(tags);
      d->fileTagsChanged = true;
    }
    d->events |= kSourceEventDownloaded;
  }
  d->result = std::move(result);
  d->ended = true;
  d->headKnown = true;
  d->changed.notify_all();
}

// One reader of FFmpeg's over the store: its own position, the store's bytes.
struct StoreReader {
  std::shared_ptr<DownloadStore> store;
  int64_t size = -1;  // the declared length of a kept file
  int64_t position = 0;
  AVIOContext* io = nullptr;

  ~StoreReader() {
    if (io) {
      Av().av_freep(&io->buffer);
      Av().avio_context_free(&io);
    }
  }

  static int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* r = static_cast<StoreReader*>(opaque);
    const int n = r->store->Read(r->position, buffer, size);
    if (n < 0) return AVERROR(EIO);
    if (n == 0) return AVERROR_EOF;
    r->position += n;
    return n;
  }

  static int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
    auto* r = static_cast<StoreReader*>(opaque);
    if (whence & AVSEEK_SIZE) return r->size;
    whence &= ~AVSEEK_FORCE;
    int64_t target = -1;
    if (whence == SEEK_SET) target = offset;
    if (whence == SEEK_CUR) target = r->position + offset;
    if (whence == SEEK_END) target = r->size + offset;
    if (target < 0 || target > r->size) return -1;
    if (!r->store->Kept() && target != r->position) return -1;  // a ring only reads on
    r->position = target;
    return target;
  }
};

StreamInput StoreInput(const std::shared_ptr<DownloadStore>& store, int64_t size) {
  auto used = std::make_shared<std::atomic<bool>>(false);
  StreamInput input;
  input.prepare = [store, size, used](AVFormatContext* format,
                                      AVDictionary** options) -> std::shared_ptr<void> {
    if (!store->Kept() && used->exchange(true)) return nullptr;  // a ring is read once
    auto reader = std::make_shared<StoreReader>();
    reader->store = store;
    reader->size = size;
    auto* buffer = static_cast<unsigned char*>(Av().av_malloc(kIoBufferBytes));
    if (!buffer) return nullptr;
    // A ring cannot seek, but still tells its declared size (for a length from the bitrate).
    reader->io = Av().avio_alloc_context(buffer, kIoBufferBytes, 0, reader.get(),
                                         StoreReader::ReadPacket, nullptr, StoreReader::SeekPacket);
    if (!reader->io) {
      Av().av_free(buffer);
      return nullptr;
    }
    if (!store->Kept()) {
      reader->io->seekable = 0;
      format->max_index_size = kRingIndexBytes;
    }
    format->pb = reader->io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The bytes are the server's: a demuxer that would open further resources (a playlist, a
    // reference) finds no protocol allowed.
    Av().av_dict_set(options, "protocol_whitelist", "none", 0);
    return reader;
  };
  return input;
}

// What FFmpeg needs to fetch an HLS playlist under our rules; FFmpeg's format context points here.
struct HlsContext {
  std::shared_ptr<Download> download;  // its abort flag interrupts FFmpeg
  UrlOptions options;
  std::atomic<int64_t> openDeadline{0};  // steady-clock ticks while opening, 0 after

  static int Interrupt(void* opaque) {
    auto* c = static_cast<HlsContext*>(opaque);
    if (c->download->abort.load()) return 1;
    const int64_t deadline = c->openDeadline.load();
    return deadline != 0 && Clock::now().time_since_epoch().count() > deadline ? 1 : 0;
  }

  // Every URL the HLS demuxer opens (the playlist, its segments and keys) comes through here,
  // so each carries the whitelist, TLS verification and the user agent; FFmpeg's playlist reader
  // passes only some of its options on to the segments itself.
  static int Open(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                  AVDictionary** given) {
    auto* c = static_cast<HlsContext*>(s->opaque);
    AVDictionary* options = nullptr;
    if (given) Av().av_dict_copy(&options, *given, 0);
    Av().av_dict_set(&options, "protocol_whitelist", kHlsProtocols, 0);
    Av().av_dict_set(&options, "tls_verify", "1", 0);
    Av().av_dict_set(&options, "ca_file",
                c->options.caFile.empty() ? kSystemCaBundle : c->options.caFile.c_str(), 0);
    Av().av_dict_set(&options, "user_agent", c->options.userAgent.c_str(), 0);
    const std::string timeoutUs = std::to_string(int64_t(c->options.timeoutMs) * 1000);
    Av().av_dict_set(&options, "rw_timeout", timeoutUs.c_str(), 0);
    const int r = Av().avio_open2(pb, url, flags, &s->interrupt_callback, &options);
    Av().av_dict_free(&options);
    return r;
  }
};

StreamInput HlsInput(const std::string& url, const std::shared_ptr<HlsContext>& context) {
  StreamInput input;
  input.url = url;
  input.prepare = [context](AVFormatContext* format, AVDictionary** options) -> std::shared_ptr<void> {
    format->opaque = context.get();
    format->io_open = HlsContext::Open;
    format->interrupt_callback = {HlsContext::Interrupt, context.get()};
    Av().av_dict_set(options, "protocol_whitelist", kHlsProtocols, 0);
    return context;
  };
  return input;
}

class UrlSource final : public Source {
 public:
  UrlSource(std::shared_ptr<Download> download, SourcePtr decoder, const UrlOptions& o,
            HeaderBlocks headers, bool live, TagBlocks fileTags)
      : download_(std::move(download)), decoder_(std::move(decoder)), live_(live),
        fileTags_(std::move(fileTags)) {
    rate_ = decoder_->SampleRate();
    channels_ = decoder_->Channels();
    length_ = live_ ? -1 : decoder_->LengthFrames();
    seekable_ = !live_ && (download_->hls || (download_->store && download_->store->Kept()));
    decoder_->GetAttribute(Attribute::Bitrate, &kbps_);
    decoder_->GetAttribute(Attribute::Vbr, &vbr_);
    const int64_t bufferFrames = int64_t(rate_) * std::max(o.bufferMs, 100) / 1000;
    capacity_ = std::max(bufferFrames, kChunkFrames);
    prebufFrames_ = std::max<int64_t>(1, capacity_ * std::clamp(o.prebufPercent, 0, 100) / 100);
    ring_.resize(size_t(capacity_ * channels_));
    http_ = std::move(headers.http);
    icy_ = std::move(headers.icy);
    decodeThread_ = std::thread([this] { DecodeLoop(); });
  }

  ~UrlSource() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      changed_.notify_all();
    }
    download_->abort = true;  // wakes a decoder waiting for bytes
    {
      std::lock_guard lock(download_->mutex);
      if (download_->store) download_->store->Abort();
    }
    decodeThread_.join();
    download_->Stop();
  }

  int SampleRate() const override { return rate_; }
  int Channels() const override { return channels_; }

  int64_t Read(float* out, int64_t frames) override {
    std::lock_guard lock(mutex_);
    if (stalled_) {
      if (fill_ < prebufFrames_ && !decodeEnded_) return 0;
      stalled_ = false;
    }
    if (fill_ == 0) {
      if (failed_) return -1;
      stalled_ = !decodeEnded_;
      return 0;
    }
    const int64_t n = std::min(frames, fill_);
    for (int64_t done = 0; done < n;) {
      const int64_t at = (readFrame_ + done) % capacity_;
      const int64_t run = std::min(n - done, capacity_ - at);
      std::memcpy(out + done * channels_, ring_.data() + at * channels_,
                  size_t(run * channels_) * sizeof(float));
      done += run;
    }
    readFrame_ = (readFrame_ + n) % capacity_;
    fill_ -= n;
    position_ += n;
    if (fill_ == 0 && !decodeEnded_) stalled_ = true;
    changed_.notify_all();
    return n;
  }

  bool Ended() const override {
    std::lock_guard lock(mutex_);
    return decodeEnded_ && fill_ == 0 && !seekPending_;
  }

  int64_t LengthFrames() const override {
    std::lock_guard lock(mutex_);
    return length_;
  }
  int64_t PositionFrames() const override {
    std::lock_guard lock(mutex_);
    return position_;
  }

  bool Seek(int64_t frame) override {
    std::lock_guard lock(mutex_);
    if (!seekable_ || failed_ || frame < 0 || (length_ >= 0 && frame > length_)) return false;
    seekTarget_ = frame;
    seekPending_ = true;
    ++generation_;
    fill_ = 0;
    readFrame_ = 0;
    position_ = frame;
    decodeEnded_ = false;
    stalled_ = true;
    changed_.notify_all();
    return true;
  }

  const std::string* Tag(TagKind kind) const override {
    switch (kind) {
      case TagKind::Http:
        return &http_;
      case TagKind::Icy:
        return icy_.empty() ? nullptr : &icy_;
      case TagKind::Meta: {
        std::lock_guard lock(download_->mutex);
        if (download_->meta.empty()) return nullptr;
        meta_ = download_->meta + '\0';
        return &meta_;
      }
      default: {
        {
          std::lock_guard lock(download_->mutex);
          if (download_->fileTagsChanged) {
            download_->fileTagsChanged = false;
            fileTags_ = download_->fileTags;
          }
        }
        const auto it = fileTags_.find(kind);
        return it == fileTags_.end() ? nullptr : &it->second;
      }
    }
  }

  bool GetAttribute(Attribute id, float* value) const override {
    if (id == Attribute::Bitrate) {
      *value = kbps_;
      return true;
    }
    if (id == Attribute::Vbr) {
      *value = vbr_;
      return true;
    }
    if (id == Attribute::NetFailure) {
      std::lock_guard lock(mutex_);
      *value = static_cast<float>(static_cast<int>(failure_));
      return true;
    }
    return false;
  }

  uint32_t TakeEvents() override { return download_->events.exchange(0); }

 private:
  // The decode thread: keeps the play buffer full and carries out the seeks posted to it.
  void DecodeLoop() {
    std::vector<float> chunk(size_t(kChunkFrames * channels_));
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return quit_ || seekPending_ || (!decodeEnded_ && fill_ < capacity_); });
      if (quit_) return;
      const uint64_t generation = generation_;
      if (seekPending_) {
        seekPending_ = false;
        const int64_t target = seekTarget_;
        lock.unlock();
        const bool reached = decoder_->Seek(target);
        const int64_t length = decoder_->LengthFrames();
        lock.lock();
        if (!live_) length_ = length;
        if (generation == generation_ && !reached) decodeEnded_ = true;  // at or past the end
        continue;
      }
      const int64_t want = std::min(kChunkFrames, capacity_ - fill_);
      lock.unlock();
      const int64_t got = decoder_->Read(chunk.data(), want);
      const int64_t length = decoder_->LengthFrames();
      lock.lock();
      if (!live_) length_ = length;
      if (generation != generation_) continue;  // a seek came meanwhile: these frames are stale
      if (got < want) {
        std::lock_guard downloadLock(download_->mutex);
        failure_ = download_->failure;
      }
      if (got < 0 || failure_ != Error::Ok) {
        failed_ = true;
        decodeEnded_ = true;
        if (got <= 0) continue;
      }
      for (int64_t done = 0; done < got;) {
        const int64_t at = (readFrame_ + fill_ + done) % capacity_;
        const int64_t run = std::min(got - done, capacity_ - at);
        std::memcpy(ring_.data() + at * channels_, chunk.data() + done * channels_,
                    size_t(run * channels_) * sizeof(float));
        done += run;
      }
      fill_ += got;
      if (got < want) decodeEnded_ = true;  // the decoder gives fewer frames only at its end
    }
  }

  std::shared_ptr<Download> download_;
  SourcePtr decoder_;  // the decode thread's alone once it runs
  bool live_;
  bool seekable_ = false;
  int rate_ = 0;
  int channels_ = 0;
  float kbps_ = 0;
  float vbr_ = 0;
  std::string http_;
  std::string icy_;
  mutable std::string meta_;
  mutable TagBlocks fileTags_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<float> ring_;    // the play buffer, interleaved
  int64_t capacity_ = 0;       // frames
  int64_t prebufFrames_ = 0;   // frames buffered before playing
  int64_t readFrame_ = 0;      // ring index of the next frame to read
  int64_t fill_ = 0;           // frames buffered
  int64_t position_ = 0;       // frames, of the timeline
  int64_t length_ = -1;        // frames, -1 unknown or live
  bool stalled_ = true;        // pre-buffering
  bool decodeEnded_ = false;   // the decoder has given its last frame
  bool failed_ = false;
  Error failure_ = Error::Ok;  // why the download broke off
  bool seekPending_ = false;
  int64_t seekTarget_ = 0;
  uint64_t generation_ = 0;    // counts seeks, so a chunk decoded before one is dropped
  bool quit_ = false;
  std::thread decodeThread_;
};

Error OpenHls(const std::shared_ptr<Download>& d, const std::string& url, const UrlOptions& o,
              Clock::time_point deadline, SourcePtr* decoder) {
  auto context = std::make_shared<HlsContext>();
  context->download = d;
  context->options = o;
  context->openDeadline = deadline.time_since_epoch().count();
  Error e = Error::Ok;
  *decoder = OpenStreamSource(HlsInput(url, context), &e);
  const bool late = Clock::now() > deadline;
  context->openDeadline = 0;
  if (!*decoder && late) return Error::Timeout;
  return e;
}

Error OpenInto(const std::string& url, const UrlOptions& o, UrlOpenCancel* cancel, SourcePtr* out) {
  if (!HasHttpScheme(url)) return Error::FileOpen;
  auto d = std::make_shared<Download>();
  const auto start = Clock::now();
  d->thread = std::thread([d, url, o] { RunDownload(d, url, o); });
  struct StopOnFailure {
    std::shared_ptr<Download> d;
    UrlOpenCancel* cancel;
    ~StopOnFailure() {
      if (cancel) cancel->Release();
      if (d) d->Stop();
    }
  } guard{d, cancel};
  if (cancel) cancel->Watch([d] { d->Abort(); });

  const auto timeout = std::chrono::milliseconds(o.timeoutMs);
  {
    std::unique_lock lock(d->mutex);
    if (!d->changed.wait_until(lock, start + timeout + kOpenGrace,
                               [&] { return d->headKnown || d->abort.load(); })) {
      return Error::Timeout;
    }
    if (d->abort.load()) return Error::Cancelled;
    if (d->head.status >= 400) return Error::FileOpen;
    if (d->ended && !d->hls && (!d->store || d->store->Received() == 0)) {
      const Error e = UrlTransferError(d->result);
      return e != Error::Ok ? e : Error::FileFormat;  // an empty body
    }
  }

  SourcePtr decoder;
  Error e = Error::Ok;
  const http::Response head = [&] {
    std::lock_guard lock(d->mutex);
    return d->head;
  }();
  if (d->hls) {
    d->thread.join();  // the playlist transfer has stopped
    const std::string playlist = head.effectiveUrl.empty() ? url : head.effectiveUrl;
    e = OpenHls(d, playlist, o, start + timeout, &decoder);
  } else {
    DownloadStore& store = *d->store;
    store.SetReadDeadline(start + timeout);
    decoder = OpenStreamSource(StoreInput(d->store, head.contentLength), &e);
    store.SetReadDeadline(Clock::time_point::max());
    if (!decoder) {
      if (store.DeadlinePassed()) return Error::Timeout;
      std::lock_guard lock(d->mutex);
      if (d->failure != Error::Ok) return d->failure;
      if (d->ended && !d->result.stopped && UrlTransferError(d->result) != Error::Ok) {
        return UrlTransferError(d->result);
      }
    }
  }
  if (d->abort.load()) return Error::Cancelled;
  if (!decoder) return e;

  TagBlocks fileTags;
  if (d->store && d->store->Kept()) fileTags = KeptFileTags(*d->store, d->store->Finished());
  const bool live = head.contentLength <= 0 || (d->hls && decoder->LengthFrames() < 0);
  *out = std::make_unique<UrlSource>(d, std::move(decoder), o, HeaderTagBlocks(head), live,
                                     std::move(fileTags));
  guard.d.reset();
  return Error::Ok;
}

}  // namespace

Error UrlTransferError(const http::Response& r) {
  switch (r.curlCode) {
    case CURLE_OK:
      return r.status >= 400 ? Error::FileOpen : Error::Ok;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Error::NoNet;
    case CURLE_COULDNT_CONNECT:
      return r.osErrno == ENETUNREACH || r.osErrno == EHOSTUNREACH || r.osErrno == ENETDOWN
                 ? Error::NoNet
                 : Error::FileOpen;
    case CURLE_OPERATION_TIMEDOUT:
      return Error::Timeout;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
      return Error::ConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return Error::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
      return Error::Ssl;
    case CURLE_UNSUPPORTED_PROTOCOL:  // the URL itself was checked: a redirect led elsewhere
      return Error::Redirect;
    case CURLE_TOO_MANY_REDIRECTS:
      return Error::TooManyRedirects;
    case CURLE_OUT_OF_MEMORY:
      return Error::Memory;
    default:
      return Error::FileOpen;
  }
}

void UrlOpenCancel::Cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (stop_) stop_();
}

bool UrlOpenCancel::Cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void UrlOpenCancel::Watch(std::function<void()> stop) {
  std::lock_guard lock(mutex_);
  stop_ = std::move(stop);
  if (cancelled_) stop_();
}

void UrlOpenCancel::Release() {
  std::lock_guard lock(mutex_);
  stop_ = nullptr;
}

SourcePtr OpenUrlSource(const std::string& url, const UrlOptions& options, Error* error,
                        UrlOpenCancel* cancel) {
  SourcePtr source;
  Error e = Error::Codec;  // no decoder at all without FFmpeg
  try {
    if (BindFfmpeg()) e = OpenInto(url, options, cancel, &source);
  } catch (const std::bad_alloc&) {
    e = Error::Memory;
  } catch (const std::system_error&) {  // no thread could be started
    e = Error::Memory;
  }
  if (error) *error = e;
  return e == Error::Ok ? std::move(source) : nullptr;
}

}  // namespace tb::audio
