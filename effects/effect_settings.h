#pragma once
// The effects' part of the settings file: the switches of the effect groups and the impulse
// response in [DSPEffects], the effect parameters in [DSPParams]. UI thread only.
#include <string>

class IniFile;

// [DSPEffects] ConvolutionIR: the impulse-response file of the convolution reverb, written back
// as it was read.
extern std::wstring ConvolutionIR;

// Takes the effect settings from `ini` (the start's reading of the settings file, after
// ResetEffectParams) and from then on has every save of the settings write them. A value beyond
// its parameter's range is clamped to it; one that is not a number is refused, and the parameter
// keeps the value it has.
void LoadEffectSettings(const IniFile& ini);
