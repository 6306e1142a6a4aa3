#!/usr/bin/env python3
"""Fails when a file includes what its library or part must not see.

Three rules, each naming the offending line in one pass over the tree (run by
CI); the build enforces the same through the include paths each library gets:
- the core's layers include only the layers below them, and each library over
  them only the layers and libraries it links;
- a program's parts (portable core/, its drawing view/, the Windows seam win/)
  include only their own headers and those of the parts below them;
- a portable file never reaches a Windows side: no win/ header of any library,
  no *_win.h, and no system header of Windows outside a seam file (a *_win
  source beside its *_posix twin).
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
# Folder → (core layers it may include, libraries whose headers it may
# include by their prefix). Tests, fuzz drivers and benches also see testing/.
LIBRARIES = {
    "desktop": ({"base"}, {"desktop"}),
    "ipc": (ALL_CORE, {"ipc"}),
    "update": ({"base"}, {"update", "desktop"}),
    "tip": (ALL_CORE, {"ipc", "desktop", "tip"}),
    "server": (ALL_CORE, {"ipc", "desktop", "update", "server"}),
    # The desktop assistant runs in the server's process and follows the
    # settings its state holds: it links the server's core.
    "assistant": (ALL_CORE, {"ipc", "desktop", "update", "server", "assistant"}),
    "settings": (ALL_CORE, {"ipc", "desktop", "update", "settings"}),
    "shot": (set(), {"shot"}),  # the screenshot tool shares no code with the others
}
PREFIXES = {"ipc", "desktop", "testing", "update", "tip", "server", "assistant", "settings", "shot"}
# Each program's parts, lowest first, with the folder its headers are
# included from.
PARTS = {
    "tip": {"core": "core/include", "view": "view/include", "win": "win"},
    "server": {"core": "core/include", "win": "win"},
    "assistant": {"core": "core/include", "view": "view/include", "win": "win"},
    "settings": {"core": "core/include", "view": "view/include", "win": "win"},
    "shot": {"raster": "raster/include", "core": "core/include", "view": "view/include", "win": "win"},
}
# Parts of another program a part may use: the assistant reads the server's
# state.
REACH = {("assistant", part): {("server", "core")} for part in PARTS["assistant"]}
# The one place the engine server reaches into the assistant: its program
# starts the assistant's threads.
EXCEPTIONS = {("server/win/main_win.cpp", "assistant_win.h")}
TEST_FOLDERS = ("tests", "fuzz", "bench")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
WINDOWS_HEADER = re.compile(
    r"^\s*#\s*include\s+<(windows|winuser|ole2|objbase|uiautomation|shellapi|commctrl|shlobj)\.h>", re.M | re.I)


WINDOWS_ONLY = re.compile(r"^\s*#\s*(ifdef\s+_WIN32|if\s+defined\(_WIN32\))", re.M)


def windows_side(rel: pathlib.PurePosixPath, text: str) -> bool:
    """A file built for Windows only: under a win/ folder, named *_win, or
    wholly inside #ifdef _WIN32 (its first conditional, before any include)."""
    if "win" in rel.parts[:-1] or rel.stem.endswith("_win") or "_win_" in rel.stem:
        return True
    first = WINDOWS_ONLY.search(text)
    return first is not None and INCLUDE.search(text, 0, first.start()) is None


def library_rule(rel: pathlib.PurePosixPath):
    """The core layers and library prefixes a file may include; None: no rule."""
    parts = rel.parts
    extra = {"testing"} if any(p in TEST_FOLDERS for p in parts) else set()
    if parts[0] == "kovra-core" and len(parts) > 1 and parts[1] in CORE:
        return CORE[parts[1]] | {parts[1]}, extra
    if parts[0] in LIBRARIES:
        core, libs = LIBRARIES[parts[0]]
        return core, libs | extra
    return None


def part_of(rel: pathlib.PurePosixPath, windows_only: bool = False):
    """The (program, part) a file belongs to; a test belongs to the part it
    is built with: win when built for Windows only, else the highest portable
    part."""
    parts = rel.parts
    if parts[0] not in PARTS or len(parts) < 3:
        return None
    own = PARTS[parts[0]]
    if parts[1] in own:
        return parts[0], parts[1]
    if parts[1] in TEST_FOLDERS:
        portable = [p for p in own if p != "win"]
        return parts[0], "win" if windows_only else portable[-1]
    return None


def owner(path: pathlib.Path, program: str, inc: str):
    """The (program, part) whose header an include names; None: not a part's."""
    beside = path.parent / inc
    if beside.is_file():
        rel = pathlib.PurePosixPath(beside.relative_to(ROOT).as_posix())
        return part_of(rel, "_win" in rel.name)
    for prog in [program] + [p for p in PARTS if p != program]:
        for part, folder in PARTS[prog].items():
            if (ROOT / prog / folder / inc).is_file():
                return prog, part
    return None


def part_allows(rel: pathlib.PurePosixPath, where, theirs) -> bool:
    program, part = where
    order = list(PARTS[program])
    if theirs[0] == program:
        return order.index(theirs[1]) <= order.index(part)
    return theirs in REACH.get(where, set())


def sources():
    for folder, dirs, files in os.walk(ROOT):
        if pathlib.Path(folder) == ROOT:
            dirs[:] = [d for d in dirs if d not in ("build", ".git", ".cache")]
        for name in sorted(files):
            if name.endswith((".h", ".cpp", ".h.in")):
                yield pathlib.Path(folder) / name


def check(path: pathlib.Path, rel: pathlib.PurePosixPath, text: str):
    where = part_of(rel, windows_side(rel, text))
    rule = library_rule(rel)
    # Tools have no portable part to guard.
    portable = rule is not None and not windows_side(rel, text) and (where is None or where[1] != "win")
    if portable and where is not None:
        for m in WINDOWS_HEADER.finditer(text):
            yield m, f"includes <{m.group(1)}.h> outside a seam file"
    for m in INCLUDE.finditer(text):
        inc = m.group(1)
        first = inc.split("/")[0]
        if inc.startswith("../") or "/../" in inc:
            yield m, f"includes {inc} by a relative path"
            continue
        if portable and ("win" in inc.split("/")[:-1] or inc.endswith("_win.h")):
            yield m, f"includes {inc}, a Windows side, from a portable file"
        if rule is not None:
            core, libs = rule
            if first == "kovra" and inc.count("/") >= 2:
                if inc.split("/")[1] in CORE and inc.split("/")[1] not in core:
                    yield m, f"includes {inc}, a higher or unrelated layer"
            elif first in PREFIXES and "/" in inc and first not in libs:
                yield m, f"includes {inc}, which this library does not link"
        if where is not None and (rel.as_posix(), inc) not in EXCEPTIONS:
            theirs = owner(path, where[0], inc)
            if theirs is not None and not part_allows(rel, where, theirs):
                yield m, f"includes {inc}, a header of {theirs[0]}'s {theirs[1]} part"


def main() -> int:
    bad = []
    for path in sources():
        rel = pathlib.PurePosixPath(path.relative_to(ROOT).as_posix())
        text = path.read_text(encoding="utf-8", errors="replace")
        for m, why in check(path, rel, text):
            bad.append(f"{rel}:{text.count(chr(10), 0, m.start()) + 1}: {why}")
    for b in bad:
        print(b)
    print(f"layers: {'ok' if not bad else str(len(bad)) + ' forbidden includes'}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
