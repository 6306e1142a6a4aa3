#!/usr/bin/env python3
"""Typing checks on the built models through kovra-type, the line tool that
answers pipe requests from one input processor.

   smoke.py KOVRA_TYPE MODELS_DIR

Each case starts a fresh user folder (optionally with settings.json), types
its keys and checks what the processor answered. Prints one line per case and
a closing "N passed, N failed" line; exits 1 when a case failed.
"""
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

NOW = 1760000000.0


def hang_guard():
    """Seconds a wait may last before it counts as a hang: 60 times
    TARNIX_TEST_TIME_SCALE (default 1). No check here is on speed."""
    try:
        scale = float(os.environ.get("TARNIX_TEST_TIME_SCALE", "1"))
    except ValueError:
        scale = 1.0
    return 60.0 * (scale if scale > 0 else 1.0)


def key(ch, shift=False):
    named = {"SPACE": {"Char": " "}, "ENTER": "Enter", "ESC": "Escape", "BS": "Backspace"}
    k = named.get(ch, {"Char": ch})
    return {"Key": {"key": k, "mods": {"shift": shift, "ctrl": False, "alt": False, "meta": False}}}


def start(kovra_type, models, user, settings):
    if settings is not None:
        Path(user, "settings.json").write_text(json.dumps(settings), encoding="utf-8")
    env = {"KOVRA_CACHE_DIR": str(Path(user, "cache")), "PATH": "/usr/bin:/bin"}
    return subprocess.Popen([kovra_type, "--models", models, "--user", user], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)


def send(p, request):
    p.stdin.write((json.dumps(request, ensure_ascii=False, separators=(",", ":")) + "\n").encode())
    p.stdin.flush()


def finish(p):
    out, err = p.communicate(timeout=hang_guard())
    if p.returncode != 0:
        raise RuntimeError(f"kovra-type exited {p.returncode}: {err.decode(errors='replace')}")
    return [json.loads(l) for l in out.decode().splitlines() if l.strip()]


def run(kovra_type, models, requests, settings=None):
    with tempfile.TemporaryDirectory() as user:
        p = start(kovra_type, models, user, settings)
        for r in requests:
            send(p, r)
        return finish(p)


def run_until(kovra_type, models, first, attempt, done, settings=None):
    """Sends `first`, then the requests `attempt(i)` gives for i = 0, 1, ...
    (one answer a request) until `done` holds for an attempt's answers, or
    the hang guard has passed: for what the processor does in the
    background. The answers of the last attempt."""
    with tempfile.TemporaryDirectory() as user:
        p = start(kovra_type, models, user, settings)
        answers = []
        try:
            for r in first:
                send(p, r)
                json.loads(p.stdout.readline())
            end = time.monotonic() + hang_guard()
            i = 0
            while True:
                answers = []
                for r in attempt(i):
                    send(p, r)
                    line = p.stdout.readline()
                    if not line:
                        raise RuntimeError("kovra-type ended: " + p.stderr.read().decode(errors="replace"))
                    answers.append(json.loads(line))
                if done(answers) or time.monotonic() > end:
                    break
                i += 1
                time.sleep(0.05)
        finally:
            finish(p)
        return answers


def type_keys(keys, t0=NOW):
    reqs, t = [], t0
    for k in keys:
        shift = isinstance(k, tuple)
        ch = k[0] if shift else k
        reqs.append({"Process": {"ev": key(ch, shift), "now": t}})
        t += 0.15
    return reqs


def actions(resp):
    return resp["Output"]["out"]["actions"]


def commits(responses):
    return "".join(a["Commit"] for r in responses if "Output" in r for a in actions(r)
                   if isinstance(a, dict) and "Commit" in a)


def last_panel(responses):
    panel = None
    for r in responses:
        if "Output" in r:
            for a in actions(r):
                if isinstance(a, dict) and "ShowPanel" in a:
                    panel = a["ShowPanel"]
    return panel


def first_items(panel, n=5):
    return [i["text"] for i in panel["items"][:n]] if panel else []


def main():
    kovra_type, models = sys.argv[1], sys.argv[2]
    pinyin = {"inputScheme": "pinyin"}
    cases = []

    def case(name):
        def wrap(f):
            cases.append((name, f))
            return f
        return wrap

    @case("wubi: w q v b gives 你好")
    def _():
        out = run(kovra_type, models, type_keys("wqvb") + type_keys([" "]))
        got = commits(out)
        return got.startswith("你好"), got

    @case("wubi: a one-letter code pages through common characters")
    def _():
        out = run(kovra_type, models, type_keys("a"))
        items = first_items(last_panel(out), 9)
        return len(items) >= 3 and items[0] == "工", " ".join(items)

    @case("wubi: z reverse look-up shows Wubi codes")
    def _():
        out = run(kovra_type, models, type_keys("zni"))
        p = last_panel(out)
        hints = [i.get("hint") for i in p["items"]] if p else []
        return any(h for h in hints), json.dumps(p["items"][:3] if p else None, ensure_ascii=False)

    @case("pinyin: nihao + Space commits 你好")
    def _():
        out = run(kovra_type, models, type_keys("nihao") + type_keys([" "]), pinyin)
        got = commits(out)
        return got == "你好", got

    @case("pinyin: zhongguo gives 中国 first")
    def _():
        out = run(kovra_type, models, type_keys("zhongguo"), pinyin)
        items = first_items(last_panel(out))
        return bool(items) and items[0] == "中国", " ".join(items)

    @case("english: th offers common words first")
    def _():
        # The English list loads in the background: t h is typed (and
        # cleared) again until it offers words.
        out = run_until(kovra_type, models, [{"ToggleMode": {"now": NOW}}],
                        lambda i: type_keys(["t", "h", "ESC"], t0=NOW + 1 + i),
                        lambda answers: bool(first_items(last_panel(answers[:2]))),
                        {"englishCompletionEnabled": True})
        items = first_items(last_panel(out[:2]), 5)
        return bool(items) and items[0] in ("the", "that", "this", "they", "there"), " ".join(items)

    @case("gloss: 学习 shows an English word, phonetic and level")
    def _():
        out = run(kovra_type, models, type_keys("ipnu"), {"showGloss": True, "glossMinLevel": 0, "glossShowPhonetic": True})
        p = last_panel(out)
        g = p and p.get("gloss")
        ok = bool(p and p["items"][0]["text"] == "学习" and g and g["english"] and g["phonetic"] and g["level"])
        return ok, json.dumps(g, ensure_ascii=False)

    @case("traditional: 头发 comes out as 頭髮")
    def _():
        out = run(kovra_type, models, type_keys("udnt") + type_keys([" "]), {"traditionalOutput": True})
        got = commits(out)
        return got == "頭髮", got

    passed = failed = 0
    for name, f in cases:
        try:
            ok, detail = f()
            ok = bool(ok)
        except Exception as e:  # a crash of the tool is a failed case
            ok, detail = False, f"error: {e}"
        print(f"{'ok  ' if ok else 'FAIL'} {name}: {detail}")
        passed += ok
        failed += not ok
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
