// The update's installation: archive listings checked before anything is unpacked, and the
// generated script run on a temporary portable copy with stand-in programs that write down when
// they start, from where and what they were told.
#include "update/install.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "update_support.h"

// posix_spawn is given `environ` so the sleep process inherits this test's environment,
// TB_TEST_MARK included once SetUp has set it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using tb::test::Sha256Hex;
using tb::test::TarEntry;
using tb::update::ArchiveProblem;

// The program file name that CheckArchive looks for and that the plan hands to the script; the
// fixture writes the old copy's program under the same name.
constexpr char kProgram[] = "tallowbrook";

// A program that appends "<name> <update result> <pid> <version>" to $TB_TEST_MARK, where the
// version is that of the copy it runs in, then sleeps `seconds`, then ends with `status`.
std::string StandIn(const std::string& name, int seconds, int status = 0) {
  // The printf format sits in single quotes with its newline escaped, so the shell script, not
  // C++, writes the line break, and $$ is the script's own pid, which TearDown reads back to kill
  // it. With seconds 0 no sleep line is written and the script exits at once, e.g. StandIn("new",
  // 0, 3) marks its start and ends with exit 3.
  return "#!/bin/sh\nprintf '%s %s %s %s\\n' " + name +
         " \"${TALLOWBROOK_UPDATE_RESULT:-none}\" \"$$\" \"$(cat version.txt)\" >> \"$TB_TEST_MARK\"\n" +
         (seconds > 0 ? "sleep " + std::to_string(seconds) + "\n" : "") + "exit " +
         std::to_string(status) + "\n";
}

// Every case rewrites the same archive file and compares the problem; the root is compared only
// when the archive passes, because a rejected archive's root carries no expectation. The root is
// the single top folder holding the program, and "" when the program lies at the top, "./" names
// included.
TEST(CheckArchiveTest, OnlyPlainEntriesInsideTheArchiveHoldingTheProgramPass) {
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
    ArchiveProblem problem;
    const char* root;
  };
  // Mode 0755 makes the program executable; the "program not executable" case uses 0644 and gets
  // NoProgram, so the execute bit counts.
  const TarEntry program{kProgram, TarEntry::File, "#!/bin/sh\n", 0755};
  const TarEntry rooted{"Tallowbrook-2/tallowbrook", TarEntry::File, "#!/bin/sh\n", 0755};
  const TarEntry folder{"Tallowbrook-2/", TarEntry::Folder};
  // In "program a folder down in two folders" the program sits under Tallowbrook-2 beside a second
  // top folder Other, so no single top folder holds everything and the result is NoProgram.
  const std::vector<Case> cases = {
      {"program at the top", {program, {"docs/readme.txt", TarEntry::File, "r"}}, ArchiveProblem::None, ""},
      {"one top folder", {folder, rooted, {"Tallowbrook-2/docs/a", TarEntry::File, "a"}}, ArchiveProblem::None, "Tallowbrook-2"},
      {"dot-slash names", {{"./", TarEntry::Folder}, {"./tallowbrook", TarEntry::File, "x", 0755}}, ArchiveProblem::None, ""},
      {"parent folder", {program, {"../evil", TarEntry::File, "x"}}, ArchiveProblem::Escapes, ""},
      {"parent folder deeper down", {folder, rooted, {"Tallowbrook-2/a/../../../evil", TarEntry::File, "x"}}, ArchiveProblem::Escapes, ""},
      {"absolute name", {program, {"/tmp/evil", TarEntry::File, "x"}}, ArchiveProblem::Escapes, ""},
      {"symbolic link", {program, {"lib", TarEntry::Symlink, "/etc"}}, ArchiveProblem::Link, ""},
      {"relative symbolic link", {folder, rooted, {"Tallowbrook-2/up", TarEntry::Symlink, ".."}}, ArchiveProblem::Link, ""},
      {"hard link", {program, {"passwd", TarEntry::Hardlink, "/etc/passwd"}}, ArchiveProblem::Link, ""},
      {"fifo", {program, {"pipe", TarEntry::Fifo}}, ArchiveProblem::Special, ""},
      {"no program", {{"docs/readme.txt", TarEntry::File, "r"}}, ArchiveProblem::NoProgram, ""},
      {"program not executable", {{kProgram, TarEntry::File, "x", 0644}}, ArchiveProblem::NoProgram, ""},
      {"program a folder down in two folders", {rooted, {"Other/x", TarEntry::File, "x"}}, ArchiveProblem::NoProgram, ""},
      {"empty", {}, ArchiveProblem::NoProgram, ""},
  };
  // The pid in the name keeps parallel runs of the test binary off each other's file.
  const std::string path = (fs::temp_directory_path() / ("tb-check-" + std::to_string(getpid()) + ".tar.gz"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tb::test::WriteTarGz(path, c.entries);
    const auto listing = tb::update::CheckArchive(path, kProgram);
    EXPECT_EQ(listing.problem, c.problem);
    if (c.problem == ArchiveProblem::None) {
      EXPECT_EQ(listing.root, c.root);
    }
  }
  // Damaged archives are found by reading them through.
  tb::test::WriteTarGz(path, {program, {"big", TarEntry::File, std::string(300000, 'z')}});
  // Keeping only the first half of the compressed bytes ends the gzip stream early, so
  // CheckArchive must report Unreadable instead of passing the entries it managed to list.
  const std::string whole = tb::test::ReadWholeFile(path);
  tb::test::WriteWholeFile(path, whole.substr(0, whole.size() / 2));
  EXPECT_EQ(tb::update::CheckArchive(path, kProgram).problem, ArchiveProblem::Unreadable);
  tb::test::WriteWholeFile(path, "just some text, not an archive");
  EXPECT_EQ(tb::update::CheckArchive(path, kProgram).problem, ArchiveProblem::Unreadable);
  // A path that does not exist is reported as Unreadable as well, not as a separate problem.
  EXPECT_EQ(tb::update::CheckArchive(path + ".absent", kProgram).problem, ArchiveProblem::Unreadable);
  fs::remove(path);
}

// A process that stands for the running program: it lives `seconds`, and a thread reaps it, so
// its end is seen as soon as it comes.
class OldProcess {
 public:
  // Spawns /bin/sleep with `seconds` as its argument and starts the reaper right away; pid_ is set
  // before the thread is created, so the thread always sees the final value.
  explicit OldProcess(int seconds) {
    std::string sleep = "/bin/sleep";
    std::string length = std::to_string(seconds);
    char* argv[] = {sleep.data(), length.data(), nullptr};
    // posix_spawn reports failure through its return value, and pid_ is reset to -1 on failure so
    // the reaper skips waitpid and marks the process ended at once.
    if (posix_spawn(&pid_, sleep.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    // Reaping in its own thread lets ended() turn true the moment waitpid returns, so tests can
    // poll it, and leaves no zombie behind under this pid.
    reaper_ = std::thread([this] {
      if (pid_ > 0) waitpid(pid_, nullptr, 0);
      ended_ = true;
    });
  }
  ~OldProcess() {
    // A sleep still running is killed so that join does not wait out its full length, such as 30
    // s. Either way the pid is reaped once the destructor returns, which is why a temporary
    // OldProcess(0) gives a pid of a process that is already gone.
    if (!ended_ && pid_ > 0) kill(pid_, SIGKILL);
    reaper_.join();
  }
  pid_t pid() const { return pid_; }
  bool ended() const { return ended_; }

 private:
  pid_t pid_ = -1;
  // Atomic because the reaper thread writes it while the test thread reads it.
  std::atomic<bool> ended_{false};
  std::thread reaper_;
};

class InstallScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the base folder by pid and test name gives each test its own tree; remove_all clears
    // anything an earlier run with the same pid left.
    base_ = fs::temp_directory_path() / ("tb-install-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_ + "/apps");
    fs::create_directories(base_ + "/work");
    // Every character the shell could read as something else, a line break and a byte that is
    // not UTF-8: the script treats the path as a path.
    copy_ = base_ + "/apps/Tallowbrook 'it's' \"$HOME\" $(touch \"$TB_TEST_MARK.pwned\") `touch x` ;&|\n\xff";
    mark_ = base_ + "/mark.log";
    // Set in the process environment so the script and every program it starts inherit it, and
    // each StandIn program appends its line to this file.
    setenv("TB_TEST_MARK", mark_.c_str(), 1);
    fs::create_directories(copy_ + "/docs");
    // The old copy holds three kinds of files: the release's own (program, version.txt, docs), the
    // user's (the ini, the database, the playlist, lib/yt-dlp), which the swap must carry over,
    // and old-release files (libold.so.1, old-only.txt), which must not reach the new copy.
    WriteExecutable(copy_ + "/tallowbrook", StandIn("old", 0));
    tb::test::WriteWholeFile(copy_ + "/version.txt", "old");
    tb::test::WriteWholeFile(copy_ + "/docs/readme.txt", "old docs");
    tb::test::WriteWholeFile(copy_ + "/Tallowbrook.ini", "[Playback]\nVolume=40\n");
    tb::test::WriteWholeFile(copy_ + "/Tallowbrook.db", "the user's database");
    tb::test::WriteWholeFile(copy_ + "/Tallowbrook.playlist.ini",
                             "[Playlist]\nTrack0=/m/é.flac\n");
    fs::create_directories(copy_ + "/lib");
    WriteExecutable(copy_ + "/lib/yt-dlp", "#!/bin/sh\n# the user's yt-dlp\n");
    tb::test::WriteWholeFile(copy_ + "/lib/libold.so.1", "an old program library");
    tb::test::WriteWholeFile(copy_ + "/docs/old-only.txt", "only in the old release");
  }

  void TearDown() override {
    // Stand-ins still sleeping end with the test.
    std::istringstream lines(tb::test::ReadWholeFile(mark_));
    std::string name, result;
    pid_t pid;
    std::string rest;
    while (lines >> name >> result >> pid && std::getline(lines, rest)) kill(pid, SIGKILL);
    unsetenv("TB_TEST_MARK");
    fs::remove_all(base_);
  }

  static void WriteExecutable(const std::string& path, const std::string& text) {
    tb::test::WriteWholeFile(path, text);
    // owner_all replaces the whole mode with owner read, write and execute (0700), which the swap
    // test later expects to find unchanged on lib/yt-dlp.
    fs::permissions(path, fs::perms::owner_all);
  }

  // The archive of a new copy in one top folder, whose program is `program`.
  std::string NewArchive(const std::string& program) {
    // The same path is used on every call, so a later NewArchive overwrites the earlier archive.
    const std::string path = base_ + "/work/Tallowbrook-linux.tar.gz";
    tb::test::WriteTarGz(path, {{"Tallowbrook-2/", TarEntry::Folder},
                                {"Tallowbrook-2/tallowbrook", TarEntry::File, program, 0755},
                                {"Tallowbrook-2/version.txt", TarEntry::File, "new"},
                                {"Tallowbrook-2/docs/readme.txt", TarEntry::File, "new docs"}});
    return path;
  }

  tb::update::InstallPlan Plan(const std::string& archive, pid_t waitPid) {
    tb::update::InstallPlan plan;
    plan.copyFolder = copy_;
    plan.programName = kProgram;
    plan.archive = archive;
    // The digest is taken from the archive's bytes as they are now, so a case that wants a
    // mismatch after the check has to overwrite plan.sha256 itself.
    plan.sha256 = Sha256Hex(tb::test::ReadWholeFile(archive));
    // Matches the top folder NewArchive writes, and is kept as the root even for archives built
    // without that folder.
    plan.root = "Tallowbrook-2";
    plan.workFolder = base_ + "/work";
    plan.waitPid = waitPid;
    plan.startSeconds = 2;
    return plan;
  }

  // Writes and starts the script; its pid.
  pid_t Start(const tb::update::InstallPlan& plan) {
    // The script lives in the work folder, which each run shown here is expected to remove by its
    // end.
    const std::string script = plan.workFolder + "/update.sh";
    EXPECT_TRUE(tb::update::WriteInstallScript(script, plan));
    // The log lies in base_, outside the work folder, so it survives that removal and Log() can
    // show it when a test fails.
    const pid_t pid = tb::update::StartInstallScript(script, base_ + "/update.log");
    EXPECT_GT(pid, 0);
    return pid;
  }

  // The script's exit status once it ended; -1 when it had not within the bound.
  int WaitForScript(pid_t pid) {
    int status = -1;
    const bool ended = tb::test::WaitUntil(
        [&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30));
    if (!ended) {
      // On timeout the script is killed and reaped so it cannot outlive the test; the result is
      // -1.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "the script did not end; its log:\n" << Log();
      return -1;
    }
    // A script ended by a signal also gives -1, so tests expecting exit 0 or 1 fail on it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> Marks() {
    std::vector<std::string> marks;
    std::istringstream lines(tb::test::ReadWholeFile(mark_));
    for (std::string line; std::getline(lines, line);) marks.push_back(line);
    return marks;
  }

  std::vector<std::string> AppsFolder() {
    std::vector<std::string> names;
    // directory_iterator has no set order; callers compare against a one-name vector, where order
    // does not matter.
    for (const auto& entry : fs::directory_iterator(base_ + "/apps")) names.push_back(entry.path().filename());
    return names;
  }

  std::string Log() { return tb::test::ReadWholeFile(base_ + "/update.log"); }

  // Besides the untouched files, the apps folder must hold only the copy: no unpacked new copy and
  // no renamed old one.
  void ExpectOldCopyWhole() {
    EXPECT_EQ(tb::test::ReadWholeFile(copy_ + "/version.txt"), "old");
    EXPECT_EQ(tb::test::ReadWholeFile(copy_ + "/docs/readme.txt"), "old docs");
    EXPECT_EQ(tb::test::ReadWholeFile(copy_ + "/Tallowbrook.ini"), "[Playback]\nVolume=40\n");
    EXPECT_EQ(AppsFolder(), std::vector<std::string>{fs::path(copy_).filename()});
    EXPECT_FALSE(fs::exists(base_ + "/work")) << "the work folder is removed";
  }

  std::string base_;
  std::string copy_;
  std::string mark_;
};

// OldProcess(3) plays the running program and the new program sleeps 30 s, so the one mark line
// seen is the new start itself. Until the old process is reaped, every 50 ms the copy must still
// be old and no mark written.
TEST_F(InstallScriptTest, TheSwapWaitsForTheProgramThenTheNewCopyStarts) {
  OldProcess old(3);
  const pid_t script = Start(Plan(NewArchive(StandIn("new", 30)), old.pid()));
  // While the program runs, its copy stays as it is and nothing is started.
  while (!old.ended()) {
    ASSERT_EQ(tb::test::ReadWholeFile(copy_ + "/version.txt"), "old");
    ASSERT_TRUE(Marks().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(WaitForScript(script), 0) << Log();
  ASSERT_EQ(Marks().size(), 1u) << Log();
  // The first two fields are the name and the value the script put in TALLOWBROOK_UPDATE_RESULT.
  EXPECT_EQ(Marks()[0].substr(0, 14), "new installed ");
  // rfind(' ') finds the space before the last field, the version.txt of the folder the program
  // ran in, giving " new".
  EXPECT_EQ(Marks()[0].substr(Marks()[0].rfind(' ')), " new") << "started in the swapped copy";
  EXPECT_EQ(tb::test::ReadWholeFile(copy_ + "/version.txt"), "new");
  EXPECT_EQ(tb::test::ReadWholeFile(copy_ + "/docs/readme.txt"), "new docs");
  EXPECT_EQ(tb::test::ReadWholeFile(copy_ + "/Tallowbrook.ini"), "[Playback]\nVolume=40\n")
      << "what the user keeps in the copy comes along";
  EXPECT_EQ(tb::test::ReadWholeFile(copy_ + "/Tallowbrook.db"), "the user's database");
  EXPECT_EQ(tb::test::ReadWholeFile(copy_ + "/Tallowbrook.playlist.ini"),
            "[Playlist]\nTrack0=/m/é.flac\n")
      << "the saved playlist is the user's too";
  EXPECT_EQ(tb::test::ReadWholeFile(copy_ + "/lib/yt-dlp"), "#!/bin/sh\n# the user's yt-dlp\n");
  // The permissions are compared exactly, so 0700 must survive the carry.
  EXPECT_TRUE(fs::status(copy_ + "/lib/yt-dlp").permissions() == fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(copy_ + "/lib/libold.so.1")) << "the old release's files stay behind";
  EXPECT_FALSE(fs::exists(copy_ + "/docs/old-only.txt"));
  EXPECT_EQ(AppsFolder(), std::vector<std::string>{fs::path(copy_).filename()})
      << "the old copy goes once the new one started";
  EXPECT_FALSE(fs::exists(base_ + "/work"));
  // The .pwned file could only appear if the $(touch ...) text in copy_ had been expanded by a
  // shell.
  EXPECT_FALSE(fs::exists(mark_ + ".pwned")) << "a path ran as a command";
}

// Each case builds a plan that must fail; the script must exit 1, leave the old copy whole and
// start the old program, which marks "old failed <pid> old".
TEST_F(InstallScriptTest, AFailedUpdateLeavesTheOldCopyWholeAndStartsItSayingSo) {
  struct Case {
    const char* name;
    std::function<tb::update::InstallPlan()> plan;
  };
  const std::vector<Case> cases = {
      {"archive cut short",
       [&] {
         const std::string path = NewArchive(StandIn("new", 30));
         const std::string whole = tb::test::ReadWholeFile(path);
         // Dropping the last 40 bytes ends the gzip stream early.
         tb::test::WriteWholeFile(path, whole.substr(0, whole.size() - 40));
         return Plan(path, 0);
       }},
      {"archive changed after its check",
       [&] {
         auto plan = Plan(NewArchive(StandIn("new", 30)), 0);
         // The digest of other text, so the archive no longer matches the plan.
         plan.sha256 = Sha256Hex("something else");
         return plan;
       }},
      {"archive without the program",
       [&] {
         const std::string path = base_ + "/work/Tallowbrook-linux.tar.gz";
         // Neither a top folder nor a program, while the plan still names Tallowbrook-2 as root.
         tb::test::WriteTarGz(path, {{"Tallowbrook-2/version.txt", TarEntry::File, "new"}});
         return Plan(path, 0);
       }},
      {"new copy ends at once with an error", [&] { return Plan(NewArchive(StandIn("new", 0, 3)), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Recreated every case because each failed run removes the work folder.
    fs::create_directories(base_ + "/work");
    // Cleared so Marks().back() belongs to this case.
    fs::remove(mark_);
    auto plan = c.plan();
    plan.waitPid = OldProcess(0).pid();  // ended and reaped already
    EXPECT_EQ(WaitForScript(Start(plan)), 1) << Log();
    ExpectOldCopyWhole();
    // The old program may write its mark after the script has exited, hence the wait; rfind("old
    // ", 0) == 0 is a prefix test.
    ASSERT_TRUE(tb::test::WaitUntil([&] { return !Marks().empty() && Marks().back().rfind("old ", 0) == 0; }))
        << Log();
    EXPECT_EQ(Marks().back().substr(0, 11), "old failed ") << "the old copy runs again and is told";
    EXPECT_EQ(Marks().back().substr(Marks().back().rfind(' ')), " old");
  }
}

// The old process lives 30 s while waitSeconds allows 1, so the script must give up with 1, the
// process must still run, and nothing may be started or changed.
TEST_F(InstallScriptTest, AProgramThatDoesNotEndGetsNothingChanged) {
  OldProcess old(30);
  auto plan = Plan(NewArchive(StandIn("new", 30)), old.pid());
  plan.waitSeconds = 1;
  EXPECT_EQ(WaitForScript(Start(plan)), 1) << Log();
  EXPECT_FALSE(old.ended());
  ExpectOldCopyWhole();
  EXPECT_TRUE(Marks().empty()) << "nothing started beside the running program";
}

// Kills the script and everything it started, as a power cut would, and waits until all of them
// are gone (a child of its still holds what the script held until then).
void KillScriptGroup(pid_t script) {
  // A negative pid signals the whole process group with id `script`, which reaches the script's
  // children only when the script leads its own group.
  kill(-script, SIGKILL);
  waitpid(script, nullptr, 0);
  // kill with signal 0 fails once no member of the group is left, which is when everything the
  // script held is free.
  EXPECT_TRUE(tb::test::WaitUntil([&] { return kill(-script, 0) != 0; })) << "the script's children live on";
}

// The state letter of /proc/<pid>/stat ('T' once stopped), ' ' when the process is gone.
char ProcessState(pid_t pid) {
  const std::string stat = tb::test::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  // Field 2 of stat is the command name in parentheses and may itself contain ") ", so the last
  // one is searched; e.g. "1234 (sh) T 1 ..." gives 'T'. An unreadable file reads as empty and
  // gives ' '.
  const size_t paren = stat.rfind(") ");
  return paren == std::string::npos ? ' ' : stat[paren + 2];
}

// TALLOWBROOK_UPDATE_STOP_AT names the step at which the script stops itself; the test waits for
// state 'T', kills the whole group, then ClearUpdateLeftovers must leave only the copy in apps and
// an empty temp. Up to and including "swap" the copy's place holds the old version; from "swapped"
// on it holds the new.
TEST_F(InstallScriptTest, AKillAtAnyStepLeavesAWholeCopyAndTheNextStartClearsTheRest) {
  struct Case {
    const char* step;
    const char* copyAfter;  // the version in the copy's place after the kill
  };
  const Case cases[] = {{"wait", "old"},   {"verify", "old"},  {"unpack", "old"},
                        {"carry", "old"},  {"swap", "old"},    {"swapped", "new"},
                        {"start", "new"},  {"clear", "new"}};
  // The folder given to ClearUpdateLeftovers as the temp folder; the work folder inside it has the
  // tallowbrook-update- prefix and six characters.
  const std::string temp = base_ + "/tmp";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    fs::create_directories(temp + "/tallowbrook-update-a1B2c3");
    auto plan = Plan(NewArchive(StandIn("new", 30)), 0);
    fs::rename(plan.archive, temp + "/tallowbrook-update-a1B2c3/Tallowbrook-linux.tar.gz");
    // A partial download beside the archive; both must be gone after clearing, since temp is
    // checked empty.
    tb::test::WriteWholeFile(temp + "/tallowbrook-update-a1B2c3/Other.tar.gz.part", "half");
    plan.archive = temp + "/tallowbrook-update-a1B2c3/Tallowbrook-linux.tar.gz";
    plan.workFolder = temp + "/tallowbrook-update-a1B2c3";
    plan.waitPid = OldProcess(0).pid();
    setenv("TALLOWBROOK_UPDATE_STOP_AT", c.step, 1);
    const pid_t script = Start(plan);
    // Unset right after Start so only this script inherits the step.
    unsetenv("TALLOWBROOK_UPDATE_STOP_AT");
    ASSERT_TRUE(tb::test::WaitUntil([&] { return ProcessState(script) == 'T'; }, std::chrono::seconds(30)))
        << "the script did not reach the step; its log:\n" << Log();
    KillScriptGroup(script);
    // Counted before clearing: the return value must equal this count, e.g. the copy plus one
    // leftover gives 2, which is that one leftover plus the work folder in temp.
    const std::vector<std::string> left = AppsFolder();

    EXPECT_EQ(tb::update::ClearUpdateLeftovers(copy_, temp), static_cast<int>(left.size()))
        << "everything beside the copy and the download folder";
    EXPECT_EQ(AppsFolder(), std::vector<std::string>{fs::path(copy_).filename()});
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_EQ(tb::test::ReadWholeFile(copy_ + "/version.txt"), c.copyAfter);
    EXPECT_EQ(tb::test::ReadWholeFile(copy_ + "/docs/readme.txt"), std::string(c.copyAfter) + " docs");
    EXPECT_EQ(tb::test::ReadWholeFile(copy_ + "/Tallowbrook.ini"), "[Playback]\nVolume=40\n");
    // The copy starts (its program marks its start, then lives on; TearDown ends it).
    fs::remove(mark_);
    // cd "$(ls)" enters the only folder in apps, so the copy's name never appears in the command.
    // TALLOWBROOK_UPDATE_RESULT is set empty, which the :- default prints as "none", and the
    // trailing & lets std::system return while the program lives on.
    const std::string run = "cd '" + base_ + "/apps' && cd \"$(ls)\" && { TALLOWBROOK_UPDATE_RESULT= ./tallowbrook & }";
    EXPECT_EQ(std::system(run.c_str()), 0);
    ASSERT_TRUE(tb::test::WaitUntil([&] { return Marks().size() == 1; })) << "the copy did not start";
    EXPECT_EQ(Marks()[0].substr(Marks()[0].rfind(' ') + 1), c.copyAfter);

    // The next update starts from the copy as it was left.
    if (std::string(c.copyAfter) == "new") {
      tb::test::WriteWholeFile(copy_ + "/version.txt", "old");
      tb::test::WriteWholeFile(copy_ + "/docs/readme.txt", "old docs");
    }
  }
}

// Only the script's own kinds of leftovers count, and while a script waits for a live process
// nothing may be removed.
TEST_F(InstallScriptTest, LeftoversAreKeptWhileAScriptRunsAndOthersNamesAreNeverTouched) {
  const std::string temp = base_ + "/tmp";
  fs::create_directories(temp + "/tallowbrook-update-Zz9Yy8");
  fs::create_directories(temp + "/tallowbrook-update-notes");   // not six random characters
  fs::create_directories(copy_ + ".update-Qw3rty.previous");
  fs::create_directories(copy_ + ".updates");
  fs::create_directories(copy_ + " 2.update-Qw3rty");  // another copy's
  tb::test::WriteWholeFile(copy_ + ".update-Abcdef", "a file, not a folder");

  // A running script holds the copy's parent folder.
  OldProcess old(30);
  const pid_t script = Start(Plan(NewArchive(StandIn("new", 30)), old.pid()));
  // Waiting for this log line makes sure the script has started and is in its wait before clearing
  // is tried.
  ASSERT_TRUE(tb::test::WaitUntil([&] { return Log().find("waiting for process") != std::string::npos; }))
      << Log();
  EXPECT_EQ(tb::update::ClearUpdateLeftovers(copy_, temp), 0);
  EXPECT_TRUE(fs::exists(copy_ + ".update-Qw3rty.previous"));
  KillScriptGroup(script);
  // The two are the .previous folder and tallowbrook-update-Zz9Yy8; the names in the list below
  // must stay.
  EXPECT_EQ(tb::update::ClearUpdateLeftovers(copy_, temp), 2);
  EXPECT_FALSE(fs::exists(copy_ + ".update-Qw3rty.previous"));
  EXPECT_FALSE(fs::exists(temp + "/tallowbrook-update-Zz9Yy8"));
  for (const std::string& kept : {temp + "/tallowbrook-update-notes", copy_ + ".updates",
                                  copy_ + " 2.update-Qw3rty", copy_ + ".update-Abcdef"}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
}

// TakeUpdateResult returns the variable's value and unsets it, so the second call returns "" and
// the variable is gone.
TEST(UpdateResultTest, TheResultIsTakenOnce) {
  setenv(tb::update::kUpdateResultVariable, tb::update::kUpdateInstalled, 1);
  EXPECT_EQ(tb::update::TakeUpdateResult(), "installed");
  EXPECT_EQ(std::getenv(tb::update::kUpdateResultVariable), nullptr);
  EXPECT_EQ(tb::update::TakeUpdateResult(), "");
}

}  // namespace
