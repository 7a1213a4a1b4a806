// Effect group switches.
#include "effects/effect_chain_state.h"

#include "app/settings.h"

std::array<bool, kEffectGroupCount> g_dspGroupEnabled{};

void SetDspEffectEnabled(int group, bool on) {
  if (group < 0 || group >= kEffectGroupCount) return;
  g_dspGroupEnabled[group] = on;
}

bool IsDspEffectEnabled(int group) {
  // Reverb ignores its stored slot: ReverbAlgorithm alone answers, so SetDspEffectEnabled(0, true)
  // still reads false while the algorithm is 0.
  if (group == 0) return ReverbAlgorithm > 0;
  return group > 0 && group < kEffectGroupCount && g_dspGroupEnabled[group];
}
