// File associations as the desktop sees them: the desktop entry accepted by desktop-file-validate
// and started by GLib with the program's path intact whatever its characters, the defaults
// answered by xdg-mime, another program's lines and groups of mimeapps.list kept, a moved
// program's entry rewritten, and a mimeapps.list that cannot be read left alone.
#include "app/file_associations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/task_runner.h"
#include "posted_tasks.h"
#include "test_support.h"

namespace {

using tb::test::ReadWholeFile;
using tb::test::RunTool;
using tb::test::WriteWholeFile;

// A user's home of its own, the desktop's session variables cleared so that xdg-mime answers from
// the files alone.
class AssociationHome : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tb::test::MakeTempDir("assoc");
    std::filesystem::create_directories(root_ + "/config");
    std::filesystem::create_directories(root_ + "/data");
    files_ = {root_ + "/data/applications/tallowbrook.desktop", root_ + "/config/mimeapps.list",
              root_ + "/bin/tallowbrook"};
    // xdg-mime answers only with an entry whose program is there.
    std::filesystem::create_directories(root_ + "/bin");
    WriteWholeFile(files_.program, "#!/bin/sh\n");
    chmod(files_.program.c_str(), 0755);
  }
  void TearDown() override { tb::test::RemoveTree(root_); }

  std::string QueryDefault(const std::string& mimeType) {
    std::string out;
    EXPECT_EQ(RunTool({"xdg-mime", "query", "default", mimeType}, &out, 30), 0) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::string root_;
  AssociationFiles files_;
  tb::test::ScopedEnv home_{"HOME", nullptr};
  tb::test::ScopedEnv desktop_{"XDG_CURRENT_DESKTOP", nullptr};
  tb::test::ScopedEnv session_{"DESKTOP_SESSION", nullptr};
  tb::test::ScopedEnv kde_{"KDE_FULL_SESSION", nullptr};
  tb::test::ScopedEnv gnome_{"GNOME_DESKTOP_SESSION_ID", nullptr};
  tb::test::ScopedEnv configDirs_{"XDG_CONFIG_DIRS", "/nonexistent"};
  tb::test::ScopedEnv dataDirs_{"XDG_DATA_DIRS", "/usr/share"};
  std::unique_ptr<tb::test::ScopedEnv> config_, data_;

  void UseXdgHome() {
    config_ = std::make_unique<tb::test::ScopedEnv>("XDG_CONFIG_HOME", (root_ + "/config").c_str());
    data_ = std::make_unique<tb::test::ScopedEnv>("XDG_DATA_HOME", (root_ + "/data").c_str());
  }
};

std::vector<std::string> MimeTypesOf(std::string_view extension) {
  for (const FileTypeEntry& entry : FileTypeTable()) {
    if (extension != entry.extension) continue;
    std::vector<std::string> types;
    for (const char* type : entry.mimeTypes) {
      if (type) types.emplace_back(type);
    }
    return types;
  }
  return {};
}

TEST(FileAssociations, TableHoldsTheFortyNineExtensionsInOrder) {
  const auto table = FileTypeTable();
  ASSERT_EQ(table.size(), 49u);
  EXPECT_STREQ(table.front().extension, ".mp3");
  EXPECT_STREQ(table[20].extension, ".mid");
  EXPECT_STREQ(table[33].extension, ".m3u");
  EXPECT_STREQ(table.back().extension, ".m4v");
  // Every type the table names is one the system's MIME database knows.
  const std::string globs = ReadWholeFile("/usr/share/mime/globs2");
  for (const FileTypeEntry& entry : table) {
    for (const char* type : entry.mimeTypes) {
      if (type) {
        EXPECT_NE(globs.find(std::string(":") + type + ":"), std::string::npos)
            << entry.extension << " " << type;
      }
    }
  }
}

TEST(FileAssociations, ExecQuotesThePathByTheDesktopEntryRules) {
  const struct {
    const char* program;
    const char* exec;
  } kCases[] = {
      {"/usr/bin/tallowbrook", "/usr/bin/tallowbrook %F"},
      {"/opt/My Player/tallowbrook", "\"/opt/My Player/tallowbrook\" %F"},
      {"/opt/it's/tb", "\"/opt/it's/tb\" %F"},
      {"/opt/say \"hi\"/tb", "\"/opt/say \\\\\"hi\\\\\"/tb\" %F"},
      {"/opt/100%/tb", "env /opt/100%%/tb %F"},
      {"/opt/100% sure/tb", "env \"/opt/100%% sure/tb\" %F"},
      {"/opt/back\\slash/tb", "\"/opt/back\\\\\\\\slash/tb\" %F"},
      {"/opt/$HOME/`id`/tb", "\"/opt/\\\\$HOME/\\\\`id\\\\`/tb\" %F"},
      {"/opt/Téléchargements/日本語/tb", "/opt/Téléchargements/日本語/tb %F"},
  };
  for (const auto& c : kCases) {
    const auto exec = DesktopExecValue(c.program);
    ASSERT_TRUE(exec) << c.program;
    EXPECT_EQ(*exec, c.exec) << c.program;
  }
  EXPECT_FALSE(DesktopExecValue("/opt/caf\xe9/tb")) << "not UTF-8";
  EXPECT_FALSE(DesktopExecValue("/opt/two\nlines/tb"));
  EXPECT_FALSE(DesktopExecValue(""));
}

// For each awkward folder: the entry is valid, and starting it through GLib runs the program in
// that folder with the chosen file as its one argument.
TEST_F(AssociationHome, EntryIsValidAndStartsTheProgramWhateverItsPath) {
  if (!tb::test::HasTool("desktop-file-validate") || !tb::test::HasTool("gio")) {
    GTEST_FAIL() << "desktop-file-utils and libglib2.0-bin are needed (scripts/install-deps.sh)";
  }
  UseXdgHome();
  const std::string argsFile = root_ + "/args";
  tb::test::ScopedEnv out("TB_ASSOC_ARGS", argsFile.c_str());
  const std::string song = root_ + "/my song's \"best\" $take.mp3";
  WriteWholeFile(song, "x");
  const char* kFolders[] = {"plain",          "with space",  "say \"hi\"",    "100% sure",
                            "back\\slash",    "$HOME and `id`", "it's; a & b", "Téléchargements 日本語",
                            "tab\there",      "#hash ~tilde (paren) <gt> |pipe *?"};
  for (const char* folder : kFolders) {
    SCOPED_TRACE(folder);
    const std::string dir = root_ + "/" + folder;
    std::filesystem::create_directories(dir);
    const std::string program = dir + "/tallowbrook";
    WriteWholeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$TB_ASSOC_ARGS\"\n");
    chmod(program.c_str(), 0755);
    std::filesystem::remove(argsFile);
    const auto entry = DesktopEntryText(program);
    if (std::string(folder).find('\t') != std::string::npos) {
      EXPECT_FALSE(entry) << "a control character cannot be named";
      continue;
    }
    ASSERT_TRUE(entry);
    files_.program = program;
    ASSERT_TRUE(RegisterAllFileTypes(files_));
    std::string said;
    EXPECT_EQ(RunTool({"desktop-file-validate", files_.desktopEntry}, &said, 30), 0) << said;
    EXPECT_EQ(said, "");
    ASSERT_EQ(RunTool({"gio", "launch", files_.desktopEntry, song}, &said, 30), 0) << said;
    ASSERT_TRUE(tb::test::WaitUntil([&] { return std::filesystem::exists(argsFile); }))
        << "the program did not start";
    ASSERT_TRUE(tb::test::WaitUntil(
        [&] { return ReadWholeFile(argsFile) == program + "\n" + song + "\n"; }))
        << ReadWholeFile(argsFile);
  }
}

// The fixture of another program's settings: its defaults, its own groups, a comment.
const char kOthersList[] =
    "# kept by hand\n"
    "[Added Associations]\n"
    "audio/x-wav=audacity.desktop;\n"
    "\n"
    "[Default Applications]\n"
    "image/png=org.gnome.eog.desktop;\n"
    "audio/x-wav = vlc.desktop;mpv.desktop\n"
    "video/mp4=Tallowbrook.desktop;\n"
    "\n"
    "[Removed Associations]\n"
    "text/plain=gedit.desktop;\n";

TEST_F(AssociationHome, RegistrationTakesTheDefaultsAndKeepsEverythingElse) {
  UseXdgHome();
  WriteWholeFile(files_.mimeappsList, kOthersList);
  ASSERT_TRUE(RegisterAllFileTypes(files_));

  const std::string after = ReadWholeFile(files_.mimeappsList);
  for (const char* kept : {"# kept by hand\n[Added Associations]\naudio/x-wav=audacity.desktop;\n\n"
                           "[Default Applications]\nimage/png=org.gnome.eog.desktop;\n",
                           "\n\n[Removed Associations]\ntext/plain=gedit.desktop;\n"}) {
    EXPECT_NE(after.find(kept), std::string::npos) << after;
  }
  // Another program's default becomes our fallback; a name differing only in case is not ours.
  EXPECT_NE(after.find("\naudio/x-wav=tallowbrook.desktop;vlc.desktop;mpv.desktop\n"),
            std::string::npos) << after;
  EXPECT_NE(after.find("\nvideo/mp4=tallowbrook.desktop;Tallowbrook.desktop;\n"),
            std::string::npos) << after;
  for (const FileTypeEntry& entry : FileTypeTable()) {
    const bool hasTypes = entry.mimeTypes[0] != nullptr;
    EXPECT_EQ(IsExtensionRegistered(files_, entry.extension), hasTypes) << entry.extension;
    for (const std::string& type : MimeTypesOf(entry.extension)) {
      EXPECT_EQ(DefaultHandlerOf(after, type), "tallowbrook.desktop") << type;
    }
  }
  // The desktop's own look-up agrees, for a type of each kind (xdg-mime takes seconds a type).
  for (const char* type : {"audio/mpeg", "audio/x-wav", "audio/midi", "audio/x-mpegurl",
                           "video/x-matroska", "video/mp4"}) {
    EXPECT_EQ(QueryDefault(type), "tallowbrook.desktop") << type;
  }
  EXPECT_FALSE(IsExtensionRegistered(files_, ".MP3"));
  EXPECT_FALSE(IsExtensionRegistered(files_, ".txt"));

  // A second registration finds everything in place and writes nothing new.
  ASSERT_TRUE(RegisterAllFileTypes(files_));
  EXPECT_EQ(ReadWholeFile(files_.mimeappsList), after);

  // Removal gives the others' lines back as they stood, the spaces of a rewritten line aside.
  ASSERT_TRUE(UnregisterAllFileTypes(files_));
  std::string expected = kOthersList;
  expected.replace(expected.find("audio/x-wav = "), 14, "audio/x-wav=");
  EXPECT_EQ(ReadWholeFile(files_.mimeappsList), expected);
  EXPECT_FALSE(IsExtensionRegistered(files_, ".mp3"));
  EXPECT_TRUE(std::filesystem::exists(files_.desktopEntry)) << "the entry stays for Open With";
}

TEST_F(AssociationHome, AlreadyOursIsLeftAndOthersOnlyLoseOurEntry) {
  UseXdgHome();
  const std::string mp3 = "audio/mpeg = tallowbrook.desktop ; vlc.desktop;\n";
  WriteWholeFile(files_.mimeappsList, "[Default Applications]\n" + mp3 + "audio/x-wav=mpv.desktop;");
  ASSERT_TRUE(RegisterAllFileTypes(files_));
  std::string after = ReadWholeFile(files_.mimeappsList);
  EXPECT_EQ(after.rfind("[Default Applications]\n" + mp3 + "audio/x-wav=tallowbrook.desktop;mpv.desktop;\n", 0), 0u)
      << after;

  // Another program that took .wav back keeps it through our removal; .mp3 loses only us.
  after.replace(after.find("audio/x-wav=tallowbrook.desktop;mpv.desktop;"), 44,
                "audio/x-wav=mpv.desktop;tallowbrook.desktop;");
  WriteWholeFile(files_.mimeappsList, after);
  EXPECT_FALSE(IsExtensionRegistered(files_, ".wav"));
  ASSERT_TRUE(UnregisterAllFileTypes(files_));
  EXPECT_EQ(ReadWholeFile(files_.mimeappsList),
            "[Default Applications]\naudio/mpeg=vlc.desktop;\n"
            "audio/x-wav=mpv.desktop;tallowbrook.desktop;\n");
}

TEST_F(AssociationHome, MovedProgramGetsItsEntryRewritten) {
  UseXdgHome();
  files_.program = root_ + "/old place/tallowbrook";
  ASSERT_TRUE(RegisterAllFileTypes(files_));
  const std::string list = ReadWholeFile(files_.mimeappsList);
  files_.program = root_ + "/new place/tallowbrook";
  ASSERT_TRUE(RegisterAllFileTypes(files_));
  const std::string entry = ReadWholeFile(files_.desktopEntry);
  EXPECT_NE(entry.find("Exec=\"" + files_.program + "\" %F\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("old place"), std::string::npos) << entry;
  EXPECT_EQ(ReadWholeFile(files_.mimeappsList), list);
}

TEST_F(AssociationHome, ALinkedListIsWrittenThroughItsLink) {
  UseXdgHome();
  const std::string target = root_ + "/dotfiles-mimeapps.list";
  WriteWholeFile(target, kOthersList);
  std::filesystem::create_symlink(target, files_.mimeappsList);
  ASSERT_TRUE(RegisterAllFileTypes(files_));
  EXPECT_TRUE(std::filesystem::is_symlink(files_.mimeappsList));
  EXPECT_EQ(DefaultHandlerOf(ReadWholeFile(target), "audio/flac"), "tallowbrook.desktop");
}

TEST_F(AssociationHome, AListThatCannotBeReadIsNeverReplaced) {
  UseXdgHome();
  std::filesystem::create_directories(files_.mimeappsList);  // a folder where the file should be
  EXPECT_FALSE(RegisterAllFileTypes(files_));
  EXPECT_FALSE(UnregisterAllFileTypes(files_));
  EXPECT_TRUE(std::filesystem::is_directory(files_.mimeappsList));
  EXPECT_FALSE(IsExtensionRegistered(files_, ".mp3"));

  std::filesystem::remove(files_.mimeappsList);
  files_.program = "/opt/caf\xe9/tallowbrook";  // no desktop entry can name it
  EXPECT_FALSE(RegisterAllFileTypes(files_));
  EXPECT_FALSE(std::filesystem::exists(files_.mimeappsList));
  EXPECT_FALSE(std::filesystem::exists(files_.desktopEntry));
}

TEST_F(AssociationHome, CurrentUserFilesFollowTheXdgFolders) {
  UseXdgHome();
  const AssociationFiles files = CurrentUserAssociationFiles();
  EXPECT_EQ(files.desktopEntry, files_.desktopEntry);
  EXPECT_EQ(files.mimeappsList, files_.mimeappsList);
  EXPECT_TRUE(std::filesystem::path(files.program).is_absolute()) << files.program;
}

// The start and the Options dialog change the associations as jobs, in the order asked; the
// answer comes back on the UI thread.
TEST_F(AssociationHome, ChangesInTheBackgroundKeepTheirOrderAndAnswer) {
  UseXdgHome();
  tb::test::PostedTasks ui;
  SetTaskPoster(ui.Poster());
  std::vector<std::string> heard;
  ChangeFileTypesInBackground(true, [&](bool held) { heard.push_back(held ? "on" : "failed"); });
  ChangeFileTypesInBackground(false, [&](bool held) { heard.push_back(held ? "off" : "failed"); });
  ChangeFileTypesInBackground(true, nullptr);
  EXPECT_TRUE(ui.RunUntil([&] { return heard.size() == 2; }, std::chrono::seconds(30)));
  EXPECT_TRUE(WaitForTasks(std::chrono::seconds(30)));
  SetTaskPoster({});
  EXPECT_EQ(heard, (std::vector<std::string>{"on", "off"}));
  EXPECT_TRUE(IsExtensionRegistered(".mp3")) << "the last change asked was not the one left";
  // Registered, unregistered and registered again: one group, as the desktop's tools expect.
  const std::string list = tb::test::ReadWholeFile(files_.mimeappsList);
  EXPECT_EQ(list.find("[Default Applications]"), list.rfind("[Default Applications]")) << list;
}

}  // namespace
