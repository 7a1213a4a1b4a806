#pragma once
// Small text helpers for paths and addresses of playlist items: lower-casing, the extension and
// a prefix compared without regard to case.
#include <string>

std::wstring LowerText(std::wstring text);

// From the last '.' to the end, lower-cased; empty when there is no dot.
std::wstring LowerExtension(const std::wstring& path);

// `prefix` is given in lower case.
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix);
