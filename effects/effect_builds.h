#pragma once
// Effect builds off the UI thread. Reading an impulse response file or an HRTF set, or making a
// response's spectra for a new stream rate, takes up to a few seconds, so it runs on one job of
// the task runner at a time. Each kind of build has one waiting place: a build given while another of its kind still
// waits takes its place (only the newest runs, nothing piles up); one already running ends on its
// own, and what follows it finds itself stale. Waiting builds run in the order of the kinds
// below, so a response being read is there for the start's preparation, and what the start
// prepared is there for the streams' own builds. What follows a build runs on the UI thread,
// posted with CallAfter (with no application, as in tests, FinishEffectBuilds runs it).
#include <functional>

enum class EffectBuildKind { ResponseRead, FirstItem, Spatial, Convolution };

// What a build hands back: the function that takes its result in, run on the UI thread.
using EffectBuildFinish = std::function<void()>;

// Runs `build` on the worker and then what it returns on the UI thread. UI thread.
void RunEffectBuild(EffectBuildKind kind, std::function<EffectBuildFinish()> build);

// Waits for every build given so far and runs what follows them now. UI thread.
void FinishEffectBuilds();

// Whether a build waits, runs, or has not yet had what follows it run. UI thread.
bool EffectBuildsPending();

// `idle` runs on the UI thread each time what follows a build has run and no other build is
// pending; null for nothing.
void SetEffectBuildsIdle(std::function<void()> idle);

// Shut-down: builds still waiting are dropped, the running one is waited for and its result
// dropped; the job has ended when this returns (a later build starts one again). UI thread.
void StopEffectBuilds();

// For tests: `gate` runs on the worker before every build, so a test can hold a build back and
// see its caller go on without it. Null for none.
void SetEffectBuildGate(std::function<void()> gate);
