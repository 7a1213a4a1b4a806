// The dialog layout audit on real GTK dialogs: a dialog built for the test with controls too narrow
// or too low for their texts is reported control by control, in English and in French, a dialog
// larger than the screen is reported, the report file is written whole and replaced by the next
// audit, and the program's own dialogs fit their texts and the screen in both languages, at the
// desktop's usual font and at large ones (where a dialog too high for the screen scrolls).
#include "app/shell/layout_audit.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/scrolwin.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/dialog_builder.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "resources/dialog_500_options.h"
#include "desktop_font.h"
#include "test_support.h"

namespace {

constexpr int kNarrowLabelId = 101;
constexpr int kNarrowCheckId = 103;
constexpr int kLowFieldId = 104;

// Texts of the string table, so that the French audit measures French texts.
constexpr ControlTemplate kNarrowControls[] = {
    {kNarrowLabelId, ControlClass::Static, 7, 7, 30, 10, kStyleNone,
     "Enter &time (mm:ss or hh:mm:ss):"},
    {102, ControlClass::Edit, 7, 20, 186, 14, kStyleNone, nullptr},
    {kNarrowCheckId, ControlClass::Button, 7, 38, 40, 10, kCheckBox, "Remember state"},
    {kNoControlId, ControlClass::Static, 7, 52, 186, 10, kStyleNone, "Fits"},
    {kLowFieldId, ControlClass::Edit, 7, 62, 186, 4, kStyleNone, nullptr},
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
  ASSERT_EQ(IdsOf(audit.truncated),
            (std::vector<int>{kNarrowLabelId, kNarrowCheckId, kLowFieldId, IDCANCEL}));
  for (const LayoutAuditEntry& entry : audit.truncated) {
    EXPECT_GT(entry.needed, entry.available) << entry.text;
    EXPECT_GT(entry.available, 0) << entry.text;
  }
  EXPECT_EQ(audit.truncated[0].text, L"Enter &time (mm:ss or hh:mm:ss):");
  EXPECT_EQ(audit.truncated[0].className, L"wxStaticText");
  EXPECT_EQ(audit.truncated[1].className, L"wxCheckBox");
  // The field 4 units high is lower than a line of text; it is wide enough.
  EXPECT_EQ(audit.truncated[2].className, L"wxTextCtrl");
  EXPECT_TRUE(audit.truncated[2].height);
  EXPECT_FALSE(audit.truncated[0].height);
  EXPECT_EQ(audit.truncated[3].className, L"wxButton");

  ASSERT_EQ(result.reportPath, ReportPath());
  const std::string report = tb::test::ReadWholeFile(folder_ + "/layout_audit.txt");
  EXPECT_EQ(report, WideToUtf8(LayoutReportText(result.dialogs)));
  EXPECT_EQ(report.rfind("Truncated controls:\n\nJump to Time (990)\n  [101] wxStaticText \u2014 "
                         "\"Enter &time (mm:ss or hh:mm:ss):\" (needs ", 0),
            0u)
      << report;
  const std::string low = "\n  [104] wxTextCtrl \u2014 \"\" (needs " +
                          std::to_string(audit.truncated[2].needed) + " px high, has " +
                          std::to_string(audit.truncated[2].available) + " px)\n";
  EXPECT_NE(report.find(low), std::string::npos) << report;

  // A second audit replaces the report rather than adding to it.
  const LayoutAuditResult again = RunLayoutAudit(kNarrowRows, nullptr, ReportPath());
  EXPECT_EQ(tb::test::ReadWholeFile(folder_ + "/layout_audit.txt"), report);
  EXPECT_EQ(again.dialogs[0].truncated.size(), 4u);
}

// A report that cannot be written is named as unsaved, and nothing is left where it would be.
TEST_F(LayoutAuditTest, AReportThatCannotBeWrittenIsNamedUnsaved) {
  const std::wstring path = Utf8ToWide(folder_ + "/missing/layout_audit.txt");
  const LayoutAuditResult result = RunLayoutAudit(kNarrowRows, nullptr, path);
  ASSERT_EQ(result.dialogs.size(), 1u);
  EXPECT_EQ(result.dialogs[0].truncated.size(), 4u);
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

// At the large interface fonts a desktop offers, every dialog fits the screen (a dialog that would
// be higher or wider scrolls, or, resizable, is made smaller), and no label, button, field or
// drop-down list cuts its text, in English and in French.
TEST_F(LayoutAuditTest, TheProgramsDialogsFitAtLargeFonts) {
  for (const char* font : {"Sans 16", "Sans 22", "Sans 28"}) {
    tb::test::DesktopFont large(font);
    for (const char* language : {"en", "fr"}) {
      SetLanguage(language);
      const LayoutAuditResult result = RunLayoutAudit(AuditedDialogs(), nullptr, ReportPath());
      ASSERT_TRUE(result.unbuilt.empty()) << WideToUtf8(result.unbuilt);
      const bool clean = std::all_of(result.dialogs.begin(), result.dialogs.end(),
                                     [](const DialogAudit& d) { return d.truncated.empty(); });
      EXPECT_TRUE(clean) << font << ", " << language << ":\n"
                         << WideToUtf8(LayoutReportText(result.dialogs));
    }
  }
}

// A fixed dialog too high for the screen holds its controls in an area that scrolls over all of
// them, and they are translated there like anywhere else.
TEST_F(LayoutAuditTest, AFixedDialogTooLargeForTheScreenScrollsOverAllItsControls) {
  tb::test::DesktopFont large("Sans 28");
  SetLanguage("fr");
  const AuditedDialog* options = nullptr;
  for (const AuditedDialog& row : AuditedDialogs()) {
    if (row.dialogTemplate->id == IDD_OPTIONS) options = &row;
  }
  ASSERT_NE(options, nullptr);
  wxDialog dialog;
  ASSERT_TRUE(options->build(&dialog, nullptr));
  const wxRect screen = wxDisplay(0u).GetClientArea();
  const wxSize wanted = dialog.ConvertDialogToPixels(
      wxSize(options->dialogTemplate->width, options->dialogTemplate->height));
  ASSERT_GT(wanted.y, screen.height) << "the font is not large enough to test this";
  EXPECT_LE(dialog.GetSize().y, screen.height);
  EXPECT_LE(dialog.GetSize().x, screen.width);

  auto* area = dynamic_cast<wxScrolledWindow*>(dialog.FindWindowByName(kScrollAreaName, &dialog));
  ASSERT_NE(area, nullptr);
  EXPECT_GE(area->GetVirtualSize().y, wanted.y);
  EXPECT_GE(area->GetVirtualSize().x, wanted.x);
  auto* cancel = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_CANCEL));
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->GetParent()->GetParent(), area);
  // Only the controls are Tab stops: a screen reader would stop on a nameless panel.
  for (wxWindow* holder : {static_cast<wxWindow*>(area), cancel->GetParent()}) {
    GtkWidget* widget = holder->GetHandle();
    if (GTK_IS_SCROLLED_WINDOW(widget)) widget = gtk_bin_get_child(GTK_BIN(widget));
    EXPECT_FALSE(gtk_widget_get_can_focus(widget)) << G_OBJECT_TYPE_NAME(widget);
  }
  EXPECT_EQ(cancel->GetLabel(), wxString::FromUTF8("Annuler"));
  EXPECT_GT(cancel->GetPosition().y + cancel->GetSize().y, area->GetClientSize().y)
      << "OK and Cancel lie below what is shown until the area scrolls";
}

// A dialog larger than the screen, as one built without the builder can be, is listed with the
// screen's size.
TEST_F(LayoutAuditTest, ADialogLargerThanTheScreenIsReported) {
  constexpr AuditedDialog kHuge[] = {
      {&kNarrowDialog, [](wxDialog* dialog, wxWindow* owner) {
         return dialog->Create(owner, 990, "Huge", wxDefaultPosition, wxSize(4000, 3000),
                               wxCAPTION);
       }}};
  const LayoutAuditResult result = RunLayoutAudit(kHuge, nullptr, ReportPath());
  ASSERT_EQ(result.dialogs.size(), 1u);
  const auto& truncated = result.dialogs[0].truncated;
  ASSERT_EQ(truncated.size(), 2u);
  const wxSize screen = wxDisplay(0u).GetClientArea().GetSize();
  EXPECT_EQ(truncated[0].className, L"wxDialog");
  EXPECT_EQ(truncated[0].text, L"Huge");
  EXPECT_FALSE(truncated[0].height);
  EXPECT_EQ(truncated[0].available, screen.x);
  EXPECT_GE(truncated[0].needed, 4000);
  EXPECT_TRUE(truncated[1].height);
  EXPECT_EQ(truncated[1].available, screen.y);
  EXPECT_NE(tb::test::ReadWholeFile(folder_ + "/layout_audit.txt")
                .find("[990] wxDialog \u2014 \"Huge\" (needs "),
            std::string::npos);
}

}  // namespace
