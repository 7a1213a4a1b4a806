/*
 * Holds the installed stream source and the mute flag; with no source installed, an empty
 * PlayedStream comes back.
 */
#include "effects/played_stream.h"

namespace {
PlayedStream (*g_source)() = nullptr;
}

std::atomic<bool> g_muted{false};

void SetPlayedStreamSource(PlayedStream (*source)()) { g_source = source; }

PlayedStream CurrentPlayedStream() { return g_source ? g_source() : PlayedStream{}; }
