// The current tempo processor and its factory.
#include "playback/tempo/tempo_processor.h"

#include "playback/tempo/soundtouch_processor.h"
#include "playback/tempo/spectral_processor.h"
#include "playback/tempo/speedy_processor.h"

// There is one processor at a time; it is created lazily and deleted by ReleaseTempoProcessor.
TempoProcessor* g_tempoProcessor = nullptr;
int g_tempoProcessorType = kTempoSoundTouch;

TempoProcessor* CreateTempoProcessor(int type) {
  switch (type) {
    case kTempoSpeedy:
      return new SpeedyProcessor;
    case kTempoSpectral:
      return new SpectralProcessor;
    default:
      return new SoundTouchProcessor;
  }
}

TempoProcessor* GetTempoProcessor() {
  // The type is read only at creation, so SetTempoAlgorithm affects the next processor, not the
  // current one.
  if (!g_tempoProcessor) g_tempoProcessor = CreateTempoProcessor(g_tempoProcessorType);
  return g_tempoProcessor;
}

void ReleaseTempoProcessor() {
  if (!g_tempoProcessor) return;
  // Detaching before deletion frees the output stream while the processor is still whole.
  g_tempoProcessor->Detach();
  delete g_tempoProcessor;
  g_tempoProcessor = nullptr;
}

void DropBufferedOutput(tb::audio::Handle output) {
  const tb::audio::ActiveState state = tb::audio::GetActiveState(output);
  if (state == tb::audio::ActiveState::Stopped) return;
  // Restarting drops the stream's buffered audio; a paused stream is paused again right after.
  tb::audio::Play(output, true);  // a procedure's stream restarts by dropping its buffer
  if (state == tb::audio::ActiveState::Paused) tb::audio::Pause(output);
}

void SetTempoAlgorithm(int type) {
  // Values outside 0 to 2 fall back to 0, which is SoundTouch.
  g_tempoProcessorType = (type >= kTempoSoundTouch && type <= kTempoSpectral) ? type : 0;
}
