#pragma once
// Tempo processors: each takes a decoding float stream (the source), hands back a playing stream
// whose tempo and pitch change while it plays, and answers position, length and seek in the
// source's timeline. One processor exists at a time, reached through GetTempoProcessor.
// UI thread only.
#include "platform/audio/engine.h"

// The algorithms, also the values of the TempoAlgorithm setting.
enum TempoAlgorithmId : int {
  kTempoSoundTouch = 0,  // the output stream owns and frees the source
  kTempoSpeedy = 1,      // the caller keeps and frees the source
  kTempoSpectral = 2,    // the caller keeps and frees the source
};

// What the processors are set up with when attached, so a change takes effect with the next item
// opened.
struct TempoOptions {
  // SoundTouch
  bool antiAliasFilter = true;
  int aaFilterLength = 32;  // taps
  bool quickAlgorithm = false;
  int sequenceMs = 82;
  int seekWindowMs = 28;
  int overlapMs = 8;
  bool preventClick = false;
  // Speedy
  bool nonlinearSpeedup = true;
  // Spectral
  int spectralPreset = 0;  // 0 default, 1 cheaper
  int tonalityLimit = 0;   // Hz, 0 = none
};

class TempoProcessor {
 public:
  virtual ~TempoProcessor() = default;

  // Makes the output stream from `source` (a decoding float stream); 0 on failure, when the
  // source stays the caller's.
  virtual tb::audio::Handle Attach(tb::audio::Handle source, float sourceRate,
                                   const TempoOptions& options) = 0;
  // Frees the output stream and forgets the source.
  virtual void Detach() = 0;

  virtual void SetTempo(float percent) = 0;
  virtual void SetPitch(float semitones) = 0;
  virtual void SetRate(float multiplier) = 0;
  virtual float GetTempo() const = 0;
  virtual float GetPitch() const = 0;
  virtual float GetRate() const = 0;

  // Attached and able to play.
  virtual bool IsReady() const = 0;
  virtual int GetAlgorithm() const = 0;
  // Seconds of the source's timeline; 0 when not available.
  virtual double GetLength() const = 0;
  virtual double GetPosition() const = 0;
  virtual void Seek(double seconds) = 0;
  virtual tb::audio::Handle GetSource() const = 0;
};

// A new, detached processor: Speedy for 1, Spectral for 2, SoundTouch otherwise.
TempoProcessor* CreateTempoProcessor(int type);

// The current processor, created with the chosen algorithm when there is none.
TempoProcessor* GetTempoProcessor();

// Detaches and deletes the current processor, if any.
void ReleaseTempoProcessor();

// Chooses the algorithm of the next processor created (0, 1 or 2; anything else is 0).
void SetTempoAlgorithm(int type);
// Drops what a processor's own output stream made before its source was seeked, so the seek is
// heard at once; the stream stays paused or playing as it was. Not with the processor's lock
// held: the stream's procedure takes it.
void DropBufferedOutput(tb::audio::Handle output);

extern TempoProcessor* g_tempoProcessor;
extern int g_tempoProcessorType;
