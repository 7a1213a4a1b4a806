/*
 * Installs at static initialisation the tests' played stream: g_testStream and g_testStreamIsLive,
 * at a rate of 44100 Hz.
 */
#include "played_stream_support.h"

#include "effects/played_stream.h"

tb::audio::Handle g_testStream = 0;
bool g_testStreamIsLive = false;

namespace {

PlayedStream TestStream() { return {g_testStream, g_testStreamIsLive, 44100.0f}; }
const bool g_installed = (SetPlayedStreamSource(TestStream), true);

}  // namespace
