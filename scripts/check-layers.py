#!/usr/bin/env python3
"""Fails when a lower layer includes a higher one.

The core's layers and the libraries over them may include only what lies
below them; the build enforces the same through include paths, and this
check names the offending line in one pass over the tree (run by CI).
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
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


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
            elif inc.startswith("desktop/win/") and rel.parts[0] == "desktop" and not windows_side(rel):
                bad.append(f"{rel}:{line}: includes {inc}: desktop's portable part has no Windows side")
    for b in bad:
        print(b)
    print(f"layers: {'ok' if not bad else str(len(bad)) + ' upward includes'}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
