/*
 * Starts a private Xvfb server and runs X tools against it. The constructor spawns Xvfb with a
 * pipe on descriptor 3 and reads the display number the server writes there into name_ as ":N".
 * pid_ is set as soon as the spawn succeeds, so the destructor terminates and reaps the server
 * even when no number arrived. Run puts "env DISPLAY=name_" in front of each command and hands it
 * to RunTool.
 */
#include "private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "test_support.h"

extern char** environ;

namespace tb::test {

PrivateDisplay::PrivateDisplay() {
  int ready[2];
  // Both ends are close-on-exec, so the child gets the write end only through the dup2 to
  // descriptor 3 below, and dup2 clears the flag on that copy.
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  // Xvfb writes the display number it chose to the descriptor once it accepts clients. It never
  // resets: a server resets when its last client leaves, and a client connecting meanwhile is
  // refused.
  const std::string fd = "3";
  std::vector<std::string> argv = {"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-noreset",
                                   "-screen", "0", "640x480x24"};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so that, once Xvfb exits or closes its copy, read on ready[0]
  // sees end of file instead of waiting out the poll timeout.
  close(ready[1]);
  if (rc != 0) {
    close(ready[0]);
    return;
  }
  pid_ = pid;
  std::string number;
  pollfd wait = {ready[0], POLLIN, 0};
  // Reads one byte at a time until a newline, end of file or a read error; poll allows up to 30 s
  // per byte, and a timeout ends the loop with whatever digits came, e.g. "7\n" gives ":7".
  while (poll(&wait, 1, 30000) > 0) {
    char c;
    if (read(ready[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(ready[0]);
  // With no digits name_ stays empty, which Name() reports as "could not start", while pid_ still
  // lets the destructor end the server.
  if (!number.empty()) name_ = ":" + number;
}

PrivateDisplay::~PrivateDisplay() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

int PrivateDisplay::Run(std::vector<std::string> argv, std::string* output) const {
  // env sets DISPLAY for the tool alone, leaving this process's DISPLAY untouched; env looks up
  // the tool in PATH and RunTool allows it 60 s.
  std::vector<std::string> command = {"env", "DISPLAY=" + name_};
  command.insert(command.end(), argv.begin(), argv.end());
  return RunTool(command, output, 60);
}

}  // namespace tb::test
