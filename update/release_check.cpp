/*
 * Finds out whether a newer release exists by fetching a GitHub-style release list over https and
 * reading its first entry. The version comes from the notes or the tag, the commit from the notes,
 * and the asset is the first whose name suits this machine. The SHA-256 comes from the asset's
 * digest, and the SHA256SUMS address is kept as the other source. The release notes' markdown is
 * also flattened to plain text line by line. A process-wide atomic flag lets only one update flow
 * run at a time.
 */
#include "update/release_check.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/settings.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "platform/http/http_client.h"
#include "update/build_identity.h"

namespace tb::update {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Lower-case hex only, so "ABC1234" is not read as a commit or digest.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Returns "" both when the key is missing and when its value is not a string.
std::string StringField(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The version of a bold "**Version:** 1.2.3" line of the notes, "" when there is none.
std::string VersionFromNotes(std::string_view notes) {
  constexpr std::string_view kMark = "**Version:** ";
  const size_t at = notes.find(kMark);
  if (at == std::string_view::npos) return {};
  size_t end = at + kMark.size();
  // Example: "**Version:** 1.2.3 (beta)" gives "1.2.3". When anything other than a digit or '.'
  // follows the mark, the result is "", and the tag is used instead.
  while (end < notes.size() && (std::isdigit(static_cast<unsigned char>(notes[end])) || notes[end] == '.')) {
    ++end;
  }
  return std::string(notes.substr(at + kMark.size(), end - at - kMark.size()));
}

// The machine names an archive may carry, grouped by the architecture they mean.
const std::vector<std::vector<std::string_view>>& ArchitectureNames() {
  // Names within a group are alternatives for one architecture. IsPlatformArchive compares the
  // address of a group, so this vector must stay a single static instance.
  static const std::vector<std::vector<std::string_view>> names = {
      {"x86_64", "x86-64", "amd64", "x64"},
      {"aarch64", "arm64"},
      {"armhf", "armv7"},
      {"i386", "i686"},
  };
  return names;
}

// Returns either a group of ArchitectureNames() or the static empty `none`, both of which outlive
// the call.
const std::vector<std::string_view>& RunningArchitectureNames() {
  static const std::vector<std::string_view> none;
  struct utsname machine {};
  if (uname(&machine) != 0) return none;
  const std::string running = Lower(machine.machine);
  for (const auto& group : ArchitectureNames()) {
    // The lower-cased uname machine must equal a listed name exactly. For example, "x86_64"
    // selects the first group.
    if (std::find(group.begin(), group.end(), running) != group.end()) return group;
  }
  return none;
}

// A "sha256:<64 hex digits>" digest in lower case, "" for anything else.
std::string Sha256FromDigest(const std::string& digest) {
  const std::string text = Lower(digest);
  constexpr std::string_view kPrefix = "sha256:";
  // rfind at position 0 tests the prefix, and the prefix test ignores case, so "SHA256:ABCD..." is
  // accepted and returned in lower case.
  if (text.rfind(kPrefix, 0) != 0) return {};
  const std::string hex = text.substr(kPrefix.size());
  if (hex.size() != 64 || !std::all_of(hex.begin(), hex.end(), IsHexDigit)) return {};
  return hex;
}

// A SHA256SUMS asset is recorded wherever it stands in the list, but only the first matching
// archive is kept. Its digest may be "", and then the SHA256SUMS address is the other source.
void ChooseAsset(const nlohmann::json& assets, UpdateInfo& info) {
  if (!assets.is_array()) return;
  for (const nlohmann::json& asset : assets) {
    if (!asset.is_object()) continue;
    const std::string name = StringField(asset, "name");
    const std::string url = StringField(asset, "browser_download_url");
    if (name.empty() || url.empty()) continue;
    const std::string lower = Lower(name);
    if (lower == "sha256sums" || lower == "sha256sums.txt") {
      info.checksumsUrl = url;
    } else if (info.assetUrl.empty() && IsPlatformArchive(name)) {
      info.assetName = name;
      info.assetUrl = url;
      auto size = asset.find("size");
      // A size that is missing or not an integer leaves assetSize as it was.
      if (size != asset.end() && size->is_number_integer()) info.assetSize = size->get<int64_t>();
      info.sha256 = Sha256FromDigest(StringField(asset, "digest"));
    }
  }
}

// Shared by every thread. Only TryBeginUpdateFlow sets it, and only EndUpdateFlow clears it.
std::atomic<bool> g_flowRunning{false};

}  // namespace

BuildIdentity RunningBuild() { return {kBuildVersion, kBuildCommit}; }

http::RequestOptions UpdateRequestOptions() {
  http::RequestOptions options;
  options.httpsOnly = true;
  // The extra CA file is taken from the environment only when the variable is set.
  if (const char* ca = std::getenv(kExtraCaVariable)) options.caFile = ca;
  return options;
}

ReleaseSource ConfiguredSource() {
  return {WideToUtf8(ReleaseHost), WideToUtf8(ReleasePath)};
}

std::vector<uint64_t> ParseVersion(std::string_view text) {
  std::vector<uint64_t> parts;
  // Reads dotted numbers and stops at the first character that continues none. Examples:
  // "v1.2.3-rc1" gives {1,2,3}, "1..2" gives {1}, and "beta" gives {}.
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  size_t at = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
    uint64_t value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
      // Saturates at UINT64_MAX instead of wrapping, so a very long number still compares as
      // greater.
      value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
      ++at;
    }
    parts.push_back(value);
    if (at >= text.size() || text[at] != '.') break;
    ++at;
  }
  return parts;
}

bool IsVersionNewer(std::string_view a, std::string_view b) {
  std::vector<uint64_t> left = ParseVersion(a);
  std::vector<uint64_t> right = ParseVersion(b);
  const size_t length = std::max(left.size(), right.size());
  // Zero padding makes "1.2" equal to "1.2.0". The vector's lexicographic comparison then orders
  // them numerically, so 1.10 is newer than 1.9.
  left.resize(length, 0);
  right.resize(length, 0);
  return left > right;
}

std::string CommitFromNotes(std::string_view notes) {
  constexpr std::string_view kWord = "commit";
  // Example: "Built from commit 3f2a9c1d." gives "3f2a9c1d". "recommit abc1234" is skipped because
  // a word character precedes the match, and "commit 3f2a9c1" followed by "G" is skipped because a
  // word character follows the hex.
  for (size_t at = notes.find(kWord); at != std::string_view::npos; at = notes.find(kWord, at + 1)) {
    if (at > 0 && IsWordChar(notes[at - 1])) continue;
    size_t start = at + kWord.size();
    if (start >= notes.size() || notes[start] != ' ') continue;
    ++start;
    size_t end = start;
    while (end < notes.size() && IsHexDigit(notes[end])) ++end;
    // At least 7 hex digits are needed, so a hash always covers the 7 characters ReadRelease
    // compares.
    if (end - start < 7) continue;
    if (end < notes.size() && IsWordChar(notes[end])) continue;
    return std::string(notes.substr(start, end - start));
  }
  return {};
}

namespace {

std::string_view TrimmedStart(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// A line of only "-", "*" or "_" (three or more, spaces between allowed), or a code fence.
bool IsRuleOrFence(std::string_view line) {
  line = TrimmedStart(line);
  // A fence line is dropped, but the lines between fences are still processed like any other line.
  if (line.rfind("```", 0) == 0 || line.rfind("~~~", 0) == 0) return true;
  if (line.empty() || (line[0] != '-' && line[0] != '*' && line[0] != '_')) return false;
  size_t marks = 0;
  for (char c : line) {
    // Every mark must be the line's first mark, so "- - -" and "***" are rules while "-*-" and
    // "--" are not.
    if (c == line[0]) {
      ++marks;
    } else if (c != ' ' && c != '\r') {
      return false;
    }
  }
  return marks >= 3;
}

// The line without its leading block marks: "#" headings, "-", "*", "+" list items, ">" quotes.
std::string_view WithoutBlockMarks(std::string_view line) {
  for (;;) {
    line = TrimmedStart(line);
    // A run of '#' or '>' is removed whole. The loop then strips nested marks, so "> - item"
    // becomes "item".
    if (!line.empty() && (line[0] == '#' || line[0] == '>')) {
      const char mark = line[0];
      while (!line.empty() && line[0] == mark) line.remove_prefix(1);
    } else if (line.size() >= 2 && (line[0] == '-' || line[0] == '*' || line[0] == '+') &&
               line[1] == ' ') {
      line.remove_prefix(2);
    } else {
      return line;
    }
  }
}

// A character with a blank or the line's end on both sides ("3 * 4"): not a mark.
bool StandsAlone(std::string_view line, size_t at) {
  const bool blankBefore = at == 0 || line[at - 1] == ' ';
  const bool blankAfter = at + 1 >= line.size() || line[at + 1] == ' ';
  return blankBefore && blankAfter;
}

// The line with "**", "__", "*" and "`" marks taken out and "[text](address)" as "text (address)".
std::string WithoutInlineMarks(std::string_view line) {
  std::string out;
  for (size_t at = 0; at < line.size();) {
    // "__" is removed wherever it appears, while a single '_' is kept.
    if (line.compare(at, 2, "**") == 0 || line.compare(at, 2, "__") == 0) {
      at += 2;
    } else if (line[at] == '`' || (line[at] == '*' && !StandsAlone(line, at))) {
      ++at;
    } else if (line[at] == '[') {
      const size_t close = line.find("](", at);
      // Text with no following "](...)" keeps its '[' as plain text.
      const size_t end = close == std::string_view::npos ? close : line.find(')', close);
      if (end == std::string_view::npos) {
        out += line[at++];
        continue;
      }
      // The link text is cleared of marks recursively, and the address is copied as it is.
      out += WithoutInlineMarks(line.substr(at + 1, close - at - 1));
      out += " (";
      out += line.substr(close + 2, end - close - 2);
      out += ')';
      at = end + 1;
    } else {
      out += line[at++];
    }
  }
  return out;
}

}  // namespace

std::string PlainReleaseNotes(std::string_view markdown) {
  std::string plain;
  while (!markdown.empty()) {
    const size_t end = markdown.find('\n');
    std::string_view line = markdown.substr(0, end);
    // Lines are split on '\n' and a trailing '\r' is dropped, so CRLF notes give the same text.
    markdown = end == std::string_view::npos ? std::string_view() : markdown.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsRuleOrFence(line)) continue;
    plain += WithoutInlineMarks(WithoutBlockMarks(line));
    plain += '\n';
  }
  while (!plain.empty() && plain.back() == '\n') plain.pop_back();
  return plain;
}

bool IsPlatformArchive(std::string_view assetName) {
  const std::string name = Lower(assetName);
  // The name must contain "linux" and end in a tar suffix, case ignored.
  if (!Contains(name, "linux")) return false;
  if (!EndsWith(name, ".tar.gz") && !EndsWith(name, ".tgz") && !EndsWith(name, ".tar.xz")) return false;
  // A name that states an architecture must state this machine's.
  const auto& running = RunningArchitectureNames();
  bool statesOne = false;
  for (const auto& group : ArchitectureNames()) {
    for (std::string_view arch : group) {
      if (!Contains(name, arch)) continue;
      statesOne = true;
      // If uname failed, `running` is `none` and never equals a group, so only names that state no
      // architecture pass. Example: on x86_64, "app-linux-arm64.tar.gz" states arm64 and is
      // refused, while "app-linux.tar.gz" passes.
      if (&group == &running) return true;
    }
  }
  return !statesOne;
}

UpdateInfo ReadRelease(std::string_view answer, const BuildIdentity& running) {
  UpdateInfo info;
  // Parsing with exceptions off yields a discarded value for bad JSON, and that value fails the
  // is_array test.
  const nlohmann::json list = nlohmann::json::parse(answer.begin(), answer.end(), nullptr, false);
  if (!list.is_array() || list.empty() || !list.front().is_object()) {
    info.error = TrUtf8("No releases found.");
    info.reason = "the answer holds no release";
    return info;
  }
  const nlohmann::json& release = list.front();
  info.notes = StringField(release, "body");
  info.commit = CommitFromNotes(info.notes);
  info.version = VersionFromNotes(info.notes);
  if (info.version.empty()) info.version = StringField(release, "tag_name");
  // A leading 'v' is dropped only after the tag fallback, so "v1.4" and "**Version:** 1.4" both
  // read as "1.4".
  if (!info.version.empty() && (info.version[0] == 'v' || info.version[0] == 'V')) info.version.erase(0, 1);
  auto assets = release.find("assets");
  if (assets != release.end()) ChooseAsset(*assets, info);
  if (info.assetUrl.empty()) {
    info.error = TrUtf8("No Linux download available for this release.");
    info.reason = "release " + info.version + " has no archive for this system";
    return info;
  }
  // The first 7 characters are compared. Example: notes commit "abc1234def" against a running
  // "abc1234" counts as the same build.
  const size_t compared = std::min<size_t>(7, info.commit.size());
  const bool otherCommit = !info.commit.empty() &&
                           info.commit.compare(0, compared, running.commit, 0, compared) != 0;
  // The update is offered when its version is newer, or when it is not older and was built from
  // another commit. A release with no commit in its notes must therefore be newer.
  info.available = IsVersionNewer(info.version, running.version) ||
                   (!IsVersionNewer(running.version, info.version) && otherCommit);
  return info;
}

UpdateInfo CheckRelease(const ReleaseSource& source, const BuildIdentity& running,
                        const std::atomic<bool>* cancelled) {
  http::RequestOptions options = UpdateRequestOptions();
  options.connectTimeoutMs = 15000;
  options.stallTimeoutMs = 20000;
  options.totalTimeoutMs = 60000;
  // An 8 MiB limit on the answer. onBody refuses the chunk that would pass it, and a refused chunk
  // ends the stream as stopped.
  options.maxBodyBytes = int64_t(8) << 20;
  options.headers = {"Accept: application/vnd.github.v3+json"};
  http::StreamCallbacks callbacks;
  std::string body;
  callbacks.onBody = [&](std::string_view bytes) {
    if (body.size() + bytes.size() > static_cast<size_t>(options.maxBodyBytes)) return false;
    body.append(bytes);
    return true;
  };
  callbacks.keepGoing = [cancelled] { return !cancelled || !cancelled->load(); };
  const http::Response response = http::Stream(source.host + source.path, options, callbacks);
  std::string failure;
  if (!response.Ok()) {
    // 1 is libcurl's unsupported-protocol code, reported as the https-only refusal.
    failure = response.curlCode == 1 ? "only https addresses are fetched" : response.errorText;
  } else if (response.stopped) {
    // A stopped stream means the cancel flag ended it if that flag is set, and the size limit
    // otherwise.
    failure = cancelled && cancelled->load() ? "cancelled" : "the answer is too long";
  } else if (body.empty()) {
    failure = "the answer is empty";
  }
  if (!failure.empty()) {
    UpdateInfo info;
    info.error = TrUtf8("Failed to connect to GitHub. Please check your internet connection.");
    info.reason = failure + " (" + source.host + source.path + ")";
    return info;
  }
  UpdateInfo info = ReadRelease(body, running);
  if (!info.reason.empty()) {
    // Only a refused release carries a reason, and the status line and address are then added for
    // the log.
    info.reason += " (" + response.statusLine + ", " + source.host + source.path + ")";
  }
  return info;
}

bool TryBeginUpdateFlow() {
  bool expected = false;
  // Only the caller that finds the flag false gets true, until EndUpdateFlow clears it again.
  return g_flowRunning.compare_exchange_strong(expected, true);
}

bool UpdateFlowRunning() { return g_flowRunning.load(); }

void EndUpdateFlow() { g_flowRunning.store(false); }

}  // namespace tb::update
