// Global key grabs on a private X server: keys pressed with xdotool on a US and a French layout,
// with NumLock and CapsLock on, the media keys, a combination another client holds, the release
// at the end, a probe of a combination, and the keysyms each key carries on both layouts.
#include "platform/hotkeys/x11_hotkeys.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "other_x_client.h"
#include "private_display.h"
#include "test_support.h"

// Xlib's macros (None, Bool, Status) after every other header.
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using tb::test::OtherXClient;
using tb::test::PrivateDisplay;
using tb::test::WaitUntil;

// Evdev key codes of the places pressed.
constexpr unsigned kKeycodeQ = 24;  // "a" on AZERTY
constexpr unsigned kKeycodeA = 38;  // "q" on AZERTY
constexpr unsigned kKeycode1 = 10;  // "&" then "1" on AZERTY

class X11HotkeysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new PrivateDisplay; }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    // The server starts on a US layout, and every test leaves it so.
    ASSERT_FALSE(display_->Name().empty()) << "Xvfb did not start";
    ASSERT_TRUE(StartHotkeys(display_->Name().c_str(), [this](int id) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++presses_[id];
    }));
  }

  void TearDown() override {
    StopHotkeys();
    // Back to no lock key on, so each test starts from the same state.
    display_->Run({"setxkbmap", "us"});
  }

  int Presses(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return presses_[id];
  }

  // Presses the keys and waits until `id` has `count` presses in all.
  bool PressAndSee(const std::string& keys, int id, int count) {
    if (display_->Run({"xdotool", "key", keys}) != 0) return false;
    return WaitUntil([&] { return Presses(id) >= count; });
  }

  // Whether the lock modifier (NumLock's Mod2, CapsLock's Lock) is locked on, read from the server.
  bool LockOn(unsigned mask) {
    Display* display = XOpenDisplay(display_->Name().c_str());
    if (!display) return false;
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    XCloseDisplay(display);
    return (state.locked_mods & mask) != 0;
  }

  static PrivateDisplay* display_;
  std::mutex mutex_;
  std::map<int, int> presses_;
};

PrivateDisplay* X11HotkeysTest::display_ = nullptr;

TEST_F(X11HotkeysTest, CombinationsFireWithAndWithoutTheLockKeys) {
  ASSERT_EQ(GrabHotkey(1, kHotkeyCtrl, XK_p), GrabResult::kHeld);
  ASSERT_EQ(GrabHotkey(2, kHotkeyCtrl | kHotkeyAlt | kHotkeyShift, XK_F5), GrabResult::kHeld);
  EXPECT_TRUE(HotkeyHeld(1));
  EXPECT_TRUE(PressAndSee("ctrl+p", 1, 1)) << "plain Ctrl+P";
  EXPECT_TRUE(PressAndSee("ctrl+alt+shift+F5", 2, 1));

  ASSERT_EQ(display_->Run({"xdotool", "key", "Num_Lock"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return LockOn(Mod2Mask); })) << "NumLock did not come on";
  EXPECT_TRUE(PressAndSee("ctrl+p", 1, 2)) << "Ctrl+P with NumLock on";
  ASSERT_EQ(display_->Run({"xdotool", "key", "Caps_Lock"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return LockOn(LockMask); })) << "CapsLock did not come on";
  EXPECT_TRUE(PressAndSee("ctrl+p", 1, 3)) << "Ctrl+P with NumLock and CapsLock on";
  EXPECT_TRUE(PressAndSee("ctrl+alt+shift+F5", 2, 2));

  // Another combination of the same key is not this one.
  display_->Run({"xdotool", "key", "ctrl+shift+p", "p"});
  EXPECT_TRUE(PressAndSee("ctrl+p", 1, 4));
  EXPECT_EQ(Presses(1), 4);
}

TEST_F(X11HotkeysTest, MediaKeysNeedNoModifier) {
  const std::pair<int, unsigned long> keys[] = {
      {0x7F00, XF86XK_AudioPlay}, {0x7F01, XF86XK_AudioStop}, {0x7F02, XF86XK_AudioPrev},
      {0x7F03, XF86XK_AudioNext}, {0x7F04, XF86XK_AudioRaiseVolume},
      {0x7F05, XF86XK_AudioLowerVolume}, {0x7F06, XF86XK_AudioMute}, {0x7F07, XF86XK_AudioPause},
  };
  for (const auto& [id, keysym] : keys) {
    ASSERT_EQ(GrabHotkey(id, 0, keysym), GrabResult::kHeld) << XKeysymToString(keysym);
  }
  // Pressed by key code: xdotool would type Pause as Shift and the key of Play and Pause.
  for (const auto& [id, keysym] : keys) {
    EXPECT_TRUE(PressAndSee(std::to_string(KeycodeOfKeysym(keysym)), id, 1)) << XKeysymToString(keysym);
  }
}

TEST_F(X11HotkeysTest, ACombinationAnotherClientHoldsIsReportedAndNeverHeld) {
  OtherXClient other(display_->Name());
  ASSERT_TRUE(other.Connected());
  ASSERT_TRUE(other.Grab(XK_k, ControlMask | Mod1Mask));
  EXPECT_EQ(ProbeHotkey(kHotkeyCtrl | kHotkeyAlt, XK_k), GrabResult::kTaken);
  EXPECT_EQ(GrabHotkey(5, kHotkeyCtrl | kHotkeyAlt, XK_k), GrabResult::kTaken);
  EXPECT_FALSE(HotkeyHeld(5));
  // A probe of a free combination leaves it free; once held, it is taken to the next probe.
  EXPECT_EQ(ProbeHotkey(kHotkeyCtrl, XK_j), GrabResult::kHeld);
  EXPECT_EQ(ProbeHotkey(kHotkeyCtrl, XK_Thai_kokai), GrabResult::kNoKey);
  // The other client keeps it, with the lock keys too; a free combination is ours.
  ASSERT_EQ(GrabHotkey(6, kHotkeyCtrl, XK_j), GrabResult::kHeld);
  EXPECT_EQ(ProbeHotkey(kHotkeyCtrl, XK_j), GrabResult::kTaken);
  display_->Run({"xdotool", "key", "ctrl+alt+k", "Num_Lock", "ctrl+alt+k", "Num_Lock"});
  EXPECT_TRUE(PressAndSee("ctrl+j", 6, 1)) << "held: " << HotkeyHeld(6);
  EXPECT_EQ(Presses(5), 0);
}

TEST_F(X11HotkeysTest, EverythingIsReleasedOnStopAndOnRelease) {
  ASSERT_EQ(GrabHotkey(1, kHotkeyCtrl | kHotkeyShift, XK_m), GrabResult::kHeld);
  ASSERT_EQ(GrabHotkey(2, kHotkeyAlt, XK_F9), GrabResult::kHeld);
  ReleaseHotkey(2);
  EXPECT_FALSE(HotkeyHeld(2));
  OtherXClient other(display_->Name());
  EXPECT_TRUE(other.Grab(XK_F9, Mod1Mask)) << "released combination still held";
  EXPECT_FALSE(other.Grab(XK_m, ControlMask | ShiftMask)) << "held combination granted to another";
  StopHotkeys();
  EXPECT_FALSE(HotkeysStarted());
  EXPECT_EQ(GrabHotkey(3, kHotkeyCtrl, XK_j), GrabResult::kNoDisplay);
  EXPECT_TRUE(other.Grab(XK_m, ControlMask | ShiftMask)) << "still held after the stop";
}

TEST_F(X11HotkeysTest, AFrenchLayoutMovesTheGrabToTheKeyOfTheLetter) {
  ASSERT_EQ(GrabHotkey(1, kHotkeyCtrl, XK_a), GrabResult::kHeld);
  EXPECT_EQ(KeycodeOfKeysym(XK_a), kKeycodeA);
  ASSERT_EQ(display_->Run({"setxkbmap", "fr"}), 0);
  ASSERT_TRUE(WaitUntil([] { return KeycodeOfKeysym(XK_a) == kKeycodeQ; }))
      << "the new layout was not seen";
  ASSERT_TRUE(WaitUntil([] { return HotkeyHeld(1); }));
  // The place of the US A now types "q": pressing it is not Ctrl+A.
  display_->Run({"xdotool", "key", "ctrl+q"});
  EXPECT_TRUE(PressAndSee("ctrl+a", 1, 1));
  EXPECT_EQ(Presses(1), 1);
  ASSERT_EQ(display_->Run({"xdotool", "key", "Num_Lock"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return LockOn(Mod2Mask); }));
  EXPECT_TRUE(PressAndSee("ctrl+a", 1, 2)) << "Ctrl+A on AZERTY with NumLock on";
}

TEST_F(X11HotkeysTest, KeysCarryTheSymbolsOfTheCurrentLayout) {
  struct Case {
    const char* layout;
    unsigned keycode;
    unsigned long unshifted, shifted;
  };
  const Case cases[] = {
      {"us", kKeycodeQ, XK_q, XK_Q},
      {"us", kKeycode1, XK_1, XK_exclam},
      {"fr", kKeycodeQ, XK_a, XK_A},
      {"fr", kKeycode1, XK_ampersand, XK_1},
      {"fr", 11, XK_eacute, XK_2},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(display_->Run({"setxkbmap", c.layout}), 0);
    const std::vector<unsigned long> want = {c.unshifted, c.shifted};
    EXPECT_TRUE(WaitUntil([&] { return KeysymsOfKeycode(c.keycode) == want; }))
        << c.layout << " key " << c.keycode << ": " << XKeysymToString(KeysymsOfKeycode(c.keycode)[0]);
  }
  EXPECT_TRUE(KeysymsOfKeycode(3).empty());
}

}  // namespace
