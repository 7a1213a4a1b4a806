// Key-description mode on a private X server switched between a US and a French layout: each key
// named by what it types there, with its modifiers in the interface language, and what it does.
#include "app/key_description.h"

#include <gtest/gtest.h>

#include "app/key_names.h"
#include "app/translation.h"
#include "platform/hotkeys/x11_hotkeys.h"
#include "private_display.h"
#include "resources/key_tables.h"
#include "test_support.h"

namespace {

using tb::test::PrivateDisplay;

class KeyDescriptionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitTranslations();
    display_ = new PrivateDisplay;
    if (!display_->Name().empty()) StartHotkeys(display_->Name().c_str(), nullptr);
  }
  static void TearDownTestSuite() {
    StopHotkeys();
    delete display_;
    SetLanguage("en");
  }
  void SetUp() override { ASSERT_TRUE(HotkeysStarted()) << "no private display"; }

  // Chooses the layout and waits until the keys show it (the key at the US Q types "a" on AZERTY).
  void UseLayout(const std::string& layout) {
    ASSERT_EQ(display_->Run({"setxkbmap", layout}), 0);
    const std::string wanted = layout == "fr" ? "A" : "Q";
    ASSERT_TRUE(tb::test::WaitUntil([&] { return KeyNameOfScanCode(0x10) == wanted; }))
        << "layout " << layout << " not seen: " << KeyNameOfScanCode(0x10);
  }

  static PrivateDisplay* display_;
};

PrivateDisplay* KeyDescriptionTest::display_ = nullptr;

struct Case {
  int scanCode;
  bool ctrl, shift, alt;
  const char* said;
};

TEST_F(KeyDescriptionTest, EnglishOnAUsLayout) {
  SetLanguage("en");
  UseLayout("us");
  const Case cases[] = {
      {kScanX, false, false, false, "X : Play"},
      {kScanSpace, false, false, false, "Space : Play/Pause"},
      {kScan1, true, false, false, "Ctrl+1 : Toggle Volume"},
      {kScanT, true, true, false, "Ctrl+Shift+T : Speak total duration"},
      {0x10, true, false, false, "Ctrl+Q : no action assigned"},
      {kScanUp, false, false, false, "Up Arrow : Increase current parameter"},
      {kScanUp, true, false, false, "Ctrl+Up Arrow : Volume up"},
      {kScanComma, false, false, false, "Comma : Decrease seek unit"},
      {kScanComma, true, false, false, "Ctrl+Comma : Options"},
      {kScanEquals, true, false, false, "Ctrl+Equals : Toggle 3D Audio"},
      {kScanX, true, false, true, "Ctrl+Alt+X : no action assigned"},
      {kScanF12, false, false, false, "F12 : Toggle keyboard help"},
      {0x4F, false, false, false, "Num 1 : no action assigned"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescribeKey(c.scanCode, c.ctrl, c.shift, c.alt), c.said) << "scan " << c.scanCode;
  }
}

TEST_F(KeyDescriptionTest, FrenchOnAnAzertyLayout) {
  SetLanguage("fr");
  UseLayout("fr");
  const Case cases[] = {
      // The single keys keep their places: the key of the US X is X on AZERTY too.
      {kScanX, false, false, false, "X : Lecture"},
      {0x10, false, false, false, "A : aucune action attribuée"},
      {kScanA, false, false, false, "Q : Menu des périphériques audio"},
      // The number row types symbols unshifted and is known by its digits.
      {kScan1, false, true, false, "Maj+1 : Afficher le titre dans la fenêtre"},
      {kScan1 + 1, true, false, false, "Ctrl+2 : Activer ou désactiver la hauteur"},
      // The places of US comma and period type ";" and ":" here.
      {kScanComma, false, false, false, "Point-virgule : Pas de déplacement plus petit"},
      {kScanPeriod, false, false, false, "Deux-points : Pas de déplacement plus grand"},
      {kScanM, false, false, false, "Virgule : Ajouter un signet"},
      {0x1A, false, false, false, "Accent circonflexe : Paramètre d'effet précédent"},
      {0x28, false, false, false, "Ù : aucune action attribuée"},
      {kScanSpace, false, false, false, "Espace : Lecture/Pause"},
      {kScanDown, true, false, false, "Ctrl+Flèche bas : Baisser le volume"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescribeKey(c.scanCode, c.ctrl, c.shift, c.alt), c.said) << "scan " << c.scanCode;
  }
}

TEST_F(KeyDescriptionTest, VirtualKeysOfTheSettingsFileMapBothWays) {
  const std::pair<unsigned, const char*> keys[] = {
      {'P', "P"}, {'0', "0"}, {0x70, "F1"}, {0x87, "F24"}, {0x26, "Up Arrow"},
      {0xBC, "Comma"}, {0x60, "Num 0"}, {0xB3, "Media Play"}, {0x20, "Space"},
  };
  SetLanguage("en");
  for (const auto& [virtualKey, name] : keys) {
    const unsigned long keysym = KeysymOfVirtualKey(virtualKey);
    EXPECT_EQ(KeyNameOfKeysym(keysym), name) << virtualKey;
    EXPECT_EQ(VirtualKeyOfKeysym(keysym), virtualKey) << name;
  }
  EXPECT_EQ(KeysymOfVirtualKey(0x07), 0u);
  EXPECT_EQ(VirtualKeyOfKeysym(0x01000153), 0u);  // œ has no virtual key
}

}  // namespace
