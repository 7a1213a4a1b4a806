#pragma once
// What the podcast document targets hold every reader to, besides the radio checks: a kept
// episode has a title and a web URL, a chapter starts at a finite, non-negative second.
#include <cmath>
#include <string>

#include "online/podcast_formats.h"
#include "radio_checks.h"

namespace tb::fuzz {

inline void CheckLongText(const std::string& text, size_t bound) {
  size_t characters = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) Fail("control byte in a text", text);
    if ((byte & 0xC0) != 0x80) ++characters;
  }
  if (characters > bound + 1) Fail("text past its bound", text);
}

}  // namespace tb::fuzz
