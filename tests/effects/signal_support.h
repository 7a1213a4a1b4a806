#pragma once
// Test signals and their measures: sines and noise in interleaved blocks, the level of one
// channel, and the amplitude of one frequency (a single DFT bin by the Goertzel recurrence).
#include <cstddef>
#include <string>
#include <vector>

// `frames` interleaved frames of `channels` channels; channel c gets gains[c] x the sine.
std::vector<float> SineFrames(int rate, double hz, size_t frames, const std::vector<float>& gains);

// Uniform white noise in [-amplitude, amplitude], the same on every channel when `same`.
std::vector<float> NoiseFrames(size_t frames, int channels, float amplitude, bool same, unsigned seed = 1);

// Root mean square of channel `c` over frames [from, to).
double Rms(const std::vector<float>& x, int channels, int c, size_t from, size_t to);

// Peak absolute value of channel `c` over frames [from, to).
double Peak(const std::vector<float>& x, int channels, int c, size_t from, size_t to);

// Amplitude of the sine of `hz` in channel `c` over frames [from, to) (1 for a full-scale sine).
double ToneAmplitude(const std::vector<float>& x, int channels, int c, size_t from, size_t to,
                     int rate, double hz);

double Db(double ratio);

// A 32-bit float WAV file of `channels` interleaved channels.
void WriteFloatWav(const std::string& path, int rate, const std::vector<float>& samples, int channels = 1);
