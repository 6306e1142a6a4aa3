#!/usr/bin/env python3
"""Fails when a lower layer includes a higher one.

The core's layers and the libraries over them may include only what lies
below them; inside a program, the portable part (core/) and its drawing
(view/) never include the Windows seam (win/), and a program includes
another's headers only where it links it. The build enforces the same
through include paths; this check names the offending line in one pass over
the tree (run by CI).
"""
import os
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORE = {
    "base": set(),
    "lexicon": {"base"},
    "pinyin": {"base", "lexicon"},
    "records": {"base"},
    "engine": {"base", "lexicon", "pinyin", "records"},
    "input": {"base", "lexicon", "pinyin", "records", "engine"},
}
ALL_CORE = set(CORE)
# Folder → (core layers it may include, other libraries it may include).
LIBRARIES = {
    "desktop": ({"base"}, {"desktop"}),
    "ipc": (ALL_CORE, {"ipc"}),
    "settings": (ALL_CORE, {"ipc", "desktop", "update"}),
    "update": ({"base"}, {"update", "desktop"}),
    "shot": (set(), set()),  # the screenshot tool shares no code with the others
    # The desktop assistant links the engine server's core (whose state holds
    # the settings it follows), and through it what that links.
    "server": (ALL_CORE, {"ipc", "desktop", "update"}),
    "assistant": (ALL_CORE, {"ipc", "desktop", "update"}),
}
# Programs laid out as core/ (portable), view/ (portable drawing) and win/
# (the Windows seam): the parts of each program (and of others) whose headers
# a part may include. Tests and fuzz drivers may include every part of their
# program that their platform builds.
PARTS = {
    "server": {"core": {("server", "core")},
               "win": {("server", "core"), ("server", "win")}},
    "assistant": {"core": {("assistant", "core"), ("server", "core")},
                  "view": {("assistant", "core"), ("assistant", "view"), ("server", "core")},
                  "win": {("assistant", "core"), ("assistant", "view"), ("assistant", "win"),
                          ("server", "core")}},
}
# The one place the engine server reaches into the assistant: its program
# starts the assistant's threads.
EXCEPTIONS = {("server/win/main_win.cpp", "assistant_win.h")}
# Where a part's headers are found by their include names.
HEADER_ROOTS = {
    ("server", "core"): "server/core/include",
    ("server", "win"): "server/win",
    ("assistant", "core"): "assistant/core/include",
    ("assistant", "view"): "assistant/view/include",
    ("assistant", "win"): "assistant/win",
}
# The screenshot tool's own parts, lowest first, with the folder their
# headers are included from: a part includes only its own headers and those
# of the parts below it, so the portable parts never reach the Windows seam.
SHOT_PARTS = {"raster": "raster/include", "core": "core/include", "view": "view/include", "win": "win"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# The system's headers, which a portable part includes only in a seam file
# (name_win.cpp beside its name_posix.cpp).
WINDOWS_HEADER = re.compile(r'^\s*#\s*include\s+<(windows|winuser|ole2|objbase|uiautomation|shellapi)\.h>', re.M | re.I)


def windows_side(rel: pathlib.PurePosixPath) -> bool:
    """A file of a library's Windows side: under its win/ folder or named *_win."""
    return "win" in rel.parts[1:-1] or rel.stem.endswith("_win") or "_win_" in rel.stem


def allowed(rel: pathlib.PurePosixPath):
    """The core layers and libraries a file may include; None: no rule."""
    parts = rel.parts
    is_test = "tests" in parts or "fuzz" in parts
    extra = {"testing"} if is_test else set()
    if parts[0] == "kovra-core" and len(parts) > 1 and parts[1] in CORE:
        layer = parts[1]
        return CORE[layer] | {layer}, extra
    if parts[0] in LIBRARIES:
        core, libs = LIBRARIES[parts[0]]
        return core, libs | extra
    return None


def shot_upward(rel: pathlib.PurePosixPath, inc: str):
    """Whether a file of the screenshot tool includes a part above its own."""
    parts = rel.parts
    if parts[0] != "shot" or len(parts) < 2 or parts[1] not in SHOT_PARTS:
        return False
    order = list(SHOT_PARTS)
    for part, folder in SHOT_PARTS.items():
        if (ROOT / "shot" / folder / inc).is_file():
            return order.index(part) > order.index(parts[1])
    return False


def header_owners():
    """Include name → the (program, part) whose header it is."""
    owners = {}
    for part, root in HEADER_ROOTS.items():
        base = ROOT / root
        if not base.is_dir():
            continue
        for path in base.rglob("*.h"):
            owners[path.relative_to(base).as_posix()] = part
    return owners


def program_part(rel: pathlib.PurePosixPath):
    """The (program, part) of a file, "tests" for tests and fuzz drivers; None: no rule."""
    parts = rel.parts
    if parts[0] not in PARTS or len(parts) < 3:
        return None
    if parts[1] in ("tests", "fuzz"):
        return parts[0], "tests"
    if parts[1] in PARTS[parts[0]]:
        return parts[0], parts[1]
    return None


def part_allows(rel: pathlib.PurePosixPath, inc: str, owner) -> bool:
    program, part = program_part(rel)
    if (rel.as_posix(), inc) in EXCEPTIONS:
        return True
    if part == "tests":
        ok = set().union(*PARTS[program].values())
        if not rel.name.endswith(("_win.cpp", "_win_test.cpp")):
            # A test built natively sees no Windows seam.
            ok = {p for p in ok if p[1] != "win"}
        return owner in ok
    return owner in PARTS[program][part]


def sources():
    for folder, dirs, files in os.walk(ROOT):
        if pathlib.Path(folder) == ROOT:
            dirs[:] = [d for d in dirs if d not in ("build", ".git", ".cache")]
        for name in sorted(files):
            if name.endswith((".h", ".cpp", ".h.in")):
                yield pathlib.Path(folder) / name


def main() -> int:
    bad = []
    owners = header_owners()
    for path in sources():
        rel = pathlib.PurePosixPath(path.relative_to(ROOT).as_posix())
        text = path.read_text(encoding="utf-8", errors="replace")
        part = program_part(rel)
        if part and part[1] in ("core", "view") and not rel.stem.endswith("_win"):
            for m in WINDOWS_HEADER.finditer(text):
                line = text.count("\n", 0, m.start()) + 1
                bad.append(f"{rel}:{line}: includes a Windows header outside a seam file")
        for m in INCLUDE.finditer(text):
            inc = m.group(1)
            line = text.count("\n", 0, m.start()) + 1
            if inc.startswith("../") or "/../" in inc:
                bad.append(f"{rel}:{line}: includes {inc} by a relative path")
                continue
            if shot_upward(rel, inc):
                bad.append(f"{rel}:{line}: includes {inc}, a part of the screenshot tool above its own")
            rule = allowed(rel)
            if rule is None:
                continue
            core, libs = rule
            first = inc.split("/")[0]
            if first == "kovra" and "/" in inc[len("kovra/"):]:
                layer = inc.split("/")[1]
                if layer in CORE and layer not in core:
                    bad.append(f"{rel}:{line}: includes {inc}, a higher or unrelated layer")
            elif first in ("ipc", "desktop", "testing", "update") and "/" in inc and first not in libs:
                bad.append(f"{rel}:{line}: includes {inc}, which this library must not use")
            if inc.startswith("desktop/win/") and rel.parts[0] == "desktop" and not windows_side(rel):
                bad.append(f"{rel}:{line}: includes {inc}: desktop's portable part has no Windows side")
            part = program_part(rel)
            if part is None:
                continue
            if part[1] in ("core", "view") and ("win" in inc.split("/")[:-1] or inc.endswith("_win.h")):
                bad.append(f"{rel}:{line}: includes {inc}, a Windows seam, from a portable part")
            elif inc in owners and not part_allows(rel, inc, owners[inc]):
                bad.append(f"{rel}:{line}: includes {inc}, from a part this one must not use")
    for b in bad:
        print(b)
    print(f"layers: {'ok' if not bad else str(len(bad)) + ' upward includes'}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
