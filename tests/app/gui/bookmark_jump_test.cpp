// Jumping to a bookmark whose file no longer opens, on real files under Xvfb: one box says so,
// and the item the playlist moved on to is not sought.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/timer.h>

#include "app/text_utils.h"
#include "library/bookmarks.h"
#include "platform/audio/engine.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "test_support.h"

namespace audio = tb::audio;

namespace {

// Answers every message box the toolkit shows, counting them and keeping the last text.
class MessageBoxAnswerer : public wxTimer {
 public:
  MessageBoxAnswerer() { Start(20); }
  ~MessageBoxAnswerer() override { Stop(); }
  int seen = 0;
  std::string text;

  void Notify() override {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
      gchar* primary = nullptr;
      g_object_get(w->data, "text", &primary, nullptr);
      text = primary ? primary : "";
      g_free(primary);
      ++seen;
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
    }
    g_list_free(windows);
  }
};

TEST(BookmarkJump, AFileThatNoLongerOpensIsReportedAndNothingIsSought) {
  const std::string folder = tb::test::MakeTempDir("bookmark_jump");
  ASSERT_EQ(tb::test::RunTool(
                {"sox", "-n", "-r", "8000", "-c", "1", folder + "/b.flac", "trim", "0", "60"}),
            0);
  ASSERT_TRUE(audio::InitEngine(0, 44100));
  const std::wstring gone = Utf8ToWide(folder + "/gone.flac");
  const std::wstring kept = Utf8ToWide(folder + "/b.flac");
  ReplacePlaylist({gone, kept});
  PlayIndex(1, true);
  ASSERT_EQ(CurrentIndex(), 1);

  Bookmark bookmark;
  bookmark.path = gone;
  bookmark.position = 42.0;
  bool jumped = true;
  int boxes = 0;
  std::string text;
  {
    MessageBoxAnswerer answerer;
    jumped = JumpToBookmark(bookmark);
    boxes = answerer.seen;
    text = answerer.text;
  }
  EXPECT_FALSE(jumped);
  EXPECT_EQ(boxes, 1);
  EXPECT_NE(text.find("gone.flac"), std::string::npos) << text;
  // The opener skipped to the next item; it plays from its start, not at the bookmark. (It
  // plays on in real time meanwhile: the bound is the bookmark itself, which no slow machine
  // reaches before the test's own time-out.)
  EXPECT_EQ(CurrentIndex(), 1);
  EXPECT_LT(GetPlaybackPosition(), bookmark.position);

  CloseCurrentAudio();
  audio::FreeEngine();
  ReplacePlaylist({});
  tb::test::RemoveTree(folder);
}

}  // namespace
