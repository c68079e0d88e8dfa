#!/usr/bin/env python3
"""Lists circles in the include graph of one library folder.

A file pair (x.h with x.cpp) is one node: the pair's includes of other pairs
in the same folder are its edges. A library whose pairs use each other in a
circle cannot be read, built or tested one piece at a time, so CI fails on one.

Usage: include_cycles.py FOLDER [FOLDER ...]   (paths from the repository root)
Exit status 1 when a circle is found, with each circle on its own line.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def graph(root: pathlib.Path, folder: str) -> dict[str, set[str]]:
    edges: dict[str, set[str]] = {}
    for path in sorted((root / folder).glob("*")):
        if path.suffix not in (".h", ".cpp", ".c"):
            continue
        node = path.stem
        edges.setdefault(node, set())
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            target_path = pathlib.PurePosixPath(target)
            if str(target_path.parent) == folder and target_path.stem != node:
                edges[node].add(target_path.stem)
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
    return found


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    status = 0
    for folder in sys.argv[1:] or ["dictation"]:
        for component in circles(graph(root, folder.rstrip("/"))):
            print(f"{folder}: include circle among {', '.join(component)}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
