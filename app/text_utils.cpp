// Text and time helpers. The UTF-8 codec is written out here (rather than taken from the
// toolkit) so that the core, which runs without a display, converts exactly the same way.
#include "app/text_utils.h"

#include <wx/string.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <climits>
#include <cmath>
#include <cstdio>

#include "app/app_globals.h"
#include "app/translation.h"
#include "platform/text/utf8.h"

namespace {

constexpr char32_t kReplacement = tb::text::kReplacementChar;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence at `s[i]`, advancing `i`. Overlong forms, surrogates and values past
// U+10FFFF are invalid; an invalid lead byte or truncated sequence consumes one byte, so the text
// that follows is still read (the maximal-subpart rule). An invalid sequence gives U+FFFD with
// `valid` false.
char32_t DecodeOne(std::string_view s, size_t& i, bool& valid) {
  const unsigned char lead = static_cast<unsigned char>(s[i]);
  valid = false;
  if (lead < 0x80) {
    ++i;
    valid = true;
    return lead;
  }
  int length;
  char32_t cp;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  size_t j = i + 1;
  for (int k = 1; k < length; ++k, ++j) {
    if (j >= s.size() || !IsContinuation(static_cast<unsigned char>(s[j]))) {
      i = j;
      return kReplacement;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
  }
  i = j;
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  valid = true;
  return cp;
}

// Bytes of a file name that are not UTF-8 travel as U+DC80..U+DCFF, which no valid UTF-8 text can
// hold, so a name comes back byte for byte.
constexpr wchar_t kEscapedByteFirst = 0xDC80;
constexpr wchar_t kEscapedByteLast = 0xDCFF;

bool IsEscapedByte(wchar_t c) { return c >= kEscapedByteFirst && c <= kEscapedByteLast; }

std::string_view UpToNul(std::string_view s) { return s.substr(0, s.find('\0')); }
std::wstring_view UpToNul(std::wstring_view s) { return s.substr(0, s.find(L'\0')); }

}  // namespace

wxWindow* GetMessageBoxOwner() {
  wxWindow* active = wxGetActiveWindow();
  if (active) {
    wxWindow* top = wxGetTopLevelParent(active);
    if (top) return top;
  }
  return g_mainWindow;
}

std::wstring FormatTime(double seconds) {
  // NaN and negative values count as 0; huge values stop at INT_MAX instead of overflowing the
  // conversion, which would be undefined.
  int s = 0;
  if (seconds >= static_cast<double>(INT_MAX)) {
    s = INT_MAX;
  } else if (seconds > 0) {
    s = static_cast<int>(seconds);
  }
  wchar_t text[32];
  if (s < 3600) {
    std::swprintf(text, 32, L"%d:%02d", s / 60, s % 60);
  } else {
    std::swprintf(text, 32, L"%d:%02d:%02d", s / 3600, (s % 3600) / 60, s % 60);
  }
  return text;
}

std::wstring FileNameFromPath(std::wstring_view path) {
  const size_t cut = path.find_last_of(L"/\\");
  if (cut == std::wstring_view::npos) return std::wstring(path);
  return std::wstring(path.substr(cut + 1));
}

std::wstring Utf8ToWide(std::string_view utf8) {
  utf8 = UpToNul(utf8);
  std::wstring out;
  out.reserve(utf8.size());
  bool valid;
  for (size_t i = 0; i < utf8.size();) out += static_cast<wchar_t>(DecodeOne(utf8, i, valid));
  return out;
}

std::string WideToUtf8(std::wstring_view wide) {
  wide = UpToNul(wide);
  std::string out;
  out.reserve(wide.size());
  for (wchar_t c : wide) tb::text::AppendUtf8(out, static_cast<char32_t>(c));
  return out;
}

std::wstring PathToWide(std::string_view bytes) {
  bytes = UpToNul(bytes);
  std::wstring out;
  out.reserve(bytes.size());
  bool valid;
  for (size_t i = 0; i < bytes.size();) {
    const size_t start = i;
    const char32_t cp = DecodeOne(bytes, i, valid);
    if (valid) {
      out += static_cast<wchar_t>(cp);
      continue;
    }
    for (size_t k = start; k < i; ++k) {
      out += static_cast<wchar_t>(0xDC00 + static_cast<unsigned char>(bytes[k]));
    }
  }
  return out;
}

std::string WideToPath(std::wstring_view wide) {
  wide = UpToNul(wide);
  std::string out;
  out.reserve(wide.size());
  for (wchar_t c : wide) {
    if (IsEscapedByte(c)) {
      out += static_cast<char>(c - 0xDC00);
    } else {
      tb::text::AppendUtf8(out, static_cast<char32_t>(c));
    }
  }
  return out;
}

std::filesystem::path FsPath(std::wstring_view wide) { return std::filesystem::path(WideToPath(wide)); }

std::wstring WideFromFsPath(const std::filesystem::path& path) { return PathToWide(path.native()); }

std::wstring ShownText(std::wstring_view wide) {
  std::wstring out(wide);
  for (wchar_t& c : out) {
    if (IsEscapedByte(c)) c = static_cast<wchar_t>(kReplacement);
  }
  return out;
}

std::wstring MovedItemText(std::wstring_view name, const std::wstring* above) {
  return ShownText(name) + (above ? Tr(" moved below ") + ShownText(*above) : Tr(" moved to top"));
}

bool ValidRow(int row, size_t rowCount) { return row >= 0 && static_cast<size_t>(row) < rowCount; }

std::wstring PathFromWx(const wxString& name) {
  const wxCharBuffer bytes = name.mb_str(*wxConvFileName);
  return PathToWide(std::string_view(bytes.data() ? bytes.data() : "", bytes.length()));
}

wxString WxFromPath(std::wstring_view path) {
  const std::string bytes = WideToPath(path);
  return wxString(bytes.data(), *wxConvFileName, bytes.size());
}
