#pragma once
// Small text helpers for paths and addresses of playlist items: lower-casing, the extension, a
// prefix compared without regard to case and whether an item is an address. Stateless; any thread.
#include <string>

std::wstring LowerText(std::wstring text);

// From the last '.' to the end, lower-cased; empty when there is no dot.
std::wstring LowerExtension(const std::wstring& path);

// `prefix` is given in lower case.
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix);

// "http://", "https://" or "ftp://" at the start, in any case.
bool IsUrl(const std::wstring& text);
