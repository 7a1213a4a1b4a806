#include "update/install.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/files/file_writer.h"
#include "platform/process/child_process.h"

namespace tb::update {
namespace {

// Far above what a release of the program holds; an archive past them is not one.
constexpr size_t kMaxEntries = 100000;
constexpr int64_t kMaxBytes = int64_t(4) << 30;

struct ArchiveFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

// The components of an entry name, without empty and "." ones; false for a name that would
// leave the folder it is unpacked into.
bool SplitEntryName(std::string_view name, std::vector<std::string_view>& parts) {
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
  bool atTop = false;       // "<program>", executable
  bool underRoot = false;   // "<top>/<program>", executable
};

// Single-quoted for the shell: nothing inside is interpreted, a quote ends and starts again.
std::string ShellQuoted(std::string_view value) {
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
// process that has ended but not been reaped yet (a zombie) counts as ended.
constexpr std::string_view kScriptBody = R"SH(
cd / || exit 1
NEW=
OLD=

say() { printf '%s: %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$*"; }

alive() {
  [ -r "/proc/$1/stat" ] || return 1
  state=$(sed 's/.*) //;s/ .*//' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# Starts the program of the folder $1, telling it how the update went ($2).
launch() {
  ( cd -- "$1" && TALLOWBROOK_UPDATE_RESULT=$2 exec "./$PROGRAM" ) </dev/null >/dev/null 2>&1 &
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

say "waiting for process $PID to end"
tenths=0
while alive "$PID"; do
  if [ "$tenths" -ge "$((WAIT_SECONDS * 10))" ]; then
    say "process $PID did not end; nothing was changed"
    finish 1
  fi
  sleep 0.1
  tenths=$((tenths + 1))
done

sum=$(sha256sum < "$ARCHIVE") || give_up "the archive cannot be read"
[ "${sum%% *}" = "$SHA256" ] || give_up "the archive is not the one that was checked"
NEW=$(mktemp -d -- "$COPY.update-XXXXXX") || { NEW=; give_up "no new folder beside the copy"; }
tar -x --no-same-owner -f "$ARCHIVE" -C "$NEW" || give_up "the archive could not be unpacked"
if [ -n "$ROOT" ]; then FRESH=$NEW/$ROOT; else FRESH=$NEW; fi
[ -f "$FRESH/$PROGRAM" ] && [ -x "$FRESH/$PROGRAM" ] || give_up "the archive holds no program"
[ -z "$(find "$NEW" -type l -print -quit)" ] || give_up "the archive unpacked a link"
chmod --reference="$COPY" -- "$FRESH" || give_up "the new folder's mode could not be set"

# What the user keeps in the copy and the release does not hold (settings, database) comes along.
for entry in "$COPY"/* "$COPY"/.[!.]* "$COPY"/..?*; do
  [ -e "$entry" ] || [ -L "$entry" ] || continue
  name=${entry##*/}
  if [ ! -e "$FRESH/$name" ] && [ ! -L "$FRESH/$name" ]; then
    cp -a -- "$entry" "$FRESH/$name" || give_up "$name could not be carried over"
  fi
done

OLD=$NEW.previous
mv -T -- "$COPY" "$OLD" || give_up "the copy could not be moved aside"
if ! mv -T -- "$FRESH" "$COPY"; then
  mv -T -- "$OLD" "$COPY"
  give_up "the new copy could not be moved in"
fi
rm -rf -- "$NEW"
NEW=
say "new copy in place; starting it"

launch "$COPY" installed
tenths=0
while alive "$CHILD" && [ "$tenths" -lt "$((START_SECONDS * 10))" ]; do
  sleep 0.1
  tenths=$((tenths + 1))
done
if ! alive "$CHILD"; then
  wait "$CHILD"
  status=$?
  if [ "$status" -ne 0 ]; then
    say "the new copy ended at once (status $status); the old copy comes back"
    if mv -T -- "$COPY" "$OLD.failed" && mv -T -- "$OLD" "$COPY"; then
      rm -rf -- "$OLD.failed"
      launch "$COPY" failed
    fi
    finish 1
  fi
fi
rm -rf -- "$OLD"
say "update installed"
finish 0
)SH";

}  // namespace

ArchiveListing CheckArchive(const std::string& archivePath, const std::string& programName) {
  ArchiveListing listing;
  std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
  if (!reader) {
    listing.problem = ArchiveProblem::Unreadable;
    return listing;
  }
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_xz(reader.get());
  archive_read_support_format_tar(reader.get());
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
    bytes += std::max<int64_t>(0, archive_entry_size(entry));
    if (++entries > kMaxEntries || bytes > kMaxBytes) {
      listing.problem = ArchiveProblem::TooLarge;
      return listing;
    }
    if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) {
      listing.problem = ArchiveProblem::Unreadable;
      return listing;
    }
    if (parts.empty()) continue;  // "./"
    if (top.empty()) top = std::string(parts[0]);
    if (parts[0] != top || (parts.size() == 1 && type != AE_IFDIR)) oneTopFolder = false;
    const bool executable = type == AE_IFREG && (archive_entry_perm(entry) & 0100) != 0;
    if (executable && parts.size() == 1 && parts[0] == programName) program.atTop = true;
    if (executable && parts.size() == 2 && parts[1] == programName) program.underRoot = true;
  }
  if (oneTopFolder && !top.empty() && program.underRoot) {
    listing.root = top;
  } else if (!program.atTop) {
    listing.problem = ArchiveProblem::NoProgram;
  }
  return listing;
}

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

std::string InstallScriptText(const InstallPlan& plan) {
  std::string text =
      "#!/bin/sh\n"
      "# Replaces the portable copy of Tallowbrook below with an update, once the running copy\n"
      "# has ended. Made for this one update; it removes itself.\n";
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
  };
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
  return files::SaveWholeFile(path, InstallScriptText(plan), 0700);
}

pid_t StartInstallScript(const std::string& scriptPath, const std::string& logPath) {
  return process::StartDetachedChild("/bin/sh", {scriptPath}, logPath);
}

std::string TakeUpdateResult() {
  const char* value = std::getenv(kUpdateResultVariable);
  std::string result = value ? value : "";
  unsetenv(kUpdateResultVariable);
  return result;
}

}  // namespace tb::update
