#pragma once
// The update's installation into a portable copy. The verified archive's listing is checked
// first (CheckArchive): only plain files and folders, every one inside the archive. Then a
// generated shell script, started before the program ends, waits for the program's process to
// end, unpacks the archive into a new folder beside the copy, carries over the files the user
// made in the copy (settings, saved playlist, database, the yt-dlp put in lib) and nothing else,
// exchanges the two folders in one step and starts the new copy. The old copy stays aside until
// the new one has started, and comes back when it does not start. Whenever the update cannot be made, the old
// copy runs again unchanged, told so by kUpdateResultVariable. A kill at any moment leaves a whole
// copy in place; what it leaves beside it goes at the next start (ClearUpdateLeftovers).
// An installed copy is never replaced: its package manager updates it.
#include <sys/types.h>

#include <string>

namespace tb::update {

// The environment variable through which the script tells the program it starts how the update
// went: kUpdateInstalled in the new copy, kUpdateFailed in an old copy that runs again unchanged.
inline constexpr char kUpdateResultVariable[] = "TALLOWBROOK_UPDATE_RESULT";
inline constexpr char kUpdateInstalled[] = "installed";
inline constexpr char kUpdateFailed[] = "failed";

enum class ArchiveProblem {
  None,
  Unreadable,  // not a tar archive (gzip or xz compressed or not), or cut short
  Escapes,     // an absolute name or a ".." component
  Link,        // a symbolic or hard link
  Special,     // a device, a pipe or a socket
  NoProgram,   // no executable of the program's name at the copy's top
  TooLarge,    // more entries or bytes than any release holds
};

struct ArchiveListing {
  ArchiveProblem problem = ArchiveProblem::None;
  // The archive's folder that becomes the copy when every entry lies in one top folder
  // ("Tallowbrook-1.2"), "" when the archive's top is the copy.
  std::string root;
};

// Reads the whole archive (every entry's data, so a damaged one is found now) without writing.
ArchiveListing CheckArchive(const std::string& archivePath, const std::string& programName);

// The English key of the text shown for a refused archive.
const char* ArchiveProblemText(ArchiveProblem problem);

struct InstallPlan {
  std::string copyFolder;   // the portable copy, absolute, without a final '/'
  std::string programName;  // the executable's file name in it
  std::string archive;      // the verified archive
  std::string sha256;       // its digest, checked again before it is unpacked
  std::string root;         // CheckArchive's root
  std::string workFolder;   // the private folder holding the archive and the script; removed
  pid_t waitPid = 0;        // the process whose end the swap waits for
  int waitSeconds = 60;     // longer than any orderly shut-down; then the script gives up
  int startSeconds = 5;     // a new copy that fails within it gives the old one back
};

// The script's text. Every value is quoted for the shell, so no path changes what it does.
std::string InstallScriptText(const InstallPlan& plan);

// Writes the script to `path` (0700) through a temporary name and a rename.
bool WriteInstallScript(const std::string& path, const InstallPlan& plan);

// Starts the script with /bin/sh in a session of its own, so it outlives the program, its output
// appended to `logPath`; the script's pid, or -1.
pid_t StartInstallScript(const std::string& scriptPath, const std::string& logPath);

// At the start of a portable copy, unless an install script is running: removes what an
// interrupted update left, the folders "<copy>.update-XXXXXX..." beside the copy and this user's
// download folders "tallowbrook-update-XXXXXX" (archive, .part, script) in `tempFolder`. Returns
// how many it removed.
int ClearUpdateLeftovers(const std::string& copyFolder, const std::string& tempFolder);

// The name of the download folders in the temporary folder, before its six random characters.
inline constexpr char kDownloadFolderPrefix[] = "tallowbrook-update-";

// The value the script left for this process in kUpdateResultVariable, "" when none; the
// variable is removed, so no program this one starts inherits it.
std::string TakeUpdateResult();

}  // namespace tb::update
