// Opening local files and URLs.
#include "playback/media_open.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <cwctype>
#include <memory>

#include "app/held_message_boxes.h"
#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "effects/effect_chain.h"
#include "playback/audio_output.h"
#include "playback/chapters.h"
#include "app/path_text.h"
#include "playback/playback_hooks.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/soundfont_load.h"
#include "playback/status_refresh.h"
#include "playback/tempo/tempo_processor.h"
#include "playback/video/video_engine.h"
#include "playback/video/video_open.h"
#include "playback/video/video_playback.h"
#include "playback/video/video_window.h"
#include "playback/track_info.h"
#include "platform/audio/engine.h"
#include "platform/audio/file_source.h"
#include "platform/audio/url_source.h"
#include "platform/midi/synth.h"

using namespace tb::audio;

namespace {

constexpr const wchar_t* kVideoExtensions[] = {
    L".mkv", L".avi", L".mov", L".webm", L".flv",  L".ts",   L".m2ts", L".vob",
    L".ogv", L".3gp", L".mpg", L".mpeg", L".m4v", L".divx", L".rmvb"};

template <size_t N>
bool ExtensionIn(const std::wstring& path, const wchar_t* const (&list)[N]) {
  const std::wstring ext = LowerExtension(path);
  for (const wchar_t* candidate : list) {
    if (ext == candidate) return true;
  }
  return false;
}

void ShowError(const std::wstring& text, long icon) {
  ShowMessageBoxOrHold(wxString(ShownText(text)), "Tallowbrook", icon);
}

// The end of the play stream was heard: the main window moves on. Without auto-advance and
// repeat the next item is opened but left paused. The message names the stream that ended, so
// one that arrives after another item was opened is dropped.
void CloseBrokenStream();

// A network stream that broke off says why and is closed, so that Play connects again. A live
// stream has no end of its own: a server that closes it normally has lost it all the same.
void OnEndSync(Handle, Handle channel, uint32_t, void*) {
  const long param = (!AutoAdvance && RepeatMode == 0) ? 1 : 0;
  if (!wxTheApp) return;
  wxTheApp->CallAfter([channel, param] {
    if (channel != PlayStream()) return;
    int failure = CurrentStreamFailure();
    if (failure == 0 && IsLiveStream()) failure = static_cast<int>(Error::ConnectionLost);
    if (failure != 0) {
      CloseBrokenStream();
      Speak(TrUtf8(UrlErrorText(failure)), true);
      return;
    }
    ReportItemEnded(param);
  });
}

// The title first: the announcement depends on whether the title's change is read aloud.
void StreamTitleChanged() {
  UpdateWindowTitle();
  OnStreamTitleChanged();
}

// A whole file has arrived: its chapters are read, unless some are known already.
void OnDownloadSync(Handle, Handle channel, uint32_t, void*) {
  if (!wxTheApp) return;
  wxTheApp->CallAfter([channel] {
    if (channel == TagStream() && channel != 0 && g_chapters.empty()) LoadChapters(channel);
  });
}

// A new stream title: the UI thread follows it, unless the stream has been freed meanwhile.
void OnMetaSync(Handle, Handle channel, uint32_t, void*) {
  if (!wxTheApp) return;
  wxTheApp->CallAfter([channel] {
    if (channel == TagStream()) StreamTitleChanged();
  });
}


UrlConnector::Poster g_connectionPoster;
std::unique_ptr<UrlConnector> g_connector;

// The open that waits (a MIDI item for its SoundFont, ...): the number of the wait, 0 when none.
uint64_t g_openWait = 0;
uint64_t g_lastOpenWait = 0;

// Hands a worker's result to the UI thread.
void PostToUi(std::function<void()> task) {
  if (g_connectionPoster) {
    g_connectionPoster(std::move(task));
  } else if (wxTheApp) {
    wxTheApp->CallAfter(std::move(task));
  }
}

UrlConnector& Connector() {
  if (!g_connector) g_connector = std::make_unique<UrlConnector>(PostToUi);
  return *g_connector;
}

// "Cannot play URL: Connection timed out."
void SpeakUrlFailure(int code) {
  Speak(TrUtf8("Cannot play URL:") + " " + TrUtf8(UrlErrorText(code)), true);
}

UrlOptions NetworkOptions() {
  UrlOptions options;
  options.timeoutMs = GetConfig(ConfigId::NetTimeoutMs);
  options.bufferMs = GetConfig(ConfigId::NetBufferMs);
  options.prebufPercent = GetConfig(ConfigId::NetPrebufPercent);
  options.userAgent = GetConfigText(ConfigTextId::NetAgent);
  return options;
}

// The play stream of a network stream that broke off, and everything that belongs to it.
void CloseBrokenStream() {
  CloseCurrentAudio();
  UpdateWindowTitle();
  UpdateStatusBar();
}

std::wstring g_lastOpenFailure;
ItemOpener g_itemOpener;

// A single item's failure is shown at once; in a longer playlist the item gives way to the next,
// and the text is kept for when the playlist gives up.
bool FailOpen(const std::wstring& text, bool quiet) {
  ItemOpenFailed();
  g_lastOpenFailure = text;
  UpdateWindowTitle();
  if (!quiet && PlaylistItems().size() < 2) ShowError(text, wxICON_ERROR);
  return false;
}

// Where every audio open that succeeds ends: the item is audio, the video host goes, and the
// window shows what plays.
bool EndAudioOpen() {
  AudioItemOpened();
  HideVideoHost();
  UpdateWindowTitle();
  UpdateStatusBar();
  return true;
}

// A MIDI item finds no synthesizer to play it when the SoundFont did not load: that is what the
// user can mend, where the error alone would read as unknown.
std::wstring OpenFailureReason(const std::wstring& path, Error error) {
  if (error != Error::NotAvailable || !IsMidiExtension(path) || g_soundFont != 0) {
    return Tr(FileErrorText(static_cast<int>(error)));
  }
  const std::string font = ChosenSoundFontFile();
  if (font.empty()) return Tr("No SoundFont is chosen for MIDI files (Options, MIDI tab).");
  return Tr("The SoundFont could not be loaded:") + L" " +
         ShownText(FileNameFromPath(PathToWide(font)));
}

Handle OpenSource(const std::wstring& path) {
  const std::string narrow = WideToPath(path);
  if (IsMidiExtension(path) && SincInterp) {
    const Handle midi =
        CreateMidiStream(narrow, kUnicode | kMidiSincInterpolation | kStreamDecode | kSampleFloat);
    if (midi != 0 && g_soundFont != 0) SetMidiStreamFont(midi, g_soundFont);
    return midi;
  }
  if (IsMidiExtension(path)) return CreateMidiStream(narrow, kUnicode | kStreamDecode | kSampleFloat);
  return CreateFileStream(narrow, kUnicode | kStreamDecode | kSampleFloat);
}

// The streams of a new source: its rate and bitrate, and it is the channel that tags are read
// from.
AudioStreams StreamsOfSource(Handle source) {
  AudioStreams streams;
  streams.source = source;
  streams.tags = source;
  ChannelInfo info;
  GetChannelInfo(source, &info);
  streams.frequency = static_cast<float>(info.frequency);
  float bitrate = 0;
  if (GetAttribute(source, Attribute::Bitrate, &bitrate) && bitrate > 0) {
    streams.bitrate = static_cast<int>(bitrate);
  }
  return streams;
}

Handle AttachTempoProcessor(Handle source, float frequency) {
  SetTempoAlgorithm(TempoAlgorithm);
  ReleaseTempoProcessor();
  TempoProcessor* processor = GetTempoProcessor();
  processor->SetTempo(PlaybackTempo);
  processor->SetPitch(PlaybackPitch);
  Handle output = processor->Attach(source, frequency, TempoOptionsFromSettings());
  if (output == 0 && TempoAlgorithm != 0) {
    ReleaseTempoProcessor();
    SetTempoAlgorithm(0);
    processor = GetTempoProcessor();
    processor->SetTempo(PlaybackTempo);
    processor->SetPitch(PlaybackPitch);
    output = processor->Attach(source, frequency, TempoOptionsFromSettings());
  }
  return output;
}

}  // namespace

TempoOptions TempoOptionsFromSettings() {
  return {AntiAliasFilter, AAFilterLength, QuickAlgorithm,   SequenceMs,     SeekWindowMs,
          OverlapMs,       PreventClick,   NonlinearSpeedup, SpectralPreset, TonalityLimit};
}

bool IsVideoExtension(const std::wstring& path) { return ExtensionIn(path, kVideoExtensions); }
bool IsMidiExtension(const std::wstring& path) {
  return tb::midi::IsMidiFileName(WideToPath(path));
}

const char* FileErrorText(int code) {
  switch (code) {
    case 1: return "Out of memory.";
    case 2: return "Could not open the file.";
    case 6: return "Unsupported sample format.";
    case 21: return "3D sound is not available.";
    case 41: return "Unsupported file format.";
    case 44: return "Required codec is not available.";
    default: return "Unknown error.";
  }
}

const char* UrlErrorText(int code) {
  switch (code) {
    case 2: return "Could not connect to URL.";
    case 6: return "Unsupported sample format.";
    case 10: return "SSL/HTTPS not supported.";
    case 32: return "No internet connection.";
    case 40: return "Connection timed out.";
    case 41: return "Unsupported stream format.";
    case 44: return "Required codec is not available.";
    case 100: return "The server's security certificate is not trusted.";
    case 101: return "The server redirected to an address that is not http:// or https://.";
    case 103: return "The connection was lost before the end of the stream.";
    case 104: return "The server redirected too many times.";
    default: return "Could not open stream.";
  }
}

bool PlayFile(const std::wstring& path, bool quiet, const KeptPosition& kept) {
  if (IsUrl(path)) {
    PlayUrl(path, false);
    return true;
  }
  CancelConnecting();
  // A video container holding sound alone (".mka", ".webm" of Opus, cover art beside the
  // sound) plays as audio.
  if (IsVideoExtension(path) && FileHasVideo(WideToPath(path))) {
    if (IsVideoFile(path)) return PlayVideoFile(path);
    // No video engine: say so, whatever the size of the playlist.
    std::wstring text = Tr("Cannot play video file:") + L"\n" + ShownText(FileNameFromPath(path)) +
                        L"\n\n" +
                        Tr("The video playback engine could not be loaded. Please reinstall "
                           "Tallowbrook.");
    if (!VideoLoadError().empty()) {
      text += L"\n\n(" + Tr("Technical detail: ") + ShownText(VideoLoadError()) + L")";
    }
    if (!quiet) {
      wxMessageBox(wxString(text), "Tallowbrook", wxOK | wxICON_WARNING, GetMessageBoxOwner());
    }
    return false;
  }
  if (IsVideoMode()) VideoStop();

  ItemOpening();
  CloseAudioStreams();

  const Handle source = OpenSource(path);
  if (source == 0) {
    return FailOpen(Tr("Cannot play file:") + L"\n" + FileNameFromPath(path) + L"\n\n" +
                        OpenFailureReason(path, LastError()),
                    quiet);
  }
  AudioStreams streams = StreamsOfSource(source);
  streams.play = AttachTempoProcessor(source, streams.frequency);
  if (streams.play == 0) {
    FreeStream(source);
    return FailOpen(Tr("Failed to create tempo stream."), quiet);
  }
  // SoundTouch's stream owns the source; `tags` still names it.
  if (GetTempoProcessor()->GetAlgorithm() == 0) streams.source = 0;
  if (PlaybackRate != 1.0f) {
    SetAttribute(streams.play, Attribute::Frequency, PlaybackRate * streams.frequency);
  }
  streams.endSync =
      AddSync(streams.play, static_cast<uint32_t>(SyncKind::End), 0, OnEndSync, nullptr);
  AudioStreamsMade(streams);
  ApplyEffectChain();
  const double resume = ResumePositionOf(kept);
  if (resume > 0) GetTempoProcessor()->Seek(resume);
  PlayWithEffectsReady();
  LoadChapters(streams.tags, path);

  return EndAudioOpen();
}

namespace {

// The rest of a URL's opening, once its source is there: the tempo stream, the syncs, playing.
bool PlayOpenedUrl(SourcePtr opened, bool quiet) {
  ItemOpening();
  const Handle source = CreateSourceStream(std::move(opened), kStreamDecode | kSampleFloat);
  if (source == 0) {
    ItemOpenFailed();
    if (!quiet) SpeakUrlFailure(static_cast<int>(LastError()));
    return false;
  }
  AudioStreams streams = StreamsOfSource(source);
  streams.metaSync = AddSync(source, static_cast<uint32_t>(SyncKind::Meta), 0, OnMetaSync, nullptr);

  SetTempoAlgorithm(0);  // streams always play through SoundTouch
  const int64_t length = GetLength(source);
  streams.live = length == 0 || length == -1;
  ReleaseTempoProcessor();
  TempoProcessor* processor = GetTempoProcessor();
  if (!streams.live) processor->SetTempo(PlaybackTempo);
  processor->SetPitch(PlaybackPitch);
  streams.play = processor->Attach(source, streams.frequency, TempoOptionsFromSettings());
  if (streams.play == 0) {
    FreeStream(source);
    ItemOpenFailed();
    if (!quiet) Speak(TrUtf8("Failed to create tempo stream for URL."), true);
    return false;
  }
  streams.source = 0;  // the tempo stream owns the source; `tags` still names it
  if (!streams.live && PlaybackRate != 1.0f) {
    SetAttribute(streams.play, Attribute::Frequency, PlaybackRate * streams.frequency);
  }
  SetAttribute(streams.play, Attribute::Buffer, 1.0f);
  streams.endSync =
      AddSync(streams.play, static_cast<uint32_t>(SyncKind::End), 0, OnEndSync, nullptr);
  if (streams.live) {
    g_chapters.clear();  // a live stream has no chapters
    g_externalChapters = false;
  } else {
    LoadChapters(streams.tags);
    streams.downloadSync =
        AddSync(streams.tags, static_cast<uint32_t>(SyncKind::Download) | kSyncOneTime, 0,
                OnDownloadSync, nullptr);
  }
  AudioStreamsMade(streams);
  ApplyEffectChain();
  Play(streams.play, false);

  return EndAudioOpen();
}

// What played before an item whose opening takes a while: it stops as the opening starts.
void StopItemBefore() {
  CancelConnecting();
  if (IsVideoMode()) VideoStop();
  CloseCurrentAudio();
}

// A MIDI item before its SoundFont has been tried: the font loads on a worker and the item
// opens once it is there, unless another open, Stop or the shut-down came first.
void OpenMidiOnceFontSettled(const std::wstring& path, OpenDone done) {
  StopItemBefore();
  const uint64_t wait = BeginOpenWait();
  SettleSoundFont(
      PostToUi,
      [wait, path, done = std::move(done)] {
        if (!OpenWaitStands(wait)) return;
        EndOpenWait(wait);
        PlayFileWhereLeft(path, path, false, done);
      },
      [wait] {
        if (OpenWaitStands(wait)) Speak(TrUtf8("Loading SoundFont"), true);
      });
  UpdateWindowTitle();
  UpdateStatusBar();
}

}  // namespace

void PlayUrl(const std::wstring& url, bool quiet, OpenDone done) {
  if (!StartsWithNoCase(url, L"http://") && !StartsWithNoCase(url, L"https://")) {
    CancelConnecting();
    wxMessageBox(wxString(Tr("Only http://, https:// and cdda:// addresses are supported.")),
                 "Tallowbrook", wxOK | wxICON_WARNING, GetMessageBoxOwner());
    if (done) done(false);
    return;
  }
  StopItemBefore();  // at once, whatever the server does
  Speak(TrUtf8("Connecting..."), true);
  Connector().Start(WideToUtf8(url), NetworkOptions(),
                    [quiet, done](SourcePtr source, Error error) {
                      bool opened = false;
                      if (source) {
                        opened = PlayOpenedUrl(std::move(source), quiet);
                      } else if (!quiet) {
                        SpeakUrlFailure(static_cast<int>(error));
                      }
                      if (!opened) {
                        UpdateWindowTitle();
                        UpdateStatusBar();
                      }
                      if (done) done(opened);
                    });
  UpdateWindowTitle();
  UpdateStatusBar();
}

void InstallItemOpener(ItemOpener open) { g_itemOpener = std::move(open); }

void PlayFileWhereLeft(const std::wstring& file, const std::wstring& item, bool quiet,
                       OpenDone played) {
  // Known once the look-up has started: the answer is posted, so it comes after this returns.
  auto wait = std::make_shared<uint64_t>(0);
  const bool asked =
      FindResumePosition(item, [wait, file, quiet, played](const KeptPosition& kept) {
        if (!OpenWaitStands(*wait)) return;
        EndOpenWait(*wait);
        const bool opened = PlayFile(file, quiet, kept);
        if (played) played(opened);
      });
  if (!asked) {
    const bool opened = PlayFile(file, quiet);
    if (played) played(opened);
    return;
  }
  StopItemBefore();
  *wait = BeginOpenWait();
  UpdateWindowTitle();
  UpdateStatusBar();
}

void OpenItem(const std::wstring& path, OpenDone done) {
  if (g_itemOpener && g_itemOpener(path, done)) return;
  if (IsUrl(path)) {
    PlayUrl(path, false, std::move(done));
    return;
  }
  if (IsMidiExtension(path) && !SoundFontSettled()) {
    OpenMidiOnceFontSettled(path, std::move(done));
    return;
  }
  PlayFileWhereLeft(path, path, false, std::move(done));
}

void PrepareToOpen(const std::wstring& path) {
  if (IsMidiExtension(path)) StartSoundFontLoad(PostToUi);
}

const std::wstring& LastOpenFailure() { return g_lastOpenFailure; }

uint64_t BeginOpenWait() {
  g_openWait = ++g_lastOpenWait;
  return g_openWait;
}

bool OpenWaitStands(uint64_t wait) { return wait != 0 && g_openWait == wait; }

void EndOpenWait(uint64_t wait) {
  if (OpenWaitStands(wait)) g_openWait = 0;
}

bool IsConnecting() { return (g_connector && g_connector->Pending()) || g_openWait != 0; }

void CancelConnecting() {
  if (g_connector) g_connector->Cancel();
  g_openWait = 0;
}

void ShutdownConnections() {
  g_connector.reset();
  g_openWait = 0;
}

void SetConnectionPoster(UrlConnector::Poster poster) { g_connectionPoster = std::move(poster); }

int CurrentStreamFailure() {
  float failure = 0;
  const Handle tags = TagStream();
  if (tags == 0 || !GetAttribute(tags, Attribute::NetFailure, &failure)) return 0;
  return static_cast<int>(failure);
}

void CloseCurrentAudio() {
  CloseAudioStreams();
  ReleaseTempoProcessor();
}
