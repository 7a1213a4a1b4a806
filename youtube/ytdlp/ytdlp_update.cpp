#include "youtube/ytdlp/ytdlp_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/log.h"
#include "app/settings.h"
#include "app/text_utils.h"
#include "platform/digest/sha256.h"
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
constexpr int64_t kMaxAssetBytes = int64_t(256) << 20;
constexpr std::chrono::seconds kStartDelay{5};
// The release host sends its downloads on to a file host: three steps at most.
constexpr int kMaxRedirects = 3;

std::string StringField(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A tag fit to be stored and compared: printable, on one line, within the stored size.
bool IsPlainTag(const std::string& tag) {
  return !tag.empty() && tag.size() <= kMaxTagBytes && text::CleanOutsideText(tag) == tag;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool KeepGoing() { return !YtdlpWorkEnding(); }

// The asset into `partial`, checked against the release's digest and made executable: kInstalled
// when all of that succeeded (the caller then renames it into place).
YtdlpUpdateOutcome DownloadChecked(const YtdlpRelease& release, const std::string& partial) {
  http::RequestOptions options;
  options.totalTimeoutMs = 30000;
  options.maxBodyBytes = 1 << 20;
  options.maxRedirects = kMaxRedirects;
  const http::Response sums = http::Get(release.sumsUrl, options);
  if (!KeepGoing()) return YtdlpUpdateOutcome::kCancelled;
  if (!sums.Ok() || sums.status != 200) return YtdlpUpdateOutcome::kNoDigest;
  const std::string expected = digest::DigestFromSums(sums.body, kAssetName);
  if (expected.empty()) return YtdlpUpdateOutcome::kNoDigest;

  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
  if (fd < 0) return YtdlpUpdateOutcome::kDownloadFailed;
  digest::Sha256 sha;
  bool written = true;
  int64_t received = 0;
  http::StreamCallbacks callbacks;
  callbacks.onHead = [](const http::Response& head) { return head.status == 200; };
  callbacks.onBody = [&](std::string_view bytes) {
    received += static_cast<int64_t>(bytes.size());
    written = written && received <= kMaxAssetBytes && WriteAll(fd, bytes);
    sha.Add(bytes);
    return written;
  };
  callbacks.keepGoing = KeepGoing;
  http::RequestOptions streamOptions;
  streamOptions.maxRedirects = kMaxRedirects;
  const http::Response response = http::Stream(release.assetUrl, streamOptions, callbacks);
  written = fsync(fd) == 0 && written;
  written = close(fd) == 0 && written;
  const std::string digest = sha.Hex();
  if (!KeepGoing()) return YtdlpUpdateOutcome::kCancelled;
  if (!response.Ok() || response.stopped || response.status != 200 || !written || received == 0 ||
      (response.contentLength >= 0 && response.contentLength != received)) {
    return YtdlpUpdateOutcome::kDownloadFailed;
  }
  if (digest != expected) return YtdlpUpdateOutcome::kDigestMismatch;
  return chmod(partial.c_str(), 0755) == 0 ? YtdlpUpdateOutcome::kInstalled
                                             : YtdlpUpdateOutcome::kDownloadFailed;
}

}  // namespace

YtdlpRelease ReadYtdlpRelease(std::string_view answer) {
  YtdlpRelease release;
  const nlohmann::json root = nlohmann::json::parse(answer.begin(), answer.end(), nullptr, false);
  if (!root.is_object()) return release;
  const std::string tag = StringField(root, "tag_name");
  const auto assets = root.find("assets");
  if (!IsPlainTag(tag) || assets == root.end() || !assets->is_array()) return release;
  release.tag = tag;
  for (const nlohmann::json& asset : *assets) {
    if (!asset.is_object()) continue;
    const std::string name = StringField(asset, "name");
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
  const bool present = stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (present && IniReadString(iniPath, "YouTube", "YtdlpVersion", "", kMaxTagBytes + 1) == release.tag) {
    return YtdlpUpdateOutcome::kUpToDate;
  }

  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ignored);
  const std::string partial = target + ".new";
  YtdlpUpdateOutcome outcome = DownloadChecked(release, partial);
  if (outcome == YtdlpUpdateOutcome::kInstalled && std::rename(partial.c_str(), target.c_str()) != 0) {
    outcome = YtdlpUpdateOutcome::kDownloadFailed;
  }
  if (outcome != YtdlpUpdateOutcome::kInstalled) {
    unlink(partial.c_str());
    LogPrintf("YT", "yt-dlp %s not installed (outcome %d)", release.tag.c_str(), static_cast<int>(outcome));
    return outcome;
  }
  {
    std::lock_guard hold(g_ytdlpPathLock);
    g_ytdlpPath = PathToWide(target);
  }
  IniWriteString(iniPath, "YouTube", "YtdlpVersion", release.tag);
  LogPrintf("YT", "yt-dlp %s installed", release.tag.c_str());
  return outcome;
}

void StartYtdlpUpdateCheck() {
  if (YtdlpReleaseHost.empty()) return;
  StartYtdlpWorker([host = WideToUtf8(YtdlpReleaseHost), ini = WideToPath(g_iniPath)] {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < kStartDelay) {
      if (!KeepGoing()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    UpdateYtdlp(host, ini);
  });
}

}  // namespace tb::youtube
