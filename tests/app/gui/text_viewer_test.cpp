// The text viewer on a real modal dialog under Xvfb: its caption and text, read-only and fully
// selected with the focus on it, named for the screen reader by the caption, closed by real key
// presses, and owned by the active window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_globals.h"
#include "app/text_viewer.h"
#include "app/translation.h"
#include "dialog_driver.h"
#include "resources/dialog_910_text_viewer.h"

namespace {

using tb::test::OpenModalDialog;
using tb::test::Press;
using tb::test::ProgramHasKeyboard;
using tb::test::RunLoopUntil;

// The viewer with the focus in its edit; it may come up while no window of the program is active.
class ViewerDriver : public tb::test::DialogDriver<wxTextCtrl> {
 public:
  explicit ViewerDriver(std::vector<Step> steps)
      : DialogDriver(IDD_TEXT_VIEWER, IDC_TEXT_VIEWER_EDIT, std::move(steps),
                     std::chrono::seconds(30), tb::test::DriverStart::WithFocus) {}
};

class TextViewerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  void TearDown() override {
    SetLanguage("en");
    g_mainWindow = nullptr;
  }
};

struct ViewerCase {
  const char* name;
  const wchar_t* caption;
  const wchar_t* text;
  const wchar_t* shown;  // the edit's text
  int lines;
  int closingKey;
};

TEST_F(TextViewerTest, ShowsTheTextReadOnlySelectedUnderTheCallersCaption) {
  const ViewerCase cases[] = {
      {"empty text", L"Title", L"", L"", 1, WXK_ESCAPE},
      {"lines", L"Comment", L"first line\r\nsecond line\r\nthird line",
       L"first line\nsecond line\nthird line", 3, WXK_RETURN},
      {"markup stays text", L"Podcast Load Failed", L"<b>HTTP 404</b> &amp; <i>gone</i>",
       L"<b>HTTP 404</b> &amp; <i>gone</i>", 1, WXK_NUMPAD_ENTER},
      {"unicode", L"Artist", L"Bj\u00f6rk \u2014 \u65e5\u672c", L"Bj\u00f6rk \u2014 \u65e5\u672c",
       1, WXK_ESCAPE},
  };
  // French, so the template's caption "Tag" is first translated and must still be replaced.
  SetLanguage("fr");
  for (const ViewerCase& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerDriver driver({
        [&c](wxDialog* dialog, wxTextCtrl* edit) {
          EXPECT_EQ(dialog->GetTitle(), wxString(c.caption));
          // The screen reader names the text by the caption.
          AtkObject* text =
              gtk_widget_get_accessible(gtk_bin_get_child(GTK_BIN(edit->GetHandle())));
          EXPECT_EQ(wxString::FromUTF8(atk_object_get_name(text)), wxString(c.caption));
          EXPECT_EQ(edit->GetValue(), wxString(c.shown));
          EXPECT_TRUE(edit->IsMultiLine());
          EXPECT_FALSE(edit->IsEditable());
          EXPECT_EQ(edit->GetNumberOfLines(), c.lines);
          long from = -1;
          long to = -1;
          edit->GetSelection(&from, &to);
          EXPECT_EQ(from, 0);
          EXPECT_EQ(to, edit->GetLastPosition());
          return true;
        },
        Press(c.closingKey),
    });
    ShowTextDialog(c.caption, c.text);
    EXPECT_TRUE(driver.AllStepsRan());
    EXPECT_EQ(OpenModalDialog(IDD_TEXT_VIEWER), nullptr);
  }
}

TEST_F(TextViewerTest, TypingChangesNothing) {
  const wxString text = "Kind of Blue";
  int keysUp = 0;
  wxString afterTyping;
  ViewerDriver driver({
      [&keysUp](wxDialog*, wxTextCtrl* edit) {
        if (!tb::test::KeysReach(edit)) return false;
        edit->Bind(wxEVT_KEY_UP, [&keysUp](wxKeyEvent& event) {
          ++keysUp;
          event.Skip();
        });
        wxUIActionSimulator keys;
        keys.Text("xy");
        keys.Char(WXK_DELETE);
        keys.Char(WXK_BACK);
        return true;
      },
      // Each key is released after its press was handled.
      [&](wxDialog*, wxTextCtrl* edit) {
        if (keysUp < 4) return false;
        afterTyping = edit->GetValue();
        return true;
      },
      Press(WXK_ESCAPE),
  });
  ShowTextDialog(L"Album", text.ToStdWstring());
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_EQ(afterTyping, text);
}

TEST_F(TextViewerTest, ClosingFromTheWindowMenuEndsIt) {
  ViewerDriver driver({[](wxDialog* dialog, wxTextCtrl*) {
    dialog->Close();
    return true;
  }});
  ShowTextDialog(L"Duration", L"3:25");
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_EQ(OpenModalDialog(IDD_TEXT_VIEWER), nullptr);
}

TEST_F(TextViewerTest, OpenDialogOwnsTheViewerAndGetsTheFocusBack) {
  wxFrame main(nullptr, wxID_ANY, "Tallowbrook");
  g_mainWindow = &main;
  wxDialog podcasts(&main, wxID_ANY, "Podcasts");
  auto* feed = new wxTextCtrl(&podcasts, wxID_ANY, "https://example.invalid/feed");
  main.Show();
  podcasts.Show();
  feed->SetFocus();
  ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == feed && ProgramHasKeyboard(); },
                           std::chrono::seconds(20)));

  wxWindow* owner = nullptr;
  ViewerDriver driver({
      [&owner](wxDialog* dialog, wxTextCtrl*) {
        owner = dialog->GetParent();
        return true;
      },
      Press(WXK_ESCAPE),
  });
  ShowTextDialog(L"Podcast Fetch Failed", L"HTTP 500");
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_EQ(owner, &podcasts);
  EXPECT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == feed; }, std::chrono::seconds(20)));
}

TEST_F(TextViewerTest, WithoutAnActiveWindowTheMainWindowOwnsIt) {
  // The main window is hidden (in the tray, say) and no window of the program is active.
  wxFrame main(nullptr, wxID_ANY, "Tallowbrook");
  g_mainWindow = &main;
  ASSERT_EQ(wxGetActiveWindow(), nullptr);
  wxWindow* owner = nullptr;
  ViewerDriver driver({
      [&owner](wxDialog* dialog, wxTextCtrl*) {
        owner = dialog->GetParent();
        dialog->EndModal(wxID_CANCEL);
        return true;
      },
  });
  ShowTextDialog(L"Filename", L"song.mp3");
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_EQ(owner, &main);
}

}  // namespace
