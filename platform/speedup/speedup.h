#pragma once
// Speech speed-up over sonic: a stream that takes interleaved float frames at one speed and gives
// them back faster or slower without changing their pitch (or with sonic's pitch setting).
// With a nonlinear factor above 0 it spends the requested speed unevenly: pauses and steady
// sounds go faster, the changes between speech sounds slower, and the whole still lasts
// 1 / speed of the input. With factor 0 it is exactly a plain sonic stream.
// Not thread-safe: one stream is used by one thread at a time.

struct SpeedupStream;

// Null when the rate or the channel count is not positive, or memory runs out.
SpeedupStream* SpeedupCreate(int sampleRate, int channels);
void SpeedupDestroy(SpeedupStream* stream);

// 0 (the default) is plain sonic; 1 gives the full nonlinear speed-up. Clamped to 0 .. 1.
void SpeedupSetNonlinear(SpeedupStream* stream, float factor);
// Overall speed, 1 = unchanged; values that aren't positive and finite are ignored.
void SpeedupSetSpeed(SpeedupStream* stream, float speed);
// sonic's pitch factor, 1 = unchanged; values that aren't positive and finite are ignored.
void SpeedupSetPitch(SpeedupStream* stream, float factor);

// Takes `frames` interleaved frames. False when memory runs out.
bool SpeedupWrite(SpeedupStream* stream, const float* samples, int frames);
// Pushes everything still held through, so the next reads deliver the tail of the stream.
bool SpeedupFlush(SpeedupStream* stream);
// Copies at most `maxFrames` interleaved frames; returns how many, 0 when nothing is ready.
int SpeedupRead(SpeedupStream* stream, float* samples, int maxFrames);
