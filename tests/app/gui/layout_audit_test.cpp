// The dialog layout audit on real GTK dialogs: a dialog built for the test with controls too narrow
// for their texts is reported control by control, in English and in French, the report file is
// written whole and replaced by the next audit, and the program's own dialogs fit in both
// languages.
#include "app/shell/layout_audit.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/text_utils.h"
#include "app/translation.h"
#include "test_support.h"

namespace {

constexpr int kNarrowLabelId = 101;
constexpr int kNarrowCheckId = 103;

// Texts of the string table, so that the French audit measures French texts.
constexpr ControlTemplate kNarrowControls[] = {
    {kNarrowLabelId, ControlClass::Static, 7, 7, 30, 10, kStyleNone,
     "Enter &time (mm:ss or hh:mm:ss):"},
    {102, ControlClass::Edit, 7, 20, 186, 14, kStyleNone, nullptr},
    {kNarrowCheckId, ControlClass::Button, 7, 38, 40, 10, kCheckBox, "Remember state"},
    {kNoControlId, ControlClass::Static, 7, 52, 186, 10, kStyleNone, "Fits"},
    {IDOK, ControlClass::Button, 87, 70, 50, 14, kDefaultButton, "OK"},
    {IDCANCEL, ControlClass::Button, 143, 70, 20, 14, kStyleNone, "Cancel"},
};
constexpr DialogTemplate kNarrowDialog = {990, "Jump to Time", 200, 90, kDialogFixed,
                                          kNarrowControls};
constexpr AuditedDialog kNarrowRows[] = {{&kNarrowDialog, nullptr}};

class LayoutAuditTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  void SetUp() override { folder_ = tb::test::MakeTempDir("layout_audit"); }
  void TearDown() override {
    SetLanguage("en");
    tb::test::RemoveTree(folder_);
  }
  std::wstring ReportPath() const { return Utf8ToWide(folder_ + "/layout_audit.txt"); }

  std::string folder_;
};

std::vector<int> IdsOf(const std::vector<LayoutAuditEntry>& entries) {
  std::vector<int> ids;
  for (const LayoutAuditEntry& entry : entries) ids.push_back(entry.id);
  return ids;
}

TEST_F(LayoutAuditTest, NarrowControlsAreFoundAndReported) {
  const LayoutAuditResult result = RunLayoutAudit(kNarrowRows, nullptr, ReportPath());
  ASSERT_TRUE(result.unbuilt.empty());
  ASSERT_EQ(result.dialogs.size(), 1u);
  const DialogAudit& audit = result.dialogs[0];
  EXPECT_EQ(audit.caption, L"Jump to Time");
  ASSERT_EQ(IdsOf(audit.truncated), (std::vector<int>{kNarrowLabelId, kNarrowCheckId, IDCANCEL}));
  for (const LayoutAuditEntry& entry : audit.truncated) {
    EXPECT_GT(entry.needed, entry.available) << entry.text;
    EXPECT_GT(entry.available, 0) << entry.text;
  }
  EXPECT_EQ(audit.truncated[0].text, L"Enter &time (mm:ss or hh:mm:ss):");
  EXPECT_EQ(audit.truncated[0].className, L"wxStaticText");
  EXPECT_EQ(audit.truncated[1].className, L"wxCheckBox");
  EXPECT_EQ(audit.truncated[2].className, L"wxButton");

  ASSERT_EQ(result.reportPath, ReportPath());
  const std::string report = tb::test::ReadWholeFile(folder_ + "/layout_audit.txt");
  EXPECT_EQ(report, WideToUtf8(LayoutReportText(result.dialogs)));
  EXPECT_EQ(report.rfind("Truncated controls:\n\nJump to Time (990)\n  [101] wxStaticText \u2014 "
                         "\"Enter &time (mm:ss or hh:mm:ss):\" (needs ", 0),
            0u)
      << report;

  // A second audit replaces the report rather than adding to it.
  const LayoutAuditResult again = RunLayoutAudit(kNarrowRows, nullptr, ReportPath());
  EXPECT_EQ(tb::test::ReadWholeFile(folder_ + "/layout_audit.txt"), report);
  EXPECT_EQ(again.dialogs[0].truncated.size(), 3u);
}

// A report that cannot be written is named as unsaved, and nothing is left where it would be.
TEST_F(LayoutAuditTest, AReportThatCannotBeWrittenIsNamedUnsaved) {
  const std::wstring path = Utf8ToWide(folder_ + "/missing/layout_audit.txt");
  const LayoutAuditResult result = RunLayoutAudit(kNarrowRows, nullptr, path);
  ASSERT_EQ(result.dialogs.size(), 1u);
  EXPECT_EQ(result.dialogs[0].truncated.size(), 3u);
  EXPECT_TRUE(result.reportPath.empty());
  EXPECT_EQ(result.unsavedPath, path);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/missing"));
}

TEST_F(LayoutAuditTest, FrenchAuditMeasuresTheTranslatedTexts) {
  SetLanguage("fr");
  const LayoutAuditResult result = RunLayoutAudit(kNarrowRows, nullptr, ReportPath());
  ASSERT_EQ(result.dialogs.size(), 1u);
  const auto& truncated = result.dialogs[0].truncated;
  ASSERT_FALSE(truncated.empty());
  EXPECT_EQ(truncated[0].text, Tr("Enter &time (mm:ss or hh:mm:ss):"));
  EXPECT_NE(truncated[0].text, L"Enter &time (mm:ss or hh:mm:ss):");
  EXPECT_NE(tb::test::ReadWholeFile(folder_ + "/layout_audit.txt").find("Contrôles tronqués :"),
            std::string::npos);
}

TEST_F(LayoutAuditTest, LongTextsAreCutInTheReport) {
  const std::wstring sixty(60, L'a');
  const std::wstring sixtyOne(61, L'b');
  const std::vector<DialogAudit> dialogs = {
      {5, L"Five", {{-1, sixty, L"wxStaticText", 10, 20}, {7, sixtyOne, L"wxButton", 30, 45}}},
      {6, L"Six (fits)", {}}};
  EXPECT_EQ(LayoutReportText(dialogs),
            L"Truncated controls:\n\nFive (5)\n  [-1] wxStaticText \u2014 \"" + sixty +
                L"\" (needs 20 px, has 10 px)\n  [7] wxButton \u2014 \"" + sixtyOne.substr(0, 57) +
                L"...\" (needs 45 px, has 30 px)\n");
}

// Every dialog the program has fits its texts in both languages; the report names any that does
// not.
TEST_F(LayoutAuditTest, TheProgramsDialogsFitInEnglishAndFrench) {
  for (const char* language : {"en", "fr"}) {
    SetLanguage(language);
    const LayoutAuditResult result = RunLayoutAudit(AuditedDialogs(), nullptr, ReportPath());
    ASSERT_TRUE(result.unbuilt.empty()) << WideToUtf8(result.unbuilt);
    EXPECT_EQ(result.dialogs.size(), AuditedDialogs().size());
    const bool clean = std::all_of(result.dialogs.begin(), result.dialogs.end(),
                                   [](const DialogAudit& d) { return d.truncated.empty(); });
    EXPECT_TRUE(clean) << language << ":\n" << WideToUtf8(LayoutReportText(result.dialogs));
    EXPECT_EQ(result.reportPath.empty(), clean);
  }
}

}  // namespace
