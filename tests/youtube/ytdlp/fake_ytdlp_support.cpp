/*
 * Builds a throwaway yt-dlp for tests: a shell script written into a fresh temp folder with that
 * folder's path set inside it, then made the program the locator finds. Tests steer it by writing
 * small files beside the script (mode, release, stream-url, audio), which the script reads again
 * at every run. Every run appends a block to the shared log, and Runs, LastFolder, LastStdin and
 * HelperPid read that log back. The constructor points the exe-folder override, XDG_DATA_HOME and
 * PATH at the fake and re-locates, and the destructor puts PATH and the override back before
 * deleting the folder.
 */
#include "fake_ytdlp.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/settings.h"
#include "app/text_utils.h"
#include "test_support.h"
#include "youtube/ytdlp/ytdlp_locate.h"

namespace tb::test {
namespace {

// The script reads its mode from the file "mode" beside its log at every run. Each run's log
// block is written with one printf, so runs that overlap never mix their lines.
constexpr char kScript[] = R"SH(#!/bin/sh
d='@DIR@'
mode=$(cat "$d/mode")
block="run
cwd=$(pwd)
stdin=$(readlink /proc/$$/fd/0)
"
for a in "$@"; do block="${block}arg=$a
"; done
printf '%send\n' "$block" >> "$d/log"
out=""; prev=""; url=""
for a in "$@"; do
  [ "$prev" = "-o" ] && out=$a
  prev=$a; url=$a
done
file=$(printf '%s' "$out" | sed -e 's/%%/\x01/g' -e 's/%(ext)s/m4a/g' -e 's/\x01/%/g')
# The video engine's hook asks for the stream's address, whatever the mode.
for a in "$@"; do
  if [ "$a" = "-J" ] || [ "$a" = "--dump-single-json" ]; then
    printf '{"id":"dQw4w9WgXcQ","title":"Streamed video","url":"%s"}\n' "$(cat "$d/stream-url")"
    exit 0
  fi
done
fetch() {
  if [ -e "$d/audio" ]; then cp "$d/audio" "$file.part"; else printf 'audio of %s' "$url" > "$file.part"; fi
}
case "$mode" in
json)
  printf '{"id":"aaaaaaaaaaa","title":"One"'; echo 'WARNING: [youtube] slow answer' >&2
  printf ',"duration":61}\n{"id":"bbbbbbbbbbb",'; echo 'WARNING: [youtube] another' >&2
  printf '"title":"Two"}\n{"id":"ccccccccccc","title":"Three"}\n'
  ;;
download)
  [ -z "$out" ] && { echo '2026.01.01'; exit 0; }
  fetch && mv "$file.part" "$file"
  ;;
slowdownload)
  fetch
  while [ ! -e "$d/release" ]; do sleep 0.05; done
  mv "$file.part" "$file"
  ;;
slowfail)
  while [ ! -e "$d/release" ]; do sleep 0.05; done
  echo 'ERROR: [youtube] aaaaaaaaaaa: Video unavailable' >&2
  exit 1
  ;;
fail)
  echo 'WARNING: [youtube] a warning first' >&2
  echo 'ERROR: [youtube] aaaaaaaaaaa: Video unavailable' >&2
  exit 1
  ;;
hang)
  sleep 1000 &
  echo "helper=$!" >> "$d/log"
  wait
  ;;
huge)
  exec yes '{"id":"aaaaaaaaaaa","title":"Again and again"}'
  ;;
hugeerrors)
  yes 'WARNING: [youtube] filler' | head -c 20000000 >&2; echo >&2
  echo 'ERROR-FREE LAST LINE' >&2
  echo '{"id":"aaaaaaaaaaa"}'
  ;;
esac
)SH";

// Gives the word the script's case statement matches; the empty fallback matches no branch, so
// such a run only logs its block and exits.
const char* ModeName(FakeMode mode) {
  switch (mode) {
    case FakeMode::kJsonLines: return "json";
    case FakeMode::kDownload: return "download";
    case FakeMode::kFail: return "fail";
    case FakeMode::kHang: return "hang";
    case FakeMode::kHugeOutput: return "huge";
    case FakeMode::kHugeErrors: return "hugeerrors";
    case FakeMode::kSlowDownload: return "slowdownload";
    case FakeMode::kSlowFail: return "slowfail";
  }
  return "";
}

// Reads the log afresh at each call, so it sees every run finished since the last read; a missing
// log gives no lines.
std::vector<std::string> LogLines(const std::string& dir) {
  std::ifstream in(dir + "/log");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Keeps the value of the last matching line, which is the most recent run: lines "cwd=/a" then
// "cwd=/b" with prefix "cwd=" give "/b"; no match gives "".
std::string LastValue(const std::string& dir, const std::string& prefix) {
  std::string value;
  for (const std::string& line : LogLines(dir)) {
    if (line.rfind(prefix, 0) == 0) value = line.substr(prefix.size());
  }
  return value;
}

}  // namespace

FakeYtdlp::FakeYtdlp() : dir_(MakeTempDir("fake-ytdlp")) {
  std::filesystem::create_directories(dir_ + "/exe");
  std::filesystem::create_directories(dir_ + "/data");
  std::string script = kScript;
  // The script holds a single "@DIR@", inside d='...'; 5 is that marker's length.
  script.replace(script.find("@DIR@"), 5, dir_);
  WriteWholeFile(dir_ + "/exe/yt-dlp", script);
  chmod((dir_ + "/exe/yt-dlp").c_str(), 0755);
  // The mode file has to exist before any run, because the script reads it with cat at every
  // start.
  SetMode(FakeMode::kJsonLines);
  OverrideExeFolder(Utf8ToWide(dir_ + "/exe"));
  setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
  const char* path = std::getenv("PATH");
  oldPath_ = path ? path : "";
  // The fake sits in the exe folder, which the locate order prefers to any PATH entry, and the
  // data folder is empty, so no other copy is chosen; /usr/bin:/bin still supplies the sh tools
  // the script calls.
  setenv("PATH", "/usr/bin:/bin", 1);
  // The located path is cached, so the search is run again after the changes above, making
  // GetYtdlpPath name the fake.
  LocateYtdlp();
}

FakeYtdlp::~FakeYtdlp() {
  // PATH and the override are put back and the search re-run before the folder is removed, so the
  // cached path stops naming a file that is about to disappear.
  setenv("PATH", oldPath_.c_str(), 1);
  OverrideExeFolder(L"");
  LocateYtdlp();
  RemoveTree(dir_);
}

void FakeYtdlp::SetMode(FakeMode mode) { WriteWholeFile(dir_ + "/mode", ModeName(mode)); }

// Each "run" line opens a new vector, and the "arg=" lines that follow fill it; cwd, stdin and
// helper lines are skipped. For "run, cwd=/x, arg=-J, end" the result is {{"-J"}}.
std::vector<std::vector<std::string>> FakeYtdlp::Runs() const {
  std::vector<std::vector<std::string>> runs;
  for (const std::string& line : LogLines(dir_)) {
    if (line == "run") runs.emplace_back();
    if (!runs.empty() && line.rfind("arg=", 0) == 0) runs.back().push_back(line.substr(4));
  }
  return runs;
}

std::string FakeYtdlp::LastFolder() const { return LastValue(dir_, "cwd="); }
std::string FakeYtdlp::LastStdin() const { return LastValue(dir_, "stdin="); }

// Gives 0 until a hang-mode run has logged its background sleep's pid.
int FakeYtdlp::HelperPid() const {
  const std::string pid = LastValue(dir_, "helper=");
  return pid.empty() ? 0 : std::atoi(pid.c_str());
}

// The slowdownload and slowfail modes poll for this file every 0.05 s before they finish.
void FakeYtdlp::Release() { WriteWholeFile(dir_ + "/release", ""); }

// Removing the file makes the next slow run wait again until Release is called.
void FakeYtdlp::Hold() { std::filesystem::remove(dir_ + "/release"); }

// Read only by the script's -J / --dump-single-json branch, which answers with this URL whatever
// the mode.
void FakeYtdlp::ServeStream(const std::string& url) { WriteWholeFile(dir_ + "/stream-url", url); }

// Once this file exists, the script's fetch copies these bytes instead of writing "audio of
// <url>".
void FakeYtdlp::DownloadAs(const std::string& path) {
  WriteWholeFile(dir_ + "/audio", ReadWholeFile(path));
}

}  // namespace tb::test
