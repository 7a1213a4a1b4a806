#pragma once
// Inner state of the audio engine, shared by its files (not part of the public API):
//  - Claim: one thread at a time calls a channel's source or runs its callbacks;
//  - Channel: what a handle names (its source, syncs, sample callbacks, tag texts);
//  - PlayState: the part of a playable stream that the update thread and the mixer share;
//  - the engine-wide channel table, configuration and life cycle.
//
// Locking: the table mutex guards only the table and is never held while calling out or while
// waiting for a claim. A channel's mutable fields are guarded by its claim, which a thread holds
// while it calls the source or a callback (re-entrantly, so callbacks may call the engine). The
// mixer takes neither: it reads PlayState atomics and owns its own mixing fields.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/engine.h"

namespace tb::audio::detail {

class Claim {
 public:
  void Acquire();
  bool TryAcquire();
  void Release();
  bool HeldByThisThread() const;
  bool Held() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_;
  int depth_ = 0;
};

class ClaimGuard {
 public:
  explicit ClaimGuard(Claim& claim) : claim_(claim) { claim_.Acquire(); }
  ~ClaimGuard() { claim_.Release(); }
  ClaimGuard(const ClaimGuard&) = delete;
  ClaimGuard& operator=(const ClaimGuard&) = delete;

 private:
  Claim& claim_;
};

// A source and the claim that serialises every call on it. A tempo stream shares the slot's claim
// with the channel of the source it wraps, so both handles take turns on the one source.
struct SourceSlot {
  std::shared_ptr<Source> source;
  std::shared_ptr<Claim> claim = std::make_shared<Claim>();
};

struct SyncEntry {
  Handle handle = 0;
  SyncKind kind = SyncKind::End;
  bool oneTime = false;
  bool removed = false;
  SyncProc proc = nullptr;
  void* user = nullptr;
};

struct DspEntry {
  Handle handle = 0;
  int priority = 0;
  uint64_t order = 0;  // equal priorities run in the order added
  bool removed = false;
  DspProc proc = nullptr;
  void* user = nullptr;
  void (*detach)(void* user) = nullptr;  // an engine stage's clean-up, once it no longer runs
};

// A stretch of the ring whose frames map linearly onto the source's timeline: the frame that
// ends at ring position `ringEnd` ends at timeline frame `timelineEnd`, `slope` timeline frames per
// ring frame (1 for a plain source, tempo x rate for the tempo stream).
struct Marker {
  uint64_t ringEnd = 0;
  double timelineEnd = 0;
  double slope = 1;
};

constexpr int kMaxMappedChannels = 8;  // source channels folded into the stereo mix
constexpr int kMarkers = 256;
constexpr int kMixSlots = 256;
constexpr uint64_t kRingGuardFrames = 4;  // kept behind the reader for interpolation

struct PlayState {
  // Ring of interleaved source frames. Positions are frame counts since creation; the index of a
  // position is pos % capacity.
  std::vector<float> ring;
  uint64_t capacity = 0;  // frames
  int channels = 0;
  int rate = 0;
  float mapLeft[kMaxMappedChannels] = {};
  float mapRight[kMaxMappedChannels] = {};

  std::atomic<uint64_t> writePos{0};    // producer (claim holder)
  std::atomic<uint64_t> readPos{0};     // mixer
  std::atomic<uint64_t> discardTo{0};   // a flush: the mixer skips everything before it

  // Written under the claim, read by the mixer.
  std::atomic<int> state{static_cast<int>(ActiveState::Stopped)};
  std::atomic<uint64_t> generation{0};  // bumped by every flush
  std::atomic<bool> sourceEnded{false};
  std::atomic<uint64_t> endWritePos{UINT64_MAX};
  std::atomic<bool> starved{false};  // the last read gave nothing, the source has not ended
  std::atomic<bool> stalled{false};  // the mixer waits until the buffer has refilled
  std::atomic<double> step{1.0};     // ring frames per output frame (Frequency / output rate)
  std::atomic<float> gain{1.0f};     // the Volume attribute through the curve
  std::atomic<bool> started{false};  // set by Play: the mixer begins a new run

  // Written by the mixer: the generation in which everything was mixed, and the output frame
  // just after the last one.
  std::atomic<uint64_t> drainedGeneration{UINT64_MAX};
  std::atomic<int64_t> endOutputFrame{0};

  // What the mixer has done, for the heard position (a sequence lock: odd while being written).
  // The current run of consecutive mixing began at output frame runStartFrame with the ring at
  // runStartPos; the last mixed output frame ended at lastFrame with the ring at lastPos.
  std::atomic<uint32_t> historySeq{0};
  std::atomic<int64_t> runStartFrame{0};
  std::atomic<double> runStartPos{0};
  std::atomic<int64_t> lastFrame{0};
  std::atomic<double> lastPos{0};
  std::atomic<double> lastStep{1.0};

  // Mixer-owned.
  double fraction = 0;       // between ring frames
  float appliedGain = 1.0f;  // ramps toward gain
  uint64_t mixerGeneration = 0;

  // Under the claim.
  std::vector<float> block;   // the update thread's read buffer
  int64_t blockFrames = 0;
  double timeline = 0;        // source timeline after the last frame written
  float bufferFraction = 1;   // the Buffer attribute
  uint64_t endFiredGeneration = UINT64_MAX;
  int64_t bufferFrames = 0;   // the configured buffer, in frames at the source's rate
  int mixSlot = -1;

  // The timeline map, guarded by its own mutex (the update thread appends, readers look up).
  std::mutex markerMutex;
  Marker markers[kMarkers];
  int markerFirst = 0;
  int markerCount = 0;
  uint64_t baseRing = 0;  // ring position where the map starts
  double baseTimeline = 0;
};

struct Channel {
  Handle handle = 0;
  bool decode = false;
  bool procStream = false;  // fed by a stream procedure: no length, no seeking
  int rate = 0;
  int channels = 0;
  std::shared_ptr<SourceSlot> slot;
  Handle freeWithMe = 0;  // a tempo stream's source channel, freed with it (kFreeSource)
  Handle readBy = 0;      // a source channel: the tempo stream that reads it
  Handle reads = 0;       // a tempo stream: the source channel it reads
  std::atomic<bool> dead{false};
  std::atomic<bool> wantsEvents{false};  // has Meta or Download syncs: poll the source's events

  // Under the claim.
  std::vector<SyncEntry> syncs;
  std::vector<DspEntry> chain;       // sorted: priority high to low, then order added
  std::vector<DspEntry> chainAdded;  // added while the chain runs; merged after the block
  bool chainRunning = false;
  uint64_t dspOrder = 0;
  std::map<TagKind, std::list<std::string>> tagTexts;  // newest first
  float frequency = 0;  // the Frequency attribute, Hz
  float volume = 1;     // the Volume attribute
  bool decodeEndFired = false;
  int64_t decodedFrames = 0;  // for sources without a timeline of their own
  std::unique_ptr<PlayState> play;
};

using ChannelPtr = std::shared_ptr<Channel>;

struct EngineState {
  std::mutex mutex;  // the table and the life cycle; never held while calling out
  std::map<Handle, ChannelPtr> channels;
  std::vector<ChannelPtr> graveyard;  // freed from inside their own callbacks
  bool initialised = false;
  int device = -2;
  int outputRate = 44100;
};
EngineState& Engine();

// Configuration as the engine reads it.
int ConfigValue(ConfigId id);

Handle NewHandle();
// The channel of a handle (Error::Handle when there is none).
ChannelPtr FindChannel(Handle handle);
// Adds a channel to the table; false (Error::Init) when the engine is not initialised.
bool RegisterChannel(const ChannelPtr& channel);
// Destroys channels freed from inside their own callbacks once nothing runs on them.
void ReapGraveyard();
// Takes a channel out of use: waits for its callbacks on other threads, stops mixing it.
void RetireChannel(const ChannelPtr& channel);

// Runs the sample callbacks on a block (under the claim).
void RunSampleCallbacks(Channel& channel, float* buffer, int64_t frames);
// A stage of the engine's own in a channel's chain (an effect, an encoder's tap), run by priority
// with the sample callbacks; `detach` is called once it has been removed or its channel freed,
// when it no longer runs. Removed with RemoveSampleCallback.
Handle AddChainStage(Handle channel, DspProc proc, void* user, int priority,
                     void (*detach)(void* user));
// Detaches every stage of a retired channel (under the claim).
void DetachChain(Channel& channel);
// Returns once every encoder's writer has closed its file (encoder.cpp).
void WaitForEncoderWriters();
// Fires the syncs of a kind (under the claim).
void FireSyncs(Channel& channel, SyncKind kind, uint32_t data);
bool HasSyncs(const Channel& channel, SyncKind kind);

// Playback (under the claim unless said otherwise).
std::unique_ptr<PlayState> CreatePlayState(int rate, int channels);
void FlushPlayback(Channel& channel, double timeline);
void TopUpPlayback(Channel& channel);
// Ring frames the mixer may still take before TopUpPlayback refills the buffer; 0 when the
// stream needs looking at every round (it is ending, starved or stalled).
int64_t FramesBeforeTopUp(const PlayState& play);
double HeardTimeline(PlayState& play, int64_t playedFrames);  // any thread
// The ring position from which the buffered frames are still to be heard (through writePos).
uint64_t FirstUnheardFrame(const PlayState& play);


// Mixer.
bool AddToMixer(PlayState& play);      // false when every slot is taken
void RemoveFromMixer(PlayState& play); // returns once the mixer no longer reads it
void MixerRender(float* out, int frames);
int64_t MixerRenderedFrames();
void ResetMixer();

// Devices: the SDL name of device n (1..), Error::Device when it is not there or not enabled.
bool SdlDeviceName(int device, std::string* name, Error* error);

// The output: frames heard so far, and the update thread's wake-up. The update thread stops
// the output while nothing plays and starts it again (false when the device would not start).
int64_t OutputPlayedFrames();
void SuspendOutput();
bool ResumeOutput();
void WakeUpdateThread();
bool StartUpdateThread();
void StopUpdateThread();
bool OnUpdateThread();

// The first-audio log (first_audio.cpp): armed when the update thread starts, noted by the
// mixer for every block until sound is found, written by the update thread.
void WatchFirstAudio();
void NoteRenderedBlock(const float* out, int frames);
void WriteFirstAudioLog();

}  // namespace tb::audio::detail
