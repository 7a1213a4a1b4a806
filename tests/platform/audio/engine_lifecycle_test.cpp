// The engine's life cycle and configuration: init and free on device 0 and on SDL's dummy
// device, the device list, the configuration table, and the per-thread last error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine_test_sources.h"
#include "platform/audio/engine.h"
#include "test_support.h"

namespace tb::audio {
namespace {

TEST(EngineLifecycle, InitFreeAndInitAgain) {
  ASSERT_TRUE(InitEngine(0, 44100));
  EXPECT_EQ(GetEngineDevice(), 0);
  EXPECT_FALSE(InitEngine(0, 44100));
  EXPECT_EQ(LastError(), Error::Already);
  const Handle stream = CreateSourceStream(std::make_unique<test::SineSource>(44100, 2, 44100), 0);
  EXPECT_NE(stream, 0u);
  ASSERT_TRUE(FreeEngine());
  EXPECT_EQ(GetEngineDevice(), -2);
  // Freeing the engine freed its channels.
  EXPECT_FALSE(Play(stream, false));
  EXPECT_EQ(LastError(), Error::Handle);
  EXPECT_FALSE(FreeEngine());
  EXPECT_EQ(LastError(), Error::Init);
  // Nothing is made while the engine is down.
  EXPECT_EQ(CreateSourceStream(std::make_unique<test::SineSource>(44100, 2, 100), 0), 0u);
  EXPECT_EQ(LastError(), Error::Init);
  ASSERT_TRUE(InitEngine(0, 44100));
  EXPECT_TRUE(FreeEngine());
}

TEST(EngineLifecycle, RefusesBadDevicesAndRates) {
  EXPECT_FALSE(InitEngine(-7, 44100));
  EXPECT_EQ(LastError(), Error::Device);
  EXPECT_FALSE(InitEngine(1000, 44100));
  EXPECT_EQ(LastError(), Error::Device);
  EXPECT_FALSE(InitEngine(0, 10));
  EXPECT_EQ(LastError(), Error::IllegalParam);
}

TEST(EngineLifecycle, DeviceZeroIsNoSoundAndTheListEnds) {
  DeviceInfo info;
  ASSERT_TRUE(GetDeviceInfo(0, &info));
  EXPECT_EQ(info.name, "No sound");
  EXPECT_EQ(info.flags & kDeviceEnabled, kDeviceEnabled);
  int n = 1;
  while (GetDeviceInfo(n, &info)) ++n;
  EXPECT_EQ(LastError(), Error::Device);
  EXPECT_FALSE(GetDeviceInfo(-1, &info));
}

// SDL's dummy driver stands in for a sound card: it is listed as device 1, the default, and
// both -1 and 1 open it. (Set here too, in case the test runs without the CTest environment.)
TEST(EngineLifecycle, SdlDummyDeviceIsListedAndOpens) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (std::string(std::getenv("SDL_AUDIODRIVER")) != "dummy") GTEST_SKIP() << "another driver";
  DeviceInfo info;
  ASSERT_TRUE(GetDeviceInfo(1, &info));
  EXPECT_FALSE(info.name.empty());
  EXPECT_EQ(info.flags, kDeviceEnabled | kDeviceDefault);
  EXPECT_FALSE(GetDeviceInfo(2, &info));
  ASSERT_TRUE(InitEngine(-1, 44100));
  EXPECT_EQ(GetEngineDevice(), -1);
  ASSERT_TRUE(FreeEngine());
  ASSERT_TRUE(InitEngine(1, 44100));
  EXPECT_EQ(GetEngineDevice(), 1);
  ASSERT_TRUE(FreeEngine());
}

// The device opened at init carries nothing until the first sound: it does not run while nothing
// plays, and the sound does not wait behind the silence of that time. SDL's disk driver writes
// every buffer to a file at the pace of real time, so what it wrote before the sound is there to
// count. (SDL opens a device paused and its thread plays silence until it takes the unpause that
// follows at once: a buffer or so, more when the machine is busy; the time before the first sound
// is a device running, not that.)
TEST(EngineLifecycle, TheFirstSoundStartsTheDevicesFirstBuffer) {
  const std::string folder = tb::test::MakeTempDir("first-buffer");
  const std::string written = folder + "/device.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", written.c_str(), 1);
  ASSERT_TRUE(InitEngine(-1, 44100));
  const size_t afterInit = tb::test::ReadWholeFile(written).size();
  // Long enough for a device left running to write a few buffers of silence.
  constexpr int kQuietMs = 300;
  std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
  const size_t beforeSound = tb::test::ReadWholeFile(written).size();
  const Handle h = CreateSourceStream(std::make_unique<test::SineSource>(44100, 2, 44100 * 5), 0);
  ASSERT_TRUE(Play(h, false));
  std::string bytes;
  const auto firstSound = [&] { return std::find_if(bytes.begin(), bytes.end(), [](char c) {
                                  return c != 0;
                                }); };
  const bool heard = tb::test::WaitUntil([&] {
    bytes = tb::test::ReadWholeFile(written);
    return firstSound() != bytes.end();
  });
  ASSERT_TRUE(FreeEngine());
  EXPECT_EQ(beforeSound, afterInit) << "the device wrote while nothing played";
  ASSERT_TRUE(heard) << "no sound written; the device wrote " << bytes.size() << " bytes";
  // A device that ran while nothing played would have written the whole quiet time ahead of it.
  constexpr long kQuietBytes = 44100L * kQuietMs / 1000 * 2 * 4;
  const auto silentBytes = firstSound() - bytes.begin();
  EXPECT_LT(silentBytes, kQuietBytes) << "silence written before the first sound";
  tb::test::RemoveTree(folder);
}

// At a process's end the device is only stopped, not closed: the engine is down, its channels
// gone, and nothing more is heard, however long the device's thread goes on (SDL's disk driver
// writes what it is given, silence once the device is stopped).
TEST(EngineLifecycle, AtTheProcessEndNothingMoreIsHeard) {
  const std::string folder = tb::test::MakeTempDir("process-end");
  const std::string written = folder + "/device.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", written.c_str(), 1);
  ASSERT_TRUE(InitEngine(-1, 44100));
  const Handle h = CreateSourceStream(std::make_unique<test::SineSource>(44100, 2, 44100 * 30), 0);
  ASSERT_TRUE(Play(h, false));
  const auto soundFrom = [](const std::string& bytes, size_t from) {
    return std::find_if(bytes.begin() + static_cast<long>(std::min(from, bytes.size())),
                        bytes.end(), [](char c) { return c != 0; });
  };
  std::string bytes;
  ASSERT_TRUE(tb::test::WaitUntil([&] {
    bytes = tb::test::ReadWholeFile(written);
    return soundFrom(bytes, 0) != bytes.end();
  })) << "no sound written";
  ASSERT_TRUE(FreeEngineAtProcessEnd());
  const size_t ended = tb::test::ReadWholeFile(written).size();
  EXPECT_EQ(GetEngineDevice(), -2);
  EXPECT_FALSE(Play(h, false));
  EXPECT_EQ(LastError(), Error::Handle);
  // A buffer the device took before it stopped may still reach the file; after it, silence.
  constexpr size_t kBufferBytes = 2048 * 2 * 4;
  const bool more = tb::test::WaitUntil([&] {
    bytes = tb::test::ReadWholeFile(written);
    return bytes.size() >= ended + 4 * kBufferBytes;
  });
  ASSERT_TRUE(more) << "the left device wrote " << bytes.size() - ended << " bytes more";
  EXPECT_EQ(soundFrom(bytes, ended + kBufferBytes), bytes.end())
      << "sound written after the end, at byte " << soundFrom(bytes, ended + kBufferBytes) - bytes.begin()
      << " of " << bytes.size() << " (the end at " << ended << ")";
  tb::test::RemoveTree(folder);
}

TEST(EngineLifecycle, ConfigValuesAndRanges) {
  struct Case {
    ConfigId id;
    int good;
    int bad;
  };
  const Case cases[] = {
      {ConfigId::BufferMs, 300, 5}, {ConfigId::UpdatePeriodMs, 20, 501},
      {ConfigId::VolumeCurve, 1, 2}, {ConfigId::NetTimeoutMs, 30000, -1},
      {ConfigId::NetBufferMs, 10000, 0}, {ConfigId::NetPrebufPercent, 50, 101},
      {ConfigId::MidiVoices, 1000, 1001},
  };
  for (const auto& c : cases) {
    const int before = GetConfig(c.id);
    EXPECT_TRUE(SetConfig(c.id, c.good));
    EXPECT_EQ(GetConfig(c.id), c.good);
    EXPECT_FALSE(SetConfig(c.id, c.bad));
    EXPECT_EQ(LastError(), Error::IllegalParam);
    EXPECT_EQ(GetConfig(c.id), c.good);
    SetConfig(c.id, before);
  }
  EXPECT_FALSE(SetConfig(static_cast<ConfigId>(3), 1));
  EXPECT_EQ(LastError(), Error::IllegalType);
  EXPECT_EQ(GetConfig(static_cast<ConfigId>(3)), -1);
  const std::string agent = "Mozilla/5.0 (X11; Linux x86_64)";
  EXPECT_TRUE(SetConfigText(ConfigTextId::NetAgent, agent));
  EXPECT_EQ(GetConfigText(ConfigTextId::NetAgent), agent);
}

TEST(EngineLifecycle, LastErrorIsPerThread) {
  EXPECT_FALSE(Play(0xFFFFFF00u, false));
  EXPECT_EQ(LastError(), Error::Handle);
  Error other = Error::Unknown;
  std::thread([&] {
    other = LastError();
    DeviceInfo info;
    GetDeviceInfo(0, &info);
  }).join();
  EXPECT_EQ(other, Error::Ok);
  EXPECT_EQ(LastError(), Error::Handle);
}

}  // namespace
}  // namespace tb::audio
