/*
 * Checks the release host's latest yt-dlp release and, when needed, installs its asset as the
 * program's own copy. ReadYtdlpRelease turns the JSON answer into a tag and two download URLs.
 * UpdateYtdlp fetches that answer, compares the tag with the stored version and hands the download
 * to DownloadChecked, which streams the asset into a part file while hashing it. Only a matching
 * digest and a successful chmod let UpdateYtdlp commit the part over the copy, publish the path
 * and store the tag. A KeepGoing check after each network step turns the end of yt-dlp work into
 * kCancelled.
 */
#include "youtube/ytdlp/ytdlp_update.h"

#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/log.h"
#include "app/settings.h"
#include "app/text_utils.h"
#include "platform/digest/sha256.h"
#include "platform/files/file_writer.h"
#include "platform/http/http_client.h"
#include "platform/ini/ini.h"
#include "platform/text/outside_text.h"
#include "youtube/ytdlp/ytdlp_locate.h"
#include "youtube/ytdlp/ytdlp_runner.h"

namespace tb::youtube {
namespace {

constexpr char kLatestPath[] = "/repos/yt-dlp/yt-dlp/releases/latest";
constexpr char kAssetName[] = "yt-dlp";
constexpr char kSumsName[] = "SHA2-256SUMS";
constexpr size_t kMaxTagBytes = 63;
// 256 MiB, the most the asset may be before the download is abandoned.
constexpr int64_t kMaxAssetBytes = int64_t(256) << 20;
constexpr std::chrono::seconds kStartDelay{5};
// The release host sends its downloads on to a file host: three steps at most.
constexpr int kMaxRedirects = 3;

// Returns "" when the key is absent or not a string, so callers treat both cases alike.
std::string StringField(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A tag fit to be stored and compared: printable, on one line, within the stored size.
bool IsPlainTag(const std::string& tag) {
  // A tag passes only if cleaning it changes nothing, so any character the cleaner would alter
  // rejects the whole tag.
  return !tag.empty() && tag.size() <= kMaxTagBytes && text::CleanOutsideText(tag) == tag;
}

bool KeepGoing() { return !YtdlpWorkEnding(); }

// The asset into `part` (for `target`), checked against the release's digest and made executable:
// kInstalled when all of that succeeded (the caller then commits it into place).
YtdlpUpdateOutcome DownloadChecked(const YtdlpRelease& release, const std::string& target,
                                   files::PartFile& part) {
  http::RequestOptions options;
  options.totalTimeoutMs = 30000;
  options.maxBodyBytes = 1 << 20;
  options.maxRedirects = kMaxRedirects;
  const http::Response sums = http::Get(release.sumsUrl, options);
  if (!KeepGoing()) return YtdlpUpdateOutcome::kCancelled;
  // A redirected or failed fetch of the sums file, not just a missing one, ends as kNoDigest.
  if (!sums.Ok() || sums.status != 200) return YtdlpUpdateOutcome::kNoDigest;
  const std::string expected = digest::DigestFromSums(sums.body, kAssetName);
  if (expected.empty()) return YtdlpUpdateOutcome::kNoDigest;

  // The part starts at 0700 and only becomes 0755 after the digest matches.
  if (!part.Open(target, 0700)) return YtdlpUpdateOutcome::kDownloadFailed;
  digest::Sha256 sha;
  int64_t received = 0;
  http::StreamCallbacks callbacks;
  callbacks.onHead = [](const http::Response& head) { return head.status == 200; };
  // Every chunk is hashed, even the one that crosses the cap. Returning false stops the stream, so
  // a 256 MiB + 1 byte download stops at that chunk.
  callbacks.onBody = [&](std::string_view bytes) {
    received += static_cast<int64_t>(bytes.size());
    sha.Add(bytes);
    return received <= kMaxAssetBytes && part.Write(bytes);
  };
  callbacks.keepGoing = KeepGoing;
  http::RequestOptions streamOptions;
  streamOptions.maxRedirects = kMaxRedirects;
  const http::Response response = http::Stream(release.assetUrl, streamOptions, callbacks);
  // The hash is taken before the checks; it only matters once they all pass.
  const std::string digest = sha.Hex();
  if (!KeepGoing()) return YtdlpUpdateOutcome::kCancelled;
  // A negative contentLength means the length was not declared. A declared one must match, so 1000
  // declared with 900 received fails.
  if (!response.Ok() || response.stopped || response.status != 200 ||
      part.Error() != files::WriteError::kNone || received == 0 || received > kMaxAssetBytes ||
      (response.contentLength >= 0 && response.contentLength != received)) {
    return YtdlpUpdateOutcome::kDownloadFailed;
  }
  if (digest != expected) return YtdlpUpdateOutcome::kDigestMismatch;
  // The mode is set on the open descriptor, so the file is executable before the commit renames
  // it.
  return fchmod(part.Descriptor(), 0755) == 0 ? YtdlpUpdateOutcome::kInstalled
                                              : YtdlpUpdateOutcome::kDownloadFailed;
}

}  // namespace

YtdlpRelease ReadYtdlpRelease(std::string_view answer) {
  YtdlpRelease release;
  // Parsing with exceptions off yields a non-object on bad input, so any bytes give an empty
  // release.
  const nlohmann::json root = nlohmann::json::parse(answer.begin(), answer.end(), nullptr, false);
  if (!root.is_object()) return release;
  const std::string tag = StringField(root, "tag_name");
  const auto assets = root.find("assets");
  // The tag is kept only when an assets array exists, so a release never has a tag without a place
  // to find its assets.
  if (!IsPlainTag(tag) || assets == root.end() || !assets->is_array()) return release;
  release.tag = tag;
  for (const nlohmann::json& asset : *assets) {
    if (!asset.is_object()) continue;
    const std::string name = StringField(asset, "name");
    // The first asset of each name wins; later duplicates are ignored.
    if (name == kAssetName && release.assetUrl.empty()) {
      release.assetUrl = StringField(asset, "browser_download_url");
    } else if (name == kSumsName && release.sumsUrl.empty()) {
      release.sumsUrl = StringField(asset, "browser_download_url");
    }
  }
  return release;
}

std::string YtdlpInstallPath() {
  const std::wstring data = GetXdgFolder(XdgFolder::kData);
  // An empty path here makes UpdateYtdlp report kNoRelease.
  return data.empty() ? std::string() : WideToPath(data) + "/Tallowbrook/" + kAssetName;
}

YtdlpUpdateOutcome UpdateYtdlp(const std::string& releaseHost, const std::string& iniPath) {
  const std::string target = YtdlpInstallPath();
  http::RequestOptions options;
  options.totalTimeoutMs = 30000;
  options.maxBodyBytes = 4 << 20;
  options.headers = {"Accept: application/vnd.github+json"};
  const http::Response answer = http::Get(releaseHost + kLatestPath, options);
  if (!KeepGoing()) return YtdlpUpdateOutcome::kCancelled;
  const YtdlpRelease release =
      answer.Ok() && answer.status == 200 ? ReadYtdlpRelease(answer.body) : YtdlpRelease();
  if (target.empty() || release.tag.empty() || release.assetUrl.empty()) {
    return YtdlpUpdateOutcome::kNoRelease;
  }
  if (release.sumsUrl.empty()) {
    LogPrintf("YT", "yt-dlp %s not installed: the release has no %s", release.tag.c_str(),
              kSumsName);
    return YtdlpUpdateOutcome::kNoDigest;
  }
  struct stat st {};
  // A directory or missing file at the target counts as absent, so a matching stored version still
  // reinstalls.
  const bool present = stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (present &&
      IniReadString(iniPath, "YouTube", "YtdlpVersion", "", kMaxTagBytes + 1) == release.tag) {
    return YtdlpUpdateOutcome::kUpToDate;
  }

  std::error_code ignored;
  // Errors are ignored here; a missing folder surfaces as part.Open failing, giving
  // kDownloadFailed.
  std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ignored);
  files::PartFile part;
  YtdlpUpdateOutcome outcome = DownloadChecked(release, target, part);
  // A failed commit is demoted, so the path and version below are only set once the file is in
  // place.
  if (outcome == YtdlpUpdateOutcome::kInstalled && !part.CommitAs(files::Commit::kReplace)) {
    outcome = YtdlpUpdateOutcome::kDownloadFailed;
  }
  if (outcome != YtdlpUpdateOutcome::kInstalled) {
    part.Drop();
    // The disk-full note comes from the part's own write error.
    const bool diskFull = part.Error() == files::WriteError::kDiskFull;
    LogPrintf("YT", "yt-dlp %s not installed (outcome %d%s)", release.tag.c_str(),
              static_cast<int>(outcome), diskFull ? ", the disk is full" : "");
    return outcome;
  }
  {
    // The path is only replaced under the lock that guards it.
    std::lock_guard hold(g_ytdlpPathLock);
    g_ytdlpPath = PathToWide(target);
  }
  // The version is written last, so it never names a tag whose file failed to install.
  IniWriteString(iniPath, "YouTube", "YtdlpVersion", release.tag);
  LogPrintf("YT", "yt-dlp %s installed", release.tag.c_str());
  return outcome;
}

void StartYtdlpUpdateCheck() {
  if (YtdlpReleaseHost.empty()) return;
  // Host and settings path are converted on the calling thread and captured by value for the
  // worker.
  StartYtdlpWorker([host = WideToUtf8(YtdlpReleaseHost), ini = WideToPath(g_iniPath)] {
    const auto start = std::chrono::steady_clock::now();
    // Sleeping in 50 ms steps lets the end of work cut the 5 s delay short.
    while (std::chrono::steady_clock::now() - start < kStartDelay) {
      if (!KeepGoing()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    UpdateYtdlp(host, ini);
  });
}

}  // namespace tb::youtube
