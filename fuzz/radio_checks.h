#pragma once
// What the radio answer targets hold every reader to: every URL a web URL, every station id a
// plain token, every name and label cleaned (no control character) and within its bound.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "online/directory_request.h"
#include "online/playlist_links.h"
#include "online/station_directory.h"
#include "platform/text/outside_text.h"

namespace tb::fuzz {

inline void Fail(const char* what, const std::string& value) {
  std::fprintf(stderr, "%s: \"%s\"\n", what, value.c_str());
  std::abort();
}

inline void CheckName(const std::string& name) {
  size_t characters = 0;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) Fail("control byte in a name", name);
    if ((byte & 0xC0) != 0x80) ++characters;
  }
  if (characters > tb::text::kMaxNameChars + 1) Fail("name past its bound", name);
}

inline void CheckUrl(const std::string& url, bool mayBeEmpty) {
  if (url.empty() ? !mayBeEmpty : !tb::online::IsWebUrl(url)) Fail("not a web URL", url);
}

inline void CheckStations(const std::vector<tb::online::StationResult>& stations) {
  for (const auto& s : stations) {
    CheckName(s.name);
    CheckName(s.detail);
    if (s.name.empty()) Fail("station without a name", s.url);
    if (s.source == tb::online::RadioSource::IHeartRadio) {
      if (!tb::online::IsStationId(s.stationId)) Fail("bad station id", s.stationId);
      CheckUrl(s.url, true);
    } else {
      CheckUrl(s.url, false);
    }
  }
}

inline void CheckChoices(const std::vector<tb::online::StreamChoice>& choices) {
  for (const auto& c : choices) {
    CheckUrl(c.url, false);
    CheckName(c.label);
    if (c.label.empty()) Fail("choice without a label", c.url);
  }
}

}  // namespace tb::fuzz

