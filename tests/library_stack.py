#!/usr/bin/env python3
"""The project's libraries form a stack that links one way.

Reads the links CMake declares for each library (library_links.txt, written at configure time:
name, archive, LINK_INTERFACE_MULTIPLICITY and the libraries it links, tab-separated) and fails
  - on a cycle among the declared links,
  - on a library that declares a link multiplicity (a cycle the linker is asked to walk), and
  - on a library whose archive uses a symbol another library of ours defines without linking that
    library, directly or below: a lower layer that calls a higher one links only because every
    program that uses it happens to link the higher one too.

  library_stack.py LINKS_FILE      checks the build
  library_stack.py --self-test     checks the checker on a small stack made on the spot
"""
import os
import subprocess
import sys
import tempfile


def read_links(path):
    libraries = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 4:
                continue
            name, archive, multiplicity, links = fields[:4]
            libraries[name] = (archive, multiplicity, [l for l in links.split(";") if l])
    return libraries


def project_graph(libraries):
    return {name: [l for l in links if l in libraries] for name, (_, _, links) in libraries.items()}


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


def problems(libraries):
    found = []
    graph = project_graph(libraries)
    cycle = find_cycle(graph)
    if cycle:
        found.append("the libraries link in a cycle: " + " -> ".join(cycle))
    for name, (_, multiplicity, _) in sorted(libraries.items()):
        if multiplicity:
            found.append(f"{name} declares LINK_INTERFACE_MULTIPLICITY {multiplicity}")
    symbols = {name: archive_symbols(archive) for name, (archive, _, _) in libraries.items()}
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


def self_test():
    """A three-layer stack: clean, then with a declared cycle, then with a hidden upward call."""
    with tempfile.TemporaryDirectory() as folder:
        sources = {
            "base": "int base_value(void) { return 1; }\n",
            "middle": "int base_value(void);\nint middle_value(void) { return base_value(); }\n",
            "top": "int middle_value(void);\nint top_value(void) { return middle_value(); }\n",
            # The middle layer calling the top one, as playback once called the window's layer.
            "middle_up": "int top_value(void);\nint middle_calls_up(void) { return top_value(); }\n",
        }
        archives = {}
        for name, text in sources.items():
            c, o, a = (os.path.join(folder, name + ext) for ext in (".c", ".o", ".a"))
            with open(c, "w") as f:
                f.write(text)
            subprocess.run(["cc", "-c", c, "-o", o], check=True)
            subprocess.run(["ar", "rcs", a, o], check=True)
            archives[name] = a
        clean = {"base": (archives["base"], "", []),
                 "middle": (archives["middle"], "", ["base"]),
                 "top": (archives["top"], "", ["middle", "Threads::Threads"])}
        cases = [
            ("a stack that links one way", clean, []),
            ("a declared cycle with its multiplicity",
             dict(clean, base=(archives["base"], "3", ["top"])),
             ["the libraries link in a cycle: base -> top -> middle -> base",
              "base declares LINK_INTERFACE_MULTIPLICITY 3"]),
            ("a lower layer calling a higher one it does not link",
             dict(clean, middle=(archives["middle_up"], "", ["base"])),
             ["middle uses top_value of top (middle_up.o) without linking it"]),
        ]
        failures = 0
        for title, libraries, expected in cases:
            got = problems(libraries)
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
    found = problems(read_links(sys.argv[1]))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
