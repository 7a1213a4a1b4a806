#pragma once
// Network audio streams: an http or https URL decoded into the engine's Source interface.
//
// The bytes come through the HTTP client (platform/http): http and https only, also for
// redirects, TLS verification on, the given user agent, "Icy-MetaData: 1" asked for. A download
// thread stores them (url_store.h); a decode thread decodes them through FFmpeg (the file
// source's decoder over custom I/O: MP3, AAC ADTS, Ogg, FLAC, WAV ...) into a play buffer of
// `bufferMs` of audio. An HLS playlist (Content-Type application/vnd.apple.mpegurl or
// audio/x-mpegurl, a ".m3u8" path, or a body beginning "#EXTM3U") is instead fetched by FFmpeg
// itself, with the protocols http, https, tls, tcp and crypto only, TLS verification on and the
// same CA file and user agent.
//
// What the source gives:
//  - Read: pre-buffering leaves the stream stalled (Read gives 0 frames, Ended() false) until the
//    play buffer holds `prebufPercent` of `bufferMs`, or the stream has decoded to its end; it
//    stalls and pre-buffers again when the buffer runs dry before the end.
//  - Length: a file whose length the server declares ("Content-Length") has the decoder's
//    length; a live stream (no declared length) has LengthFrames() -1 and cannot seek.
//  - Seeking: a declared file up to `maxKeptBytes` is kept whole while it downloads, and a seek
//    may go anywhere in it: Seek returns at once, and a target past what has arrived leaves the
//    stream stalled until the download reaches it. A larger file streams like a live one (its
//    length known, no seeking). HLS seeks through FFmpeg where its playlist has an end.
//  - Tags: Http (the final response's status line and headers), Icy (its icy-* headers, when
//    there are any), both as line-feed lines ended by a NUL (url_icy.h); Meta, the last ICY
//    metadata text ("StreamTitle='...';"), NUL-terminated; and, for a kept file, the file's own
//    tags (ID3v2, Vorbis comments ...) as far as they have arrived, read again once the whole
//    file is there.
//  - Events (TakeEvents, for the engine's syncs): kSourceEventMeta each time a metadata text
//    different from the last arrives — Tag(Meta) already gives the new text when the event is
//    taken; kSourceEventDownloaded once, when a file with a declared length has arrived whole
//    (a kept file's tags are then read again). The engine polls TakeEvents from its update thread and
//    fires the Meta and Download syncs; nothing calls out of the source.
//  - Attributes: Bitrate (kbps) and Vbr as the decoder reports them; NetFailure, the Error code of
//    a download that broke off (no data within `timeoutMs`, a body shorter than declared, a
//    connection reset), 0 while there is none. Such a stream fails (Read gives -1) once what
//    arrived has been played; a stream whose server really ended it just ends.
//
// Errors of OpenUrlSource: FileOpen for a URL that is not http or https, a refused connection,
// an HTTP error status (404 ...); Redirect for a redirect to another scheme; TooManyRedirects
// when the redirects go on past the client's limit (a loop); NoNet when the host name cannot be
// resolved or the network cannot be reached; Timeout when no answer or
// no data comes within `timeoutMs`; Ssl for a TLS failure (an unverified certificate included);
// FileFormat when the body is not audio FFmpeg can read; Codec when no decoder is there for
// it; ConnectionLost when the body broke off before the decoder could start; Memory; Cancelled
// when the caller's UrlOpenCancel was used. The open never waits much longer than `timeoutMs` in
// all, and a cancelled open returns within moments (the transfer notices at once).
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/audio/errors.h"
#include "platform/audio/source.h"
#include "platform/http/http_client.h"

namespace tb::audio {

// The engine fills these from its configuration: NetTimeoutMs, NetBufferMs, NetPrebufPercent and
// the NetAgent text.
struct UrlOptions {
  int timeoutMs = 30000;      // connect, first answer, and the longest silence of the server
  int bufferMs = 10000;       // play buffer length
  int prebufPercent = 50;     // how much of the play buffer fills before playing
  std::string userAgent = http::kUserAgent;
  std::string caFile;         // a PEM bundle trusted besides the system's certificates
  int64_t maxKeptBytes = int64_t(512) << 20;  // larger files stream without seeking
};

// Gives up an OpenUrlSource under way, from any thread, before or during the open.
class UrlOpenCancel {
 public:
  void Cancel();
  bool Cancelled() const;
  // The open's side: `stop` runs on Cancel (at once when cancelled already) until Release; after
  // Release returns it is no longer running and never runs.
  void Watch(std::function<void()> stop);
  void Release();

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::function<void()> stop_;
};

SourcePtr OpenUrlSource(const std::string& url, const UrlOptions& options, Error* error,
                        UrlOpenCancel* cancel = nullptr);

// The audio error for a failed transfer of the HTTP client (curlCode, osErrno) or an HTTP status
// of 400 or more.
Error UrlTransferError(const http::Response& response);

}  // namespace tb::audio
