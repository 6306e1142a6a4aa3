#!/usr/bin/env python3
"""Fails when a lower layer includes a higher one.

The core's layers and the libraries over them may include only what lies
below them, and a program's parts only their own and the ones below (the
portable parts never the Windows seam); the build enforces the same through
include paths, and this check names the offending line in one pass over the
tree (run by CI).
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
    "tip": (ALL_CORE, {"ipc", "desktop", "tip"}),
}
# A program's own parts, lowest first, with the folder their headers are
# included from: a part includes only its own headers and those of the parts
# below it, so that the portable parts never reach the Windows seam. Test
# files belong to the part they test: those named *_win* to win, the others
# to the highest portable part.
PROGRAM_PARTS = {
    "tip": {"core": "core/include", "view": "view/include", "win": "win"},
}
PORTABLE = {"core", "view"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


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


def program_part(rel: pathlib.PurePosixPath):
    """The program and the part of it a file belongs to; None: no parts."""
    parts = rel.parts
    if parts[0] not in PROGRAM_PARTS or len(parts) < 3:
        return None
    own = PROGRAM_PARTS[parts[0]]
    if parts[1] in own:
        return parts[0], parts[1]
    if parts[1] == "tests":
        if "_win" in rel.name:
            return parts[0], "win"
        return parts[0], [p for p in own if p in PORTABLE][-1]
    return None


def part_violation(rel: pathlib.PurePosixPath, inc: str):
    """Why an include breaks the program's own layering; None when it does not."""
    where = program_part(rel)
    if where is None:
        return None
    program, part = where
    own = PROGRAM_PARTS[program]
    order = list(own)
    for other, folder in own.items():
        if (ROOT / program / folder / inc).is_file() and order.index(other) > order.index(part):
            return f"a part of {program} above {part}"
    if part in PORTABLE and inc.startswith("desktop/win/"):
        return "a Windows header in a portable part"
    return None


def sources():
    for folder, dirs, files in os.walk(ROOT):
        if pathlib.Path(folder) == ROOT:
            dirs[:] = [d for d in dirs if d not in ("build", ".git", ".cache")]
        for name in sorted(files):
            if name.endswith((".h", ".cpp", ".h.in")):
                yield pathlib.Path(folder) / name


def main() -> int:
    bad = []
    for path in sources():
        rel = pathlib.PurePosixPath(path.relative_to(ROOT).as_posix())
        text = path.read_text(encoding="utf-8", errors="replace")
        for m in INCLUDE.finditer(text):
            inc = m.group(1)
            line = text.count("\n", 0, m.start()) + 1
            if inc.startswith("../") or "/../" in inc:
                bad.append(f"{rel}:{line}: includes {inc} by a relative path")
                continue
            why = part_violation(rel, inc)
            if why:
                bad.append(f"{rel}:{line}: includes {inc}, {why}")
            rule = allowed(rel)
            if rule is None:
                continue
            core, libs = rule
            first = inc.split("/")[0]
            if first == "kovra" and "/" in inc[len("kovra/"):]:
                layer = inc.split("/")[1]
                if layer in CORE and layer not in core:
                    bad.append(f"{rel}:{line}: includes {inc}, a higher or unrelated layer")
            elif first in ("ipc", "desktop", "testing", "update", "tip") and "/" in inc and first not in libs:
                bad.append(f"{rel}:{line}: includes {inc}, which this library must not use")
    for b in bad:
        print(b)
    print(f"layers: {'ok' if not bad else str(len(bad)) + ' upward includes'}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
