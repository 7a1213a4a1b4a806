/*
 * Checks an update archive's listing and builds, writes and starts the shell script that installs
 * it into a portable copy; it also clears what an interrupted update left and reads the result the
 * script passed on. CheckArchive reads every header with libarchive, and the root it returns goes
 * into an InstallPlan. InstallScriptText turns that plan into shell-quoted assignments followed by
 * kScriptBody, and WriteInstallScript and StartInstallScript put that text on disk and run it. The
 * script and ClearUpdateLeftovers take the same flock on the copy's parent folder, so leftovers
 * are removed only while no script runs.
 */
#include "update/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>  // RENAME_EXCHANGE
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/files/file_writer.h"
#include "platform/process/child_process.h"

namespace tb::update {
namespace {

namespace fs = std::filesystem;

// Far above what a release of the program holds; an archive past them is not one.
constexpr size_t kMaxEntries = 100000;
// 4 GiB, counted over the sizes the entry headers state.
constexpr int64_t kMaxBytes = int64_t(4) << 30;

// Deleter for std::unique_ptr, so the reader is freed on every early return of CheckArchive.
struct ArchiveFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

// The components of an entry name, without empty and "." ones; false for a name that would
// leave the folder it is unpacked into.
bool SplitEntryName(std::string_view name, std::vector<std::string_view>& parts) {
  // Parts are views into `name`, so they stay valid only while the caller's name does. Example:
  // "./Tallowbrook-1.2//bin/" gives {"Tallowbrook-1.2", "bin"}, and "./" gives no parts but is
  // accepted. An empty name, "/etc" and "a/../b" all return false.
  parts.clear();
  if (name.empty() || name[0] == '/') return false;
  while (!name.empty()) {
    const size_t slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
  }
  return true;
}

// What the listing found of the program, for both places it may be.
struct ProgramSeen {
  // Each flag is set only for a regular file whose owner execute bit is set.
  bool atTop = false;       // "<program>", executable
  bool underRoot = false;   // "<top>/<program>", executable
};

// Single-quoted for the shell: nothing inside is interpreted, a quote ends and starts again.
std::string ShellQuoted(std::string_view value) {
  // Example: it's becomes 'it'\''s'. The quote closes, an escaped quote follows, and a new quoted
  // run opens.
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// The script after its values. Linux-only: whether a process lives is read from /proc, where a
// process that has ended but not been reaped yet (a zombie) counts as ended; times are read from
// /proc/uptime, so a loaded machine or a changed clock does not stretch them. The swap is one
// renameat2 exchange of the two folders (through perl-base, which every Debian system has), so
// the copy's path always holds a whole copy. While it runs the script holds a lock on the copy's
// parent folder; a start of either copy clears what an update left beside it only without it.
constexpr std::string_view kScriptBody = R"SH(
cd / || exit 1
NEW=

say() { printf '%s: %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$*"; }

# Each step is named in the log; a test may stop the script at one (TALLOWBROOK_UPDATE_STOP_AT).
step() {
  say "step: $1"
  if [ "${TALLOWBROOK_UPDATE_STOP_AT:-}" = "$1" ]; then kill -STOP $$; fi
}

alive() {
  [ -r "/proc/$1/stat" ] || return 1
  state=$(sed 's/.*) //;s/ .*//' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

seconds_now() {
  read -r uptime rest < /proc/uptime
  echo "${uptime%%.*}"
}

# Exchanges the folders $1 and $2 in one step.
exchange() {
  perl -e "exit(syscall($RENAMEAT2, $AT_FDCWD, \$ARGV[0], $AT_FDCWD, \$ARGV[1], $RENAME_EXCHANGE) == 0 ? 0 : 1)" -- "$1" "$2"
}

# Starts the program of the folder $1, telling it how the update went ($2).
launch() {
  ( cd -- "$1" && TALLOWBROOK_UPDATE_RESULT=$2 exec "./$PROGRAM" ) 9<&- </dev/null >/dev/null 2>&1 &
  CHILD=$!
}

finish() {
  rm -rf -- "$WORK"
  exit "$1"
}

# The copy stays as it was and runs again, told that the update failed.
give_up() {
  say "update failed: $1; the copy is unchanged"
  if [ -n "$NEW" ]; then rm -rf -- "$NEW"; fi
  launch "$COPY" failed
  finish 1
}

PARENT=${COPY%/*}
[ -n "$PARENT" ] || PARENT=/
exec 9< "$PARENT" || { say "the copy's folder cannot be opened; nothing was changed"; finish 1; }
flock -w "$WAIT_SECONDS" 9 || { say "another update holds the copy's folder; nothing was changed"; finish 1; }

step wait
say "waiting for process $PID to end"
deadline=$(($(seconds_now) + WAIT_SECONDS))
while alive "$PID"; do
  if [ "$(seconds_now)" -ge "$deadline" ]; then
    say "process $PID did not end; nothing was changed"
    finish 1
  fi
  sleep 0.1
done

step verify
sum=$(sha256sum < "$ARCHIVE") || give_up "the archive cannot be read"
[ "${sum%% *}" = "$SHA256" ] || give_up "the archive is not the one that was checked"
step unpack
NEW=$(mktemp -d -- "$COPY.update-XXXXXX") || { NEW=; give_up "no new folder beside the copy"; }
tar -x --no-same-owner -f "$ARCHIVE" -C "$NEW" || give_up "the archive could not be unpacked"
if [ -n "$ROOT" ]; then FRESH=$NEW/$ROOT; else FRESH=$NEW; fi
[ -f "$FRESH/$PROGRAM" ] && [ -x "$FRESH/$PROGRAM" ] || give_up "the archive holds no program"
[ -z "$(find "$NEW" -type l -print -quit)" ] || give_up "the archive unpacked a link"
chmod --reference="$COPY" -- "$FRESH" || give_up "the new folder's mode could not be set"

# The new copy is the archive, and of the old one only what the user made in it comes along:
# the settings, the saved playlist, the database (with its journal and any damaged file kept
# aside), the podcast download journals and the yt-dlp put in lib.
step carry
for entry in "$COPY"/Tallowbrook.ini "$COPY"/Tallowbrook.playlist.ini "$COPY"/Tallowbrook.db \
    "$COPY"/Tallowbrook.db-wal "$COPY"/Tallowbrook.db-shm "$COPY"/Tallowbrook.db.damaged-* \
    "$COPY"/episode-downloads.*.journal "$COPY"/lib/yt-dlp; do
  [ -f "$entry" ] && [ ! -L "$entry" ] || continue
  name=${entry#"$COPY"/}
  case $name in */*) mkdir -p -- "$FRESH/${name%/*}" || give_up "${name%/*} could not be made" ;; esac
  rm -rf -- "$FRESH/$name"
  cp -p -- "$entry" "$FRESH/$name" || give_up "$name could not be carried over"
done

step swap
exchange "$FRESH" "$COPY" || give_up "the new copy could not be swapped in"
# From here the old copy is at $FRESH.
step swapped
say "new copy in place; starting it"

launch "$COPY" installed
step start
deadline=$(($(seconds_now) + START_SECONDS))
while alive "$CHILD" && [ "$(seconds_now)" -lt "$deadline" ]; do
  sleep 0.1
done
if ! alive "$CHILD"; then
  wait "$CHILD"
  status=$?
  if [ "$status" -ne 0 ]; then
    say "the new copy ended at once (status $status); the old copy comes back"
    step restore
    if exchange "$FRESH" "$COPY"; then launch "$COPY" failed; fi
    rm -rf -- "$NEW"
    finish 1
  fi
fi
step clear
rm -rf -- "$NEW"
say "update installed"
finish 0
)SH";

}  // namespace

// Returns at the first refused entry, so `problem` names only that entry's fault. Otherwise `root`
// is set, or NoProgram is reported.
ArchiveListing CheckArchive(const std::string& archivePath, const std::string& programName) {
  ArchiveListing listing;
  std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
  if (!reader) {
    listing.problem = ArchiveProblem::Unreadable;
    return listing;
  }
  // Only tar is accepted, plain or compressed with gzip or xz, so any other format fails at open
  // or at the first header as Unreadable.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_xz(reader.get());
  archive_read_support_format_tar(reader.get());
  // 65536 is the block size, in bytes, that libarchive reads the file in.
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), 65536) != ARCHIVE_OK) {
    listing.problem = ArchiveProblem::Unreadable;
    return listing;
  }
  std::vector<std::string_view> parts;
  std::string top;
  bool oneTopFolder = true;
  ProgramSeen program;
  size_t entries = 0;
  int64_t bytes = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int read = archive_read_next_header(reader.get(), &entry);
    if (read == ARCHIVE_EOF) break;
    // ARCHIVE_WARN is still read on; any other status is fatal.
    if (read != ARCHIVE_OK && read != ARCHIVE_WARN) {
      listing.problem = ArchiveProblem::Unreadable;
      return listing;
    }
    const char* name = archive_entry_pathname(entry);
    const mode_t type = archive_entry_filetype(entry);
    if (name == nullptr) {
      listing.problem = ArchiveProblem::Unreadable;
      return listing;
    }
    // The name is checked before the type, so a link named "../x" is reported as Escapes rather
    // than Link.
    if (!SplitEntryName(name, parts)) {
      listing.problem = ArchiveProblem::Escapes;
      return listing;
    }
    if (archive_entry_hardlink(entry) != nullptr || type == AE_IFLNK) {
      listing.problem = ArchiveProblem::Link;
      return listing;
    }
    if (type != AE_IFREG && type != AE_IFDIR) {
      listing.problem = ArchiveProblem::Special;
      return listing;
    }
    // A header with no known size (negative) adds nothing to the total.
    bytes += std::max<int64_t>(0, archive_entry_size(entry));
    // The count goes up before the test, so the 100001st entry is the one refused.
    if (++entries > kMaxEntries || bytes > kMaxBytes) {
      listing.problem = ArchiveProblem::TooLarge;
      return listing;
    }
    // Reads past the entry's data, so a body cut short fails here, before the next header.
    if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) {
      listing.problem = ArchiveProblem::Unreadable;
      return listing;
    }
    // An entry whose name has no parts, such as "./", is still checked and counted, but it decides
    // neither the top folder nor the program.
    if (parts.empty()) continue;  // "./"
    if (top.empty()) top = std::string(parts[0]);
    // A single-part name that is not a folder means a loose file at the top, so the archive no
    // longer lies inside one folder.
    if (parts[0] != top || (parts.size() == 1 && type != AE_IFDIR)) oneTopFolder = false;
    // 0100 is the owner's execute bit.
    const bool executable = type == AE_IFREG && (archive_entry_perm(entry) & 0100) != 0;
    if (executable && parts.size() == 1 && parts[0] == programName) program.atTop = true;
    if (executable && parts.size() == 2 && parts[1] == programName) program.underRoot = true;
  }
  // When oneTopFolder holds, every entry's first part equals `top`, so underRoot means
  // "<top>/<program>". Example: "Tallowbrook-1.2/" and "Tallowbrook-1.2/tallowbrook" give root
  // "Tallowbrook-1.2". By contrast, "tallowbrook" beside "lib/" at the top gives root "" through
  // atTop.
  if (oneTopFolder && !top.empty() && program.underRoot) {
    listing.root = top;
  } else if (!program.atTop) {
    listing.problem = ArchiveProblem::NoProgram;
  }
  return listing;
}

// The three kinds of outside-writing entry share one text, and Unreadable and TooLarge fall
// through to the text after the switch.
const char* ArchiveProblemText(ArchiveProblem problem) {
  switch (problem) {
    case ArchiveProblem::None: return "";
    case ArchiveProblem::Escapes:
    case ArchiveProblem::Link:
    case ArchiveProblem::Special:
      return "The update archive holds entries that could write outside its folder. Nothing was "
             "changed.";
    case ArchiveProblem::NoProgram:
      return "The update archive does not hold the program. Nothing was changed.";
    case ArchiveProblem::Unreadable:
    case ArchiveProblem::TooLarge:
      break;
  }
  return "The update archive cannot be read. Nothing was changed.";
}

// The assignments come before kScriptBody because the body reads PID, COPY, ARCHIVE and the rest
// at its top level, and WORK only when it finishes.
std::string InstallScriptText(const InstallPlan& plan) {
  std::string text =
      "#!/bin/sh\n"
      "# Replaces the portable copy of Tallowbrook below with an update, once the running copy\n"
      "# has ended. Made for this one update; it removes itself.\n";
  // The renameat2 syscall number, AT_FDCWD and RENAME_EXCHANGE are passed as this build's values,
  // because the script's perl line calls the syscall by number.
  const std::pair<const char*, std::string> values[] = {
      {"PID", std::to_string(plan.waitPid)},
      {"COPY", plan.copyFolder},
      {"PROGRAM", plan.programName},
      {"ARCHIVE", plan.archive},
      {"SHA256", plan.sha256},
      {"ROOT", plan.root},
      {"WORK", plan.workFolder},
      {"WAIT_SECONDS", std::to_string(plan.waitSeconds)},
      {"START_SECONDS", std::to_string(plan.startSeconds)},
      {"RENAMEAT2", std::to_string(SYS_renameat2)},
      {"AT_FDCWD", std::to_string(AT_FDCWD)},
      {"RENAME_EXCHANGE", std::to_string(RENAME_EXCHANGE)},
  };
  // Each value becomes one line NAME='value', quoted so that a path holding spaces or quotes stays
  // a single word.
  for (const auto& [name, value] : values) {
    text += name;
    text += '=';
    text += ShellQuoted(value);
    text += '\n';
  }
  text += kScriptBody;
  return text;
}

bool WriteInstallScript(const std::string& path, const InstallPlan& plan) {
  // Mode 0700 lets only the owner read and run the script.
  return files::SaveWholeFile(path, InstallScriptText(plan), 0700);
}

pid_t StartInstallScript(const std::string& scriptPath, const std::string& logPath) {
  // The script runs through /bin/sh with its path as the only argument, so it needs no execute bit
  // of its own.
  return process::StartDetachedChild("/bin/sh", {scriptPath}, logPath);
}

namespace {

// "<prefix>XXXXXX", optionally followed by ".anything": a folder mktemp made for an update.
bool IsUpdateFolderName(std::string_view name, std::string_view prefix) {
  // Example with prefix "Tallowbrook.update-": "Tallowbrook.update-a1B2c3" and
  // "Tallowbrook.update-a1B2c3.old" match. "Tallowbrook.update-a1B2" is too short, and
  // "Tallowbrook.update-a1B2c3x" has no '.' after the six characters.
  if (name.size() < prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
  const std::string_view random = name.substr(prefix.size(), 6);
  const bool alphanumeric = std::all_of(random.begin(), random.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
  });
  return alphanumeric && (name.size() == prefix.size() + 6 || name[prefix.size() + 6] == '.');
}

// Removes the folders of `folder` whose names are update folders of `prefix`, when they are
// this user's own.
int RemoveUpdateFolders(const std::string& folder, std::string_view prefix) {
  // A folder that cannot be listed yields an end iterator through `error`, and the function
  // returns 0.
  int removed = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    struct stat info {};
    // lstat rather than stat, so a link to a folder fails S_ISDIR and is skipped instead of being
    // followed.
    if (!IsUpdateFolderName(name, prefix) || lstat(entry.path().c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
      continue;
    }
    std::error_code removeError;
    // remove_all returns -1 as uintmax_t on failure, and that folder is not counted.
    if (fs::remove_all(entry.path(), removeError) != static_cast<std::uintmax_t>(-1)) ++removed;
  }
  return removed;
}

}  // namespace

// Returns 0 without removing anything when the copy has no parent or no file name, when the parent
// cannot be opened, or when the lock is taken.
int ClearUpdateLeftovers(const std::string& copyFolder, const std::string& tempFolder) {
  const fs::path copy(copyFolder);
  const std::string parent = copy.parent_path().string();
  // A copyFolder ending in '/' has an empty filename() and is refused here.
  if (copy.filename().empty() || parent.empty()) return 0;
  // The install script holds this lock while it runs; its folders are its own then.
  const int lock = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0) return 0;
  int removed = 0;
  // LOCK_NB: while a script holds the lock, the call returns at once and both folders are left
  // alone.
  if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
    removed += RemoveUpdateFolders(parent, copy.filename().string() + ".update-");
    // The download folders are removed under the same lock as the folders beside the copy.
    if (!tempFolder.empty()) removed += RemoveUpdateFolders(tempFolder, kDownloadFolderPrefix);
  }
  // Closing the descriptor also releases the flock.
  close(lock);
  return removed;
}

// The value is copied before unsetenv, which may free the storage getenv pointed to.
std::string TakeUpdateResult() {
  const char* value = std::getenv(kUpdateResultVariable);
  std::string result = value ? value : "";
  unsetenv(kUpdateResultVariable);
  return result;
}

}  // namespace tb::update
