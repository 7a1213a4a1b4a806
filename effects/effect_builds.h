#pragma once
// Effect builds off the UI thread. Reading an HRTF set or making an impulse response's spectra
// for a new stream rate takes up to a second, so it runs on one worker thread while the stream
// already plays without the effect. Each kind of build has one waiting place: a build given while
// another of its kind still waits takes its place (only the newest runs, nothing piles up); one
// already running ends on its own, and what follows it finds itself stale. What follows a build
// runs on the UI thread, posted with CallAfter (with no application, as in tests,
// FinishEffectBuilds runs it).
#include <functional>

enum class EffectBuildKind { Spatial, Convolution };

// What a build hands back: the function that takes its result in, run on the UI thread.
using EffectBuildFinish = std::function<void()>;

// Runs `build` on the worker and then what it returns on the UI thread. UI thread.
void RunEffectBuild(EffectBuildKind kind, std::function<EffectBuildFinish()> build);

// Waits for every build given so far and runs what follows them now. UI thread.
void FinishEffectBuilds();

// Shut-down: builds still waiting are dropped, the running one is waited for and its result
// dropped; the worker has ended when this returns (a later build starts it again). UI thread.
void StopEffectBuilds();

// For tests: `gate` runs on the worker before every build, so a test can hold a build back and
// see its caller go on without it. Null for none.
void SetEffectBuildGate(std::function<void()> gate);
