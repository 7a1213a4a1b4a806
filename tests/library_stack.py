#!/usr/bin/env python3
"""The project's libraries form a stack that links one way.

Reads the links CMake declares for each library (library_links.txt, written at configure time:
name, archive, LINK_INTERFACE_MULTIPLICITY, the libraries it links and its source folder,
tab-separated) and fails
  - on a cycle among the declared links,
  - on a library that declares a link multiplicity (a cycle the linker is asked to walk),
  - on a library whose archive uses a symbol another library of ours defines without linking that
    library, directly or below: a lower layer that calls a higher one links only because every
    program that uses it happens to link the higher one too, and
  - on a source or header of a library that includes a header of another library it does not link,
    directly or below: a header-only piece leaves no symbol, so only its #include shows it.
A library's files are those of its source folder and the folders under it that hold no library of
their own; a header belongs to the library whose folder holds it most closely.

  library_stack.py LINKS_FILE      checks the build
  library_stack.py --self-test     checks the checker on a small stack made on the spot
"""
import os
import re
import subprocess
import sys
import tempfile


def read_links(path):
    libraries = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 5:
                continue
            name, archive, multiplicity, links, folder = fields[:5]
            libraries[name] = (archive, multiplicity, [l for l in links.split(";") if l], folder)
    return libraries


def project_graph(libraries):
    return {name: [l for l in links if l in libraries]
            for name, (_, _, links, _) in libraries.items()}


def find_cycle(graph):
    """A list of names that link round in a circle (first == last), or None."""
    state = {}  # name -> 1 while on the path, 2 when done
    path = []

    def visit(name):
        state[name] = 1
        path.append(name)
        for below in graph[name]:
            if state.get(below) == 1:
                return path[path.index(below):] + [below]
            if below not in state:
                found = visit(below)
                if found:
                    return found
        path.pop()
        state[name] = 2
        return None

    for name in sorted(graph):
        if name not in state:
            found = visit(name)
            if found:
                return found
    return None


def below(graph, name):
    seen, todo = set(), list(graph[name])
    while todo:
        lib = todo.pop()
        if lib not in seen:
            seen.add(lib)
            todo.extend(graph[lib])
    return seen


def archive_symbols(archive):
    """(symbols defined strongly, {symbol: object that uses it}) of a static library."""
    out = subprocess.run(["nm", "-P", "-A", "-g", archive], capture_output=True, text=True,
                         check=True).stdout
    defined, used = set(), {}
    for line in out.splitlines():
        where, _, rest = line.partition(": ")
        parts = rest.split()
        if len(parts) < 2:
            continue
        symbol, kind = parts[0], parts[1]
        if kind == "U":
            used.setdefault(symbol, where.rpartition("[")[2].rstrip("]"))
        elif kind in "TDBRC":  # weak definitions (inline functions, templates) live everywhere
            defined.add(symbol)
    return defined, used


def demangle(symbols):
    if not symbols:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(symbols), capture_output=True, text=True,
                         check=True).stdout.splitlines()
    return dict(zip(symbols, out))


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_ENDINGS = (".h", ".hpp", ".c", ".cc", ".cpp")


def folder_owner(folders, path):
    """The library whose folder holds `path` most closely, or None."""
    best = None
    for name, folder in folders.items():
        if (path == folder or path.startswith(folder + os.sep)) and (
                best is None or len(folder) > len(folders[best])):
            best = name
    return best


def library_files(folders, name):
    """The sources and headers of a library: its folder's, less those of libraries below it."""
    files = []
    for here, subfolders, names in os.walk(folders[name]):
        subfolders[:] = sorted(d for d in subfolders
                               if folder_owner(folders, os.path.join(here, d)) == name)
        files.extend(os.path.join(here, n) for n in sorted(names) if n.endswith(SOURCE_ENDINGS))
    return files


def upward_includes(libraries, graph, root):
    """(file, line, header, owner) for each include of a library the file's does not link."""
    folders = {name: os.path.normpath(folder) for name, (_, _, _, folder) in libraries.items()
               if folder}
    found = []
    for name in sorted(folders):
        allowed = below(graph, name) | {name}
        for path in library_files(folders, name):
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = os.path.normpath(os.path.join(root, match.group(1)))
                    owner = folder_owner(folders, header)
                    if owner and owner not in allowed:
                        found.append((os.path.relpath(path, root), number, match.group(1), owner))
    return found


def problems(libraries, root=None):
    found = []
    graph = project_graph(libraries)
    cycle = find_cycle(graph)
    if cycle:
        found.append("the libraries link in a cycle: " + " -> ".join(cycle))
    for name, (_, multiplicity, _, _) in sorted(libraries.items()):
        if multiplicity:
            found.append(f"{name} declares LINK_INTERFACE_MULTIPLICITY {multiplicity}")
    if root:
        for path, number, header, owner in upward_includes(libraries, graph, root):
            found.append(f"{path}:{number} includes {header} of {owner} without linking it")
    symbols = {name: archive_symbols(archive) for name, (archive, _, _, _) in libraries.items()}
    owner = {}
    for name, (defined, _) in symbols.items():
        for symbol in defined:
            owner.setdefault(symbol, name)
    upward = []  # (user, owner, object, symbol)
    for name, (defined, used) in sorted(symbols.items()):
        reachable = below(graph, name)
        for symbol, obj in sorted(used.items()):
            lib = owner.get(symbol)
            if lib and lib != name and symbol not in defined and lib not in reachable:
                upward.append((name, lib, obj, symbol))
    names = demangle([u[3] for u in upward])
    for user, lib, obj, symbol in upward:
        found.append(f"{user} uses {names.get(symbol, symbol)} of {lib} ({obj}) without linking it")
    return found


def write_tree(root, files):
    for path, text in files.items():
        path = os.path.join(root, path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def self_test():
    """A three-layer stack: clean, then with a declared cycle, then with a hidden upward call, then
    with upward includes that leave no symbol."""
    with tempfile.TemporaryDirectory() as folder:
        sources = {
            "base": "int base_value(void) { return 1; }\n",
            "middle": "int base_value(void);\nint middle_value(void) { return base_value(); }\n",
            "top": "int middle_value(void);\nint top_value(void) { return middle_value(); }\n",
            # The middle layer calling the top one, as playback once called the window's layer.
            "middle_up": "int top_value(void);\nint middle_calls_up(void) { return top_value(); }\n",
            "sub": "int sub_value(void) { return 4; }\n",
        }
        archives = {}
        for name, text in sources.items():
            c, o, a = (os.path.join(folder, name + ext) for ext in (".c", ".o", ".a"))
            with open(c, "w") as f:
                f.write(text)
            subprocess.run(["cc", "-c", c, "-o", o], check=True)
            subprocess.run(["ar", "rcs", a, o], check=True)
            archives[name] = a
        clean = {"base": (archives["base"], "", [], ""),
                 "middle": (archives["middle"], "", ["base"], ""),
                 "top": (archives["top"], "", ["middle", "Threads::Threads"], "")}
        # The same stack with its folders; "sub" sits in base's folder and above it, as the store
        # sits in library/ below the library's features.
        tree = os.path.join(folder, "tree")
        write_tree(tree, {
            "base/base.h": "int base_value(void);\n",
            "base/sub/sub.h": '#include "base/base.h"\n',
            "middle/middle.c": '#include "base/base.h"\n#include "middle/middle.h"\n',
            "middle/middle.h": "int middle_value(void);\n",
            "middle/inner/inner.c": '#include "base/base.h"\n',
            "top/top.c": '#include "middle/middle.h"\n#include "base/sub/sub.h"\n',
            "top/top_inline.h": "static inline int top_inline(void) { return 3; }\n",
        })
        in_tree = {"base": (archives["base"], "", [], os.path.join(tree, "base")),
                   "sub": (archives["sub"], "", ["base"], os.path.join(tree, "base", "sub")),
                   "middle": (archives["middle"], "", ["base"], os.path.join(tree, "middle")),
                   "top": (archives["top"], "", ["middle", "sub"], os.path.join(tree, "top"))}
        cases = [
            ("a stack that links one way", clean, None, {}, []),
            ("a declared cycle with its multiplicity",
             dict(clean, base=(archives["base"], "3", ["top"], "")), None, {},
             ["the libraries link in a cycle: base -> top -> middle -> base",
              "base declares LINK_INTERFACE_MULTIPLICITY 3"]),
            ("a lower layer calling a higher one it does not link",
             dict(clean, middle=(archives["middle_up"], "", ["base"], "")), None, {},
             ["middle uses top_value of top (middle_up.o) without linking it"]),
            ("a stack whose folders include one way", in_tree, tree, {}, []),
            ("a lower layer including a header-only piece of a higher one", in_tree, tree,
             {"middle/inner/up.h": '#include "top/top_inline.h"\n'},
             ["middle/inner/up.h:1 includes top/top_inline.h of top without linking it"]),
            ("a layer including a header of one that sits in a lower one's folder", in_tree, tree,
             {"middle/middle_sub.c": '\n  #  include "base/sub/sub.h"  // the store\n'},
             ["middle/middle_sub.c:2 includes base/sub/sub.h of sub without linking it"]),
        ]
        failures = 0
        for title, libraries, root, extra, expected in cases:
            write_tree(tree, extra)
            got = problems(libraries, root)
            for path in extra:
                os.remove(os.path.join(tree, path))
            if got != expected:
                failures += 1
                print(f"{title}: expected {expected}, got {got}")
        return failures == 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return 0 if self_test() else 1
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = problems(read_links(sys.argv[1]), root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
