#!/usr/bin/python3
"""The manuals are HTML a screen reader can move through: the markup parses with every element
closed in order, the language is declared, there is one top heading and no heading skips a level,
every table has header cells, every image has a text, every link inside the page reaches an
anchor, and no place the build fills in was left empty.

usage: manual_html.py MANUAL.html LANGUAGE [MANUAL.html LANGUAGE ...]
"""
import html.parser
import sys

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr"}


class Checker(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.problems = []
        self.open = []
        self.language = None
        self.levels = []
        self.ids = set()
        self.links = []
        self.tables = []  # header cells seen in each open table

    def problem(self, text):
        line, _ = self.getpos()
        self.problems.append("line %d: %s" % (line, text))

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "html":
            self.language = attrs.get("lang")
        if "id" in attrs:
            if attrs["id"] in self.ids:
                self.problem("id %r used twice" % attrs["id"])
            self.ids.add(attrs["id"])
        if tag == "a" and attrs.get("href", "").startswith("#"):
            self.links.append((self.getpos()[0], attrs["href"][1:]))
        if tag == "img" and not attrs.get("alt"):
            self.problem("an image without a text")
        if len(tag) == 2 and tag[0] == "h" and tag[1] in "123456":
            level = int(tag[1])
            if not self.levels and level != 1:
                self.problem("the first heading is h%d" % level)
            elif self.levels and level > self.levels[-1] + 1:
                self.problem("h%d follows h%d" % (level, self.levels[-1]))
            if level == 1 and self.levels:
                self.problem("a second h1")
            self.levels.append(level)
        if tag == "table":
            self.tables.append(0)
        if tag == "th" and self.tables:
            self.tables[-1] += 1
        if tag not in VOID:
            self.open.append(tag)

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.open or self.open[-1] != tag:
            self.problem("</%s> closes %s" % (tag, self.open[-1] if self.open else "nothing"))
            if tag in self.open:
                while self.open.pop() != tag:
                    pass
            return
        self.open.pop()
        if tag == "table" and self.tables.pop() == 0:
            self.problem("a table without header cells")

    def handle_comment(self, data):
        self.problem("a place left unfilled: <!--%s-->" % data)

    def finish(self, language):
        self.close()
        if self.open:
            self.problem("left open: %s" % " ".join(self.open))
        if self.language != language:
            self.problem("lang is %r, not %r" % (self.language, language))
        if not self.levels:
            self.problem("no heading")
        for line, target in self.links:
            if target not in self.ids:
                self.problems.append("line %d: a link to #%s, which is nowhere" % (line, target))
        return self.problems


def problems_of(text, language):
    checker = Checker()
    checker.feed(text)
    return checker.finish(language)


# Each fault the check must see, in a page otherwise sound.
FAULTS = {
    "skipped level": "<h1>a</h1><h3>b</h3>",
    "unclosed": "<h1>a</h1><ul><li>x</ul>",
    "table without header": "<h1>a</h1><table><tr><td>x</td></tr></table>",
    "image without text": "<h1>a</h1><img src=x>",
    "broken link": "<h1>a</h1><a href=\"#nowhere\">x</a>",
    "unfilled place": "<h1>a</h1><!-- keys -->",
}


def self_test():
    sound = "<html lang=\"en\"><body><h1>a</h1><h2 id=\"k\">b</h2><a href=\"#k\">k</a>" \
            "<table><tr><th>h</th></tr></table></body></html>"
    assert problems_of(sound, "en") == [], problems_of(sound, "en")
    for name, body in FAULTS.items():
        page = "<html lang=\"en\"><body>%s</body></html>" % body
        assert problems_of(page, "en"), "the check missed: " + name


def main():
    self_test()
    args = sys.argv[1:]
    failed = False
    for path, language in zip(args[::2], args[1::2]):
        with open(path, encoding="utf-8") as f:
            problems = problems_of(f.read(), language)
        for problem in problems:
            print("%s: %s" % (path, problem))
        failed = failed or bool(problems)
        print("%s: %s" % (path, "problems found" if problems else "ok"))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
