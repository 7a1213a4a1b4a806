// File associations as the desktop sees them: the desktop entry accepted by desktop-file-validate
// and started by GLib with the program's path intact whatever its characters, every extension's
// file typed by GIO and by `file` and answered with the player, the entry's icon in the theme,
// the defaults answered by xdg-mime, another program's lines and groups of mimeapps.list kept, a moved
// program's entry rewritten, and a mimeapps.list that cannot be read left alone.
#include "app/file_associations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/task_runner.h"
#include "dsd_fixture.h"
#include "posted_tasks.h"
#include "tag_bytes.h"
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
              root_ + "/bin/tallowbrook", root_ + "/data/icons/hicolor/32x32/apps/tallowbrook.png"};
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

// True when `text` holds `name` between separators (start or end, blank, ':' or NUL).
bool NamesWhole(std::string_view text, std::string_view name) {
  const auto isSeparator = [](char c) { return c == ':' || c == '\0' || std::isspace(static_cast<unsigned char>(c)); };
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at == 0 || isSeparator(text[at - 1])) && (end == text.size() || isSeparator(text[end]))) {
      return true;
    }
  }
  return false;
}

TEST(FileAssociations, TableHoldsTheFortyNineExtensionsInOrder) {
  const auto table = FileTypeTable();
  ASSERT_EQ(table.size(), 49u);
  EXPECT_STREQ(table.front().extension, ".mp3");
  EXPECT_STREQ(table[20].extension, ".mid");
  EXPECT_STREQ(table[33].extension, ".m3u");
  EXPECT_STREQ(table.back().extension, ".m4v");
  // Every type the table names is one a look-up can give: the MIME database's, as a type or an
  // alias, or `file`'s (its compiled magic holds the names as text).
  const std::string known = ReadWholeFile("/usr/share/mime/globs2") + "\n" +
                            ReadWholeFile("/usr/share/mime/aliases") + "\n" +
                            ReadWholeFile("/usr/share/misc/magic.mgc");
  for (const FileTypeEntry& entry : table) {
    for (const char* type : entry.mimeTypes) {
      if (type) {
        EXPECT_TRUE(NamesWhole(known, type)) << entry.extension << " " << type;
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

// --- every extension as a file manager types it ---

const std::vector<std::string> kTone = {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.5"};
const std::vector<std::string> kPicture = {"-f", "lavfi", "-i",
                                           "testsrc=size=64x48:rate=25:duration=0.5"};

// FFmpeg's arguments for the formats it writes: the inputs, codecs and muxer.
std::optional<std::vector<std::string>> EncoderArguments(std::string_view extension) {
  const std::map<std::string_view, std::vector<std::string>> kAudio = {
      {".mp3", {"-c:a", "libmp3lame"}},        {".mp2", {"-c:a", "mp2", "-f", "mp2"}},
      {".wav", {}},                            {".ogg", {"-c:a", "libvorbis"}},
      {".oga", {"-c:a", "flac", "-f", "oga"}}, {".aiff", {}},
      {".aif", {"-f", "aiff"}},                {".flac", {}},
      {".aac", {"-c:a", "aac", "-f", "adts"}}, {".m4a", {"-c:a", "aac", "-f", "ipod"}},
      {".m4b", {"-c:a", "aac", "-f", "ipod"}}, {".m4r", {"-c:a", "aac", "-f", "ipod"}},
      {".wma", {"-c:a", "wmav2", "-f", "asf"}}, {".opus", {"-c:a", "libopus"}},
      {".wv", {"-c:a", "wavpack", "-f", "wv"}}, {".alac", {"-c:a", "alac", "-f", "ipod"}},
  };
  const std::map<std::string_view, std::vector<std::string>> kVideo = {
      {".mp4", {"-c:v", "mpeg4", "-c:a", "aac", "-f", "mp4"}},
      {".wmv", {"-c:v", "wmv2", "-c:a", "wmav2", "-f", "asf"}},
      {".mkv", {"-c:v", "mpeg4"}},
      {".avi", {"-c:v", "mpeg4"}},
      {".mov", {"-c:v", "mpeg4", "-f", "mov"}},
      {".webm", {"-c:v", "libvpx", "-c:a", "libvorbis"}},
      {".flv", {"-c:v", "flv", "-ar", "44100"}},
      {".ts", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}},
      {".m2ts", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}},
      {".vob", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}},
      {".ogv", {"-c:v", "libtheora", "-c:a", "libvorbis", "-f", "ogg"}},
      {".3gp", {"-c:v", "h263", "-s", "176x144", "-c:a", "aac", "-ar", "8000", "-f", "3gp"}},
      {".mpg", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}},
      {".mpeg", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}},
      {".m4v", {"-c:v", "mpeg4", "-c:a", "aac", "-f", "mp4"}},
  };
  std::vector<std::string> args;
  if (const auto audio = kAudio.find(extension); audio != kAudio.end()) {
    args = kTone;
    args.insert(args.end(), audio->second.begin(), audio->second.end());
  } else if (const auto video = kVideo.find(extension); video != kVideo.end()) {
    args = kPicture;
    args.insert(args.end(), kTone.begin(), kTone.end());
    args.insert(args.end(), video->second.begin(), video->second.end());
  } else {
    return std::nullopt;
  }
  return args;
}

using tb::test::Be16;
using tb::test::Be32;
using tb::test::Le16;
using tb::test::Le32;
using tb::test::Le64;

std::string MidiFile() {
  const std::string track("\x00\x90\x3C\x40\x60\x80\x3C\x00\x00\xFF\x2F\x00", 12);
  return "MThd" + Be32(6) + Be16(0) + Be16(1) + Be16(96) + "MTrk" + Be32(static_cast<uint32_t>(track.size())) + track;
}

std::string DsdiffChunk(const std::string& id, const std::string& body) {
  return id + Be32(0) + Be32(static_cast<uint32_t>(body.size())) + body +
         std::string(body.size() % 2, '\0');
}

// The formats FFmpeg does not write, from their headers: enough for a look-up that reads the
// contents, as the player's own readers take them.
std::optional<std::string> HandMadeFile(std::string_view extension) {
  if (extension == ".mid" || extension == ".midi" || extension == ".kar") return MidiFile();
  if (extension == ".rmi") {
    const std::string midi = MidiFile();
    return "RIFF" + Le32(static_cast<uint32_t>(12 + midi.size())) + "RMID" + "data" +
           Le32(static_cast<uint32_t>(midi.size())) + midi;
  }
  if (extension == ".mp1") {
    // MPEG-1 layer I frames of silence at 128 kbit/s, 48 kHz: 128 bytes each.
    std::string frames;
    for (int i = 0; i < 40; ++i) frames += std::string("\xFF\xFF\x44\xC0", 4) + std::string(124, '\0');
    return frames;
  }
  if (extension == ".dsf") return tb::test::DsfFile(0.1, 440);
  if (extension == ".dff") {
    const std::string prop =
        "SND " + DsdiffChunk("FS  ", Be32(2822400)) + DsdiffChunk("CHNL", Be16(1) + "C   ") +
        DsdiffChunk("CMPR", std::string("DSD \x0Enot compressed", 19));
    const std::string body = "DSD " + DsdiffChunk("FVER", Be32(0x01050000)) +
                             DsdiffChunk("PROP", prop) + DsdiffChunk("DSD ", std::string(4096, 'i'));
    return "FRM8" + Be32(0) + Be32(static_cast<uint32_t>(body.size())) + body;
  }
  if (extension == ".cda") {
    // A CD track's entry: track 1, 3:20 long from 2 seconds in.
    return "RIFF" + Le32(36) + "CDDA" + "fmt " + Le32(24) + Le16(1) + Le16(1) + Le32(0x12345678) +
           Le32(150) + Le32(15000) + Le32(0x00000200) + Le32(0x00001403);
  }
  if (extension == ".mod") return tb::test::ModFile("song");
  if (extension == ".s3m") return tb::test::S3mFile("song");
  if (extension == ".xm") return tb::test::XmFile("song");
  if (extension == ".it") return tb::test::ItFile("song");
  if (extension == ".mtm") return "MTM\x10" + tb::test::Padded("song", 20) + std::string(120, '\0');
  if (extension == ".umx") return Le32(0x9E2A83C1) + Le16(61) + Le16(0) + std::string(60, '\0');
  if (extension == ".ape") return "MAC " + Le16(3990) + Le16(0) + std::string(200, '\0');
  if (extension == ".m3u") return std::string("#EXTM3U\n#EXTINF:1,A song\nsong.mp3\n");
  if (extension == ".m3u8") return std::string("#EXTM3U\n#EXTINF:1,Chanson d'été\nété.mp3\n");
  if (extension == ".pls") {
    return std::string("[playlist]\nFile1=song.mp3\nTitle1=A song\nNumberOfEntries=1\nVersion=2\n");
  }
  return std::nullopt;
}

bool MakeMediaFile(const std::string& path, std::string_view extension) {
  if (const auto bytes = HandMadeFile(extension)) {
    WriteWholeFile(path, *bytes);
    return true;
  }
  auto args = EncoderArguments(extension);
  if (!args) return false;
  args->insert(args->begin(), {"ffmpeg", "-v", "error", "-y"});
  args->push_back(path);
  std::string said;
  const int status = RunTool(*args, &said, 60);
  EXPECT_EQ(status, 0) << said;
  return status == 0;
}

std::string FirstLine(std::string text) { return text.substr(0, text.find('\n')); }

std::string TypeByFile(const std::string& path) {
  std::string out;
  EXPECT_EQ(RunTool({"file", "--brief", "--dereference", "--mime-type", path}, &out, 30), 0);
  return FirstLine(out);
}

std::string TypeByGio(const std::string& path) {
  std::string out;
  EXPECT_EQ(RunTool({"gio", "info", "--attributes=standard::content-type", path}, &out, 30), 0);
  const std::string key = "standard::content-type: ";
  const size_t at = out.find(key);
  return at == std::string::npos ? std::string() : FirstLine(out.substr(at + key.size()));
}

// GIO's default application for a type ("Default application for “T”: id"), empty for none.
std::string GioDefault(const std::string& mimeType) {
  std::string out;
  EXPECT_EQ(RunTool({"gio", "mime", mimeType}, &out, 30), 0) << out;
  const std::string line = FirstLine(out);
  if (line.rfind("Default application", 0) != 0) return {};
  return line.substr(line.rfind(": ") + 2);
}

std::set<std::string> EntryMimeTypes(const std::string& entry) {
  const size_t at = entry.find("\nMimeType=");
  std::set<std::string> types;
  if (at == std::string::npos) return types;
  std::string value = FirstLine(entry.substr(at + 10));
  for (size_t start = 0, end; start < value.size(); start = end + 1) {
    end = std::min(value.find(';', start), value.size());
    if (end > start) types.insert(value.substr(start, end - start));
  }
  return types;
}

// The extensions (`.xyz` in backquotes) of the README's item that begins with `opening`.
std::set<std::string> ReadmeExtensions(const std::string& opening) {
  const std::string readme = ReadWholeFile(std::string(TB_SOURCE_DIR) + "/README.md");
  const size_t at = readme.find("\n- " + opening);
  EXPECT_NE(at, std::string::npos) << "the README has no item \"- " << opening << "\"";
  if (at == std::string::npos) return {};
  const size_t end = std::min(readme.find("\n- ", at + 1), readme.find("\n\n", at + 1));
  const std::string item = readme.substr(at, end - at);
  std::set<std::string> extensions;
  static const std::regex kExtension("`(\\.[a-z0-9]+)`");
  for (std::sregex_iterator it(item.begin(), item.end(), kExtension), last; it != last; ++it) {
    extensions.insert((*it)[1]);
  }
  return extensions;
}

// Names that say nothing of a file's format: claiming one would take over every such file.
const std::set<std::string> kFormatless = {"application/octet-stream", "text/plain",
                                           "application/x-riff", "application/x-zerosize"};

// Each extension as a file manager meets it: a small file of its format, typed by GIO (by name
// and contents: GNOME Files, Thunar, `gio open`) and by `file` (xdg-open on a desktop without an
// opener of its own). A type that names the format is one the entry names, and that look-up
// answers the player for it; the extensions a look-up cannot bring are the ones the README names
// for it.
TEST_F(AssociationHome, EveryExtensionTypedByGioAndByFileOpensWithThePlayer) {
  for (const char* tool : {"ffmpeg", "file", "gio", "xdg-mime"}) {
    if (!tb::test::HasTool(tool)) GTEST_FAIL() << tool << " is needed (scripts/install-deps.sh)";
  }
  UseXdgHome();
  const std::string argsFile = root_ + "/args";
  tb::test::ScopedEnv out("TB_ASSOC_ARGS", argsFile.c_str());
  WriteWholeFile(files_.program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$TB_ASSOC_ARGS\"\n");
  ASSERT_TRUE(RegisterAllFileTypes(files_));
  const std::set<std::string> named = EntryMimeTypes(ReadWholeFile(files_.desktopEntry));
  for (const std::string& type : kFormatless) EXPECT_EQ(named.count(type), 0u) << type;

  struct LookUp {
    const char* name;
    std::string (*type)(const std::string& path);
    std::function<std::string(const std::string& mimeType)> handler;
    std::map<std::string, std::string> answered;  // by type: a look-up costs a process
    std::set<std::string> missed;
  };
  LookUp lookUps[] = {
      {"GIO", TypeByGio, GioDefault, {}, {}},
      {"file", TypeByFile, [this](const std::string& type) { return QueryDefault(type); }, {}, {}},
  };
  std::filesystem::create_directories(root_ + "/media");
  for (const FileTypeEntry& entry : FileTypeTable()) {
    const std::string path = root_ + "/media/song" + entry.extension;
    ASSERT_TRUE(MakeMediaFile(path, entry.extension)) << entry.extension;
    for (LookUp& lookUp : lookUps) {
      const std::string type = lookUp.type(path);
      SCOPED_TRACE(std::string(entry.extension) + " typed " + type + " by " + lookUp.name);
      if (type.empty() || kFormatless.count(type)) {
        lookUp.missed.insert(entry.extension);
        continue;
      }
      EXPECT_EQ(named.count(type), 1u) << "the entry does not name it";
      auto answer = lookUp.answered.find(type);
      if (answer == lookUp.answered.end()) {
        answer = lookUp.answered.emplace(type, lookUp.handler(type)).first;
      }
      EXPECT_EQ(answer->second, "tallowbrook.desktop");
    }
  }
  EXPECT_EQ(lookUps[0].missed, ReadmeExtensions("Through GIO"));
  EXPECT_EQ(lookUps[1].missed, ReadmeExtensions("Through `xdg-open`"));

  // The whole way for formats whose `file` name is not the database's: xdg-open (which opens
  // only on a display) starts the player's entry with the file.
  const char* display = getenv("DISPLAY");
  tb::test::ScopedEnv onDisplay("DISPLAY", display ? display : ":99");
  for (const char* extension : {".m4a", ".wma", ".aac"}) {
    const std::string path = root_ + "/media/song" + extension;
    std::filesystem::remove(argsFile);
    std::string said;
    EXPECT_EQ(RunTool({"xdg-open", path}, &said, 30), 0) << extension << ": " << said;
    EXPECT_TRUE(tb::test::WaitUntil([&] { return ReadWholeFile(argsFile) == path + "\n"; }))
        << extension << " reached the player with: " << ReadWholeFile(argsFile);
  }
}

// The entry's icon is in the user's hicolor theme, where desktops look an icon name up, and is
// the program's own picture.
TEST_F(AssociationHome, EntryNamesAnIconTheThemeHolds) {
  UseXdgHome();
  ASSERT_TRUE(RegisterAllFileTypes(files_));
  const std::string entry = ReadWholeFile(files_.desktopEntry);
  const size_t at = entry.find("\nIcon=");
  ASSERT_NE(at, std::string::npos) << entry;
  const std::string icon = FirstLine(entry.substr(at + 6));
  const std::string path = root_ + "/data/icons/hicolor/32x32/apps/" + icon + ".png";
  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(path.c_str(), &error);
  ASSERT_TRUE(picture) << path << ": " << (error ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(picture), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(picture), 32);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(picture)) << "the disc's corners are see-through";
  g_object_unref(picture);

  // A damaged icon is made whole again by the next registration.
  WriteWholeFile(path, "not a picture");
  ASSERT_TRUE(RegisterAllFileTypes(files_));
  EXPECT_EQ(ReadWholeFile(path).rfind("\x89PNG", 0), 0u);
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
  EXPECT_EQ(files.icon, files_.icon);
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
