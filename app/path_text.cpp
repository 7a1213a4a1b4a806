/*
 * Lower-cases wide text, takes a path's extension and tests for an http, https or ftp prefix
 * without regard to case; each helper works only on its arguments.
 */
#include "app/path_text.h"

#include <cwctype>

std::wstring LowerText(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

std::wstring LowerExtension(const std::wstring& path) {
  // The last dot wins, so "a.tar.GZ" gives ".gz", and a dot inside a folder name counts too.
  const size_t dot = path.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : LowerText(path.substr(dot));
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (static_cast<wchar_t>(std::towlower(static_cast<wint_t>(text[i]))) != prefix[i]) return false;
  }
  return true;
}

bool IsUrl(const std::wstring& text) {
  return StartsWithNoCase(text, L"http://") || StartsWithNoCase(text, L"https://") ||
         StartsWithNoCase(text, L"ftp://");
}
