#!/usr/bin/python3
"""Turns resources/strings.tsv into the C++ source of StringTableRows().

Each line of the data file is a comment (starting with '#'), a blank line, or four fields
separated by one tab: group, key, English text, French text. Inside a field, \\t stands for a
tab, \\n for a line feed and \\\\ for one backslash; any other backslash is refused, so a typing
slip cannot change a key silently. The output escapes every character, so the compiler's source
character set plays no part.
"""
import os
import sys

ESCAPES = {"t": "\t", "n": "\n", "\\": "\\"}


def unescape(field, where):
    out, i = [], 0
    while i < len(field):
        c = field[i]
        if c == "\\":
            nxt = field[i + 1] if i + 1 < len(field) else ""
            if nxt not in ESCAPES:
                sys.exit(f"{where}: unknown escape '\\{nxt}'")
            out.append(ESCAPES[nxt])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def narrow_literal(text):
    # Octal escapes take at most three digits, so no following character can join them.
    return '"' + "".join(c if c.isascii() and c.isprintable() and c not in '"\\?'
                         else "".join(f"\\{b:03o}" for b in c.encode("utf-8"))
                         for c in text) + '"'


def wide_literal(text):
    parts = []
    for c in text:
        if c.isascii() and c.isprintable() and c not in '"\\?':
            parts.append(c)
        elif ord(c) < 0xA0:
            parts.append(f"\\{ord(c):03o}")
        else:
            parts.append(f"\\U{ord(c):08X}")
    return 'L"' + "".join(parts) + '"'


def read_rows(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            where = f"{path}:{number}"
            if len(fields) != 4:
                sys.exit(f"{where}: {len(fields)} fields, expected 4")
            group, key, english, french = (unescape(x, where) for x in fields)
            if not group or not key or not english:
                sys.exit(f"{where}: group, key and English text must not be empty")
            rows.append((group, key, english, french))
    return rows


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_string_table.py strings.tsv string_table.cpp")
    rows = read_rows(sys.argv[1])
    out = ["// Generated from resources/strings.tsv by resources/make_string_table.py.",
           '#include "resources/string_table.h"', "", "namespace {", "",
           "const StringTableRow kRows[] = {"]
    for group, key, english, french in rows:
        out.append(f"    {{{narrow_literal(group)}, {narrow_literal(key)},\n"
                   f"     {wide_literal(english)},\n     {wide_literal(french)}}},")
    out += ["};", "", "}  // namespace", "",
            "std::span<const StringTableRow> StringTableRows() { return kRows; }", ""]
    text = "\n".join(out)
    tmp = sys.argv[2] + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, sys.argv[2])


if __name__ == "__main__":
    main()
