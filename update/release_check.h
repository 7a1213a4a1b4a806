#pragma once
// The release check: asks the release host for the program's releases, takes the first one, reads
// its version, build commit and the download for this platform (a Linux archive with its SHA-256
// digest), and decides whether it is newer than the running build.
// CheckRelease blocks: call it on a worker thread, never on the UI thread. ReadRelease is pure.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http_client.h"

namespace tb::update {

struct BuildIdentity {
  std::string version;  // "1.0.0"
  std::string commit;   // short hexadecimal commit, or "unknown"
};
// The build that is running (from the generated build identity).
BuildIdentity RunningBuild();

struct UpdateInfo {
  bool available = false;  // a newer build exists
  std::string version;     // without a leading "v" or "V"
  std::string commit;      // read from the notes, "" when none
  std::string assetName;   // the archive for this platform, "" when none
  std::string assetUrl;
  int64_t assetSize = -1;  // as the release states it, -1 when not stated
  std::string sha256;      // lower-case hexadecimal digest of the archive, "" when not published
  std::string checksumsUrl;  // a SHA256SUMS asset of the release, "" when none
  std::string notes;       // the release notes, decoded
  std::string error;       // translated error text, "" on success
  std::string reason;      // why the check failed, for the log (English), "" on success
  bool silent = false;     // only a positive result is shown
};

// Every request of the update is made over https only, verified against the system's authorities
// and, when kExtraCaVariable names a PEM file, the authorities in it too (a test's own).
inline constexpr char kExtraCaVariable[] = "TALLOWBROOK_UPDATE_CA_FILE";
http::RequestOptions UpdateRequestOptions();

// Where the releases are asked for: `host` is a base URL ("https://api.github.com"), `path` the
// releases list below it ("/repos/owner/name/releases").
struct ReleaseSource {
  std::string host;
  std::string path;
};
// The source the settings name.
ReleaseSource ConfiguredSource();

// Fetches and reads the release list. `cancelled`, when given, ends the request within about
// 50 ms of being set (the result then carries the connection error).
UpdateInfo CheckRelease(const ReleaseSource& source, const BuildIdentity& running,
                        const std::atomic<bool>* cancelled = nullptr);

// Reads a release list answer (any bytes) against the running build.
UpdateInfo ReadRelease(std::string_view answer, const BuildIdentity& running);

// The commit named in release notes: the first "commit" word followed by a hexadecimal word of at
// least 7 characters; "" when none.
std::string CommitFromNotes(std::string_view notes);

// Release notes as plain lines: heading, list and quote marks taken off the lines, emphasis and
// code marks taken out of them, a link shown as its text and address, rules and code fences
// dropped.
std::string PlainReleaseNotes(std::string_view markdown);

// Version texts: "v1.2.3", "1.2.3-beta" -> 1, 2, 3; a component not starting with a digit ends the
// list; shorter lists are padded with zeros when compared.
std::vector<uint64_t> ParseVersion(std::string_view text);
bool IsVersionNewer(std::string_view a, std::string_view b);

// True when an asset of that name is this platform's archive (a Linux tar archive, for this
// machine's architecture when the name says one).
bool IsPlatformArchive(std::string_view assetName);

// One update flow (the question, download, installation) at a time: TryBeginUpdateFlow is false
// while another runs; EndUpdateFlow ends it. Release checks may run side by side. Any thread.
bool TryBeginUpdateFlow();
bool UpdateFlowRunning();
void EndUpdateFlow();

}  // namespace tb::update
