#!/usr/bin/env python3
"""Lists circles in the include graph of the program's libraries.

A file pair (x.h with x.cpp) is one node, named by its path from the
repository root without the suffix ("audio/formats/wav_reader"); the pair's
includes of other pairs are its edges. Includes are written from the
repository root, so an edge may cross folders, and so may a circle. Pairs
that use each other in a circle cannot be read, built or tested one piece at
a time, so CI fails on one.

Usage: include_cycles.py [FOLDER ...]   (paths from the repository root)
The folders are searched recursively and their files make one graph; with no
folder it is the whole tree (every source folder in LIBRARIES: the libraries,
the tests, the fuzz targets and the benchmarks).
Exit status 1 when a circle is found, with each circle on its own line.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = (".h", ".cpp", ".c")
LIBRARIES = ["foundation", "platform", "audio", "devices", "dictation", "net", "ui", "install", "app", "tests", "fuzz", "benchmarks"]


def graph(root: pathlib.Path, folders: list[str]) -> dict[str, set[str]]:
    files: list[pathlib.Path] = []
    for folder in folders:
        files += [p for p in (root / folder).rglob("*") if p.suffix in SOURCES and p.is_file()]
    nodes = {p.relative_to(root).with_suffix("").as_posix() for p in files}
    edges: dict[str, set[str]] = {node: set() for node in nodes}
    for path in sorted(set(files)):
        node = path.relative_to(root).with_suffix("").as_posix()
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            target_node = pathlib.PurePosixPath(target).with_suffix("").as_posix()
            if target_node in nodes and target_node != node:
                edges[node].add(target_node)
    return edges


def circles(edges: dict[str, set[str]]) -> list[list[str]]:
    """Strongly connected components of more than one node (Tarjan)."""
    index: dict[str, int] = {}
    low: dict[str, int] = {}
    stack: list[str] = []
    on_stack: set[str] = set()
    found: list[list[str]] = []
    counter = 0

    def visit(node: str) -> None:
        nonlocal counter
        index[node] = low[node] = counter
        counter += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in edges:
                continue
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return sorted(found)


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 10000))
    folders = [folder.rstrip("/") for folder in sys.argv[1:]] or LIBRARIES
    status = 0
    for component in circles(graph(root, folders)):
        print(f"include circle among {', '.join(component)}")
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
