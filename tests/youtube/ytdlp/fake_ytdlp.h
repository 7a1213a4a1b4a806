#pragma once
// A fake yt-dlp for the tests: a shell script written into a private folder's "exe" folder, the
// place LocateYtdlp tries before PATH, so RunYtdlp finds it as it would find the real one. Each
// run appends its argument vector, working folder and standard input to a log, then acts by the
// mode the test chose. Whatever the mode, a run with "-J" (the video engine's hook) prints the
// JSON of one video whose address is the one given to ServeStream.
#include <string>
#include <vector>

namespace tb::test {

enum class FakeMode {
  kJsonLines,   // three JSON lines on stdout, each cut in two by a warning on stderr
  kDownload,    // writes the -o template's file (ext "m4a") with "audio of <url>" (or the file
                // given to DownloadAs), exits 0;
                // with no -o, prints a version
  kFail,        // an error on stderr, exit 1
  kHang,        // starts a helper that sleeps, waits for it forever; the helper's pid is logged
  kHugeOutput,  // endless JSON lines on stdout
  kHugeErrors,  // 20 MB of warnings on stderr, then one JSON line on stdout
  kSlowDownload,  // as kDownload, after waiting until the file "release" beside the log exists
  kSlowFail,      // as kFail, after waiting for "release" as kSlowDownload does
};

class FakeYtdlp {
 public:
  // Writes the fake, points the executable folder, XDG_DATA_HOME and PATH so that it is the one
  // located, and runs LocateYtdlp.
  FakeYtdlp();
  ~FakeYtdlp();
  FakeYtdlp(const FakeYtdlp&) = delete;
  FakeYtdlp& operator=(const FakeYtdlp&) = delete;

  void SetMode(FakeMode mode);
  // The argument vectors of the runs so far, in order (argv[0] left out).
  std::vector<std::vector<std::string>> Runs() const;
  // The working folder and standard input ("/dev/null") of the last run.
  std::string LastFolder() const;
  std::string LastStdin() const;
  // The pid of the helper of the last kHang run, 0 when none was logged yet.
  int HelperPid() const;
  // Lets waiting kSlowDownload runs go on; Hold makes the next ones wait again.
  void Release();
  void Hold();
  // The stream address the hook's JSON names.
  void ServeStream(const std::string& url);
  // Downloads write a copy of `path` instead of their text.
  void DownloadAs(const std::string& path);

  const std::string& Dir() const { return dir_; }
  std::string ExeFolder() const { return dir_ + "/exe"; }

 private:
  std::string dir_;
  std::string oldPath_;
};

}  // namespace tb::test
