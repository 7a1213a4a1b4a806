// The effect switches and parameters, read from the settings file at start-up and written into
// each save at the place the settings module keeps for them.
#include "effects/effect_settings.h"

#include <optional>
#include <string>

#include "app/settings.h"
#include "app/text_utils.h"
#include "effects/convolution.h"
#include "effects/effect_chain.h"
#include "effects/effect_params.h"
#include "platform/ini/ini.h"

std::wstring ConvolutionIR;

namespace {

constexpr size_t kRealBuffer = 32;  // a value is read as at most 31 characters

const char* const kGroupKeys[kEffectGroupCount] = {
    "Reverb", "Echo", "EQ", "Compressor", "StereoWidth", "CenterCancel", "Convolution",
    "SpatialAudio"};

void WriteEffectSettings(SettingsWriter& w) {
  for (int group = 0; group < kEffectGroupCount; ++group) {
    if (group == 7) w.Path("DSPEffects", "ConvolutionIR", ConvolutionIR);
    w.Bool("DSPEffects", kGroupKeys[group], IsDspEffectEnabled(group));
  }
  for (int id = kFirstDspParam; id < kEffectParamCount; ++id) {
    const int decimals = id == static_cast<int>(EffectParamId::DX8ReverbHFRatio) ? 3 : 2;
    w.Real("DSPParams", EffectParamKey(id), GetEffectParamValue(id), decimals);
  }
}

}  // namespace

void LoadEffectSettings(const IniFile& ini) {
  for (int group = 0; group < kEffectGroupCount; ++group) {
    SetDspEffectEnabled(group, ini.GetInt("DSPEffects", kGroupKeys[group], 0) != 0);
  }
  ConvolutionIR = PathToWide(ini.GetString("DSPEffects", "ConvolutionIR", "", kIniNoLimit));
  if (!ConvolutionIR.empty()) LoadImpulseResponse(ConvolutionIR, /*quietWhenLoaded=*/true);

  for (int id = kFirstDspParam; id < kEffectParamCount; ++id) {
    const std::string text = ini.GetString("DSPParams", EffectParamKey(id), "", kRealBuffer);
    if (const std::optional<float> value = StoredEffectValue(text)) SetEffectParam(id, *value);
  }
  InstallSettingsPart(SettingsPart::kEffects, WriteEffectSettings);
}
