#pragma once
// The order in which starts were made. A file manager opening a selection of files starts one
// player per file, all at once; those that find a player running hand their files over, and under
// load they reach it in any order, some after the others have already been played. Their files
// take their places by when each start was made, wherever and whenever they arrive.
#include <cstddef>
#include <vector>

// A start is placed by when its process began, then by its process id, which grows with each
// process made within the same clock tick.
struct StartOrder {
  double started = -1;  // seconds since boot (as SecondsSinceBoot counts); -1 unknown
  int pid = 0;
};

// True when `a` was made before `b`. A start of unknown time comes after every known one.
bool MadeBefore(const StartOrder& a, const StartOrder& b);

// When the process `pid` began, as the system recorded it (in steps of its clock tick); an
// unknown start when the process is gone or its record cannot be read.
StartOrder StartOfProcess(int pid);

// When this process began.
StartOrder ThisStart();

// A list made of the items of several starts: each start's items lie together, the starts in
// the order they were made.
struct StartRun {
  StartOrder start;
  size_t count = 0;
};

// Adds `count` items of `start` to the runs: after the items of every start made before it or
// together with it (its own earlier items among them), before those of the later ones. Returns
// the list index where they go.
size_t AddStartRun(std::vector<StartRun>& runs, const StartOrder& start, size_t count);
