#pragma once
// The program's string table, compiled in from resources/strings.tsv: for each key its English
// and French display texts, in the order of the file. Read-only data; any thread.
#include <span>

struct StringTableRow {
  const char* group;       // where the key is used (kept for the table's own checks)
  const char* key;         // UTF-8, compared byte for byte
  const wchar_t* english;
  const wchar_t* french;   // empty while the row has no French text yet
};

std::span<const StringTableRow> StringTableRows();
