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


def key(ch, shift=False, ctrl=False):
    named = {"SPACE": {"Char": " "}, "ENTER": "Enter", "ESC": "Escape", "BS": "Backspace", "PGDN": "PageDown"}
    k = named.get(ch, {"Char": ch})
    return {"Key": {"key": k, "mods": {"shift": shift, "ctrl": ctrl, "alt": False, "meta": False}}}


def run(kovra_type, models, requests, settings=None, files=None, after=None, user=None, env=None, cwd=None):
    """files: name -> bytes put in the user folder first; after(folder) runs
    once the tool has ended (and saved), before the folder goes."""
    with tempfile.TemporaryDirectory() as scratch:
        user = user or scratch
        if settings is not None:
            Path(user, "settings.json").write_text(json.dumps(settings), encoding="utf-8")
        for name, data in (files or {}).items():
            Path(user, name).write_bytes(data)
        if env is None:
            env = {"KOVRA_CACHE_DIR": str(Path(user, "cache")), "PATH": "/usr/bin:/bin"}
        p = subprocess.Popen([str(Path(kovra_type).resolve()), "--models", str(Path(models).resolve()), "--user", user],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=cwd)
        for r in requests:
            if isinstance(r, float):  # a pause, for work the processor does in the background
                time.sleep(r)
                continue
            p.stdin.write((json.dumps(r, ensure_ascii=False, separators=(",", ":")) + "\n").encode())
            p.stdin.flush()
        out, err = p.communicate(timeout=hang_guard())
        if p.returncode != 0:
            raise RuntimeError(f"kovra-type exited {p.returncode}: {err.decode(errors='replace')}")
        if after:
            after(Path(user))
        return [json.loads(l) for l in out.decode().splitlines() if l.strip()]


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


def ctrl_key(ch, t):
    return {"Process": {"ev": key(ch, ctrl=True), "now": t}}


def add_word(text):
    return {"Library": {"op": "addWord", "text": text}}


USER_DICT_HEADER = "# Tarnix五笔 用户词库: kind\tcode\ttext\tcount\tlast_used\tsource"
# Three words of the user's own, as lines of user_dict.tsv.
OWN_WORDS = {"天地": "gdfb", "数据": "ovrn", "星系": "jtxi"}
OWN_LINES = [f"phrase\t{code}\t{word}\t2\t1759990000\tmanual" for word, code in OWN_WORDS.items()]


def words_after_adding(kovra_type, models, user_dict, new_word="郑雨桐"):
    """Adds a word to a folder holding user_dict.tsv; answers the words of the
    live file afterwards and whether a copy of the old one was kept."""
    seen = {}

    def look(folder):
        text = (folder / "user_dict.tsv").read_text(encoding="utf-8")
        seen["words"] = [l.split("\t")[2] for l in text.split("\n") if l.startswith("phrase\t")]
        seen["kept"] = (folder / "user_dict.tsv.bad").exists()

    run(kovra_type, models, [add_word(new_word)], files={"user_dict.tsv": user_dict}, after=look)
    return seen["words"], seen["kept"]


def replaced(data, old, new, count=-1):
    """`data` with `old` replaced by `new` (the first `count` times, or every
    time). A case that tampers with a model proves the tampering took place:
    a model that no longer holds `old` would otherwise pass on its unmodified
    behaviour, having checked nothing."""
    if old not in data:
        raise ValueError(f"the file holds no {old.decode(errors='replace')!r} to replace")
    out = data.replace(old, new, count)
    if out == data:
        raise ValueError(f"replacing {old.decode(errors='replace')!r} changed nothing")
    return out


def with_row(data, row):
    """A code table's text with `row` appended as a line of its own, its word
    not in the table before (else the table as shipped could pass)."""
    word = row.split(b"\t")[1]
    if b"\t" + word + b"\t" in data:
        raise ValueError(f"the table already holds {word.decode()}")
    if data and not data.endswith(b"\n"):
        raise ValueError("the table's last line has no line end: the row would join it")
    return data + row


def models_with(models, root, changes):
    """A models folder in `root` that links every file of `models` but those
    that `changes` (name -> function of the file's bytes) gives new bytes.
    Each changed file must be there: one missing would leave the models
    unchanged, and the case checking nothing."""
    missing = [name for name in changes if not Path(models, name).is_file()]
    if missing:
        raise ValueError(f"no {', '.join(missing)} in {models} to change")
    folder = Path(root, "models")
    folder.mkdir()
    for f in Path(models).resolve().iterdir():
        if f.is_file():
            if f.name in changes:
                (folder / f.name).write_bytes(changes[f.name](f.read_bytes()))
            else:
                (folder / f.name).symlink_to(f)
    return str(folder)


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
        # The gloss table opens in the background, glosses absent meanwhile:
        # the code is typed again until the first panel with one.
        has_gloss = lambda answers: bool((last_panel(answers) or {}).get("gloss"))
        out = run_until(kovra_type, models, [], lambda i: type_keys(list("ipnu") + ["ESC"], t0=NOW + 2 * i), has_gloss,
                        {"showGloss": True, "glossMinLevel": 0, "glossShowPhonetic": True})
        if not has_gloss(out):
            return False, "no gloss within the hang guard"
        p = last_panel(out)
        g = p and p.get("gloss")
        ok = bool(p and p["items"][0]["text"] == "学习" and g and g["english"] and g["phonetic"] and g["level"])
        return ok, json.dumps(g, ensure_ascii=False)

    @case("traditional: 头发 comes out as 頭髮")
    def _():
        out = run(kovra_type, models, type_keys("udnt") + type_keys([" "]), {"traditionalOutput": True})
        got = commits(out)
        return got == "頭髮", got

    @case("pinyin: a comma after paging to a one-syllable candidate lands after the whole text")
    def _():
        out = run(kovra_type, models, type_keys(["n", "i", "h", "a", "o", "PGDN", ",", "SPACE"]), pinyin)
        first = first_items(last_panel(out[:6]), 1)
        got = commits(out)
        ok = bool(first) and len(first[0]) == 1 and got.startswith(first[0]) and got.endswith("，") and len(got) == 3
        return ok, f"page starts with {first}, committed {got}"

    @case("wubi: Ctrl+1 on a z look-up code claims nothing and writes nothing")
    def _():
        seen = {}

        def look(folder):
            seen["files"] = sorted(p.name for p in folder.iterdir())

        reqs = type_keys("zhao") + [ctrl_key("1", NOW + 1)]
        out = run(kovra_type, models, reqs, after=look)
        said = [a for a in actions(out[-1]) if isinstance(a, dict) and "Indicator" in a]
        ok = not said and "user_dict.tsv" not in seen["files"] and "wubi_user_freq.tsv" not in seen["files"]
        return ok, f"indicators {said}, files {seen['files']}"

    @case("user_dict.tsv with lone CR line ends keeps its words")
    def _():
        text = "\r".join([USER_DICT_HEADER] + OWN_LINES) + "\r"
        words, kept = words_after_adding(kovra_type, models, text.encode())
        return set(OWN_WORDS) <= set(words) and "郑雨桐" in words and not kept, f"{words}, copy kept: {kept}"

    @case("user_dict.tsv with a line not UTF-8 keeps its other words")
    def _():
        text = ("\n".join([USER_DICT_HEADER] + OWN_LINES) + "\n").encode() + b"phrase\tabcd\t\xff\xfe\t1\t1\tauto\n"
        words, kept = words_after_adding(kovra_type, models, text)
        return set(OWN_WORDS) <= set(words) and "郑雨桐" in words and kept, f"{words}, copy kept: {kept}"

    @case("cache: an empty KOVRA_CACHE_DIR leaves the working folder empty")
    def _():
        # The user's own table joins the Wubi table through the packed cache,
        # so a cache file is written whatever the models ship.
        with tempfile.TemporaryDirectory() as root:
            work, home, user = Path(root, "work"), Path(root, "home"), Path(root, "user")
            for d in (work, home, user / "models"):
                d.mkdir(parents=True)
            (user / "models" / "user.tsv").write_text("wqvb\t你好吗\t5\n", encoding="utf-8")
            env = {"KOVRA_CACHE_DIR": "", "HOME": str(home), "PATH": "/usr/bin:/bin"}
            reqs = type_keys("wqvb") + type_keys([" "])
            out = run(kovra_type, models, reqs, {"englishCompletionEnabled": True, "showGloss": True},
                      user=str(user), env=env, cwd=str(work))
            left = sorted(p.name for p in work.iterdir())
            cached = sorted(p.name for p in (home / ".cache" / "tarnix" / "tables").glob("*.bin"))
            return not left and bool(cached) and commits(out).startswith("你好"), \
                f"working folder {left}, cache {cached}, commits {commits(out)}"

    # Shipped images are checked against the sources beside them (each
    # version once; the verdict is kept in the cache folder, which every run
    # here starts empty, so each case runs twice on one cache).
    def twice(models_dir, requests, settings=None):
        with tempfile.TemporaryDirectory() as cache:
            env = {"KOVRA_CACHE_DIR": cache, "PATH": "/usr/bin:/bin"}
            return [run(kovra_type, models_dir, requests, settings, env=env) for _ in range(2)]

    @case("shipped: wubi86.bin with 你 changed to 佡 under wq does not commit 佡")
    def _():
        ni, other = "wq你".encode(), "wq佡".encode()
        with tempfile.TemporaryDirectory() as root:
            changed = models_with(models, root, {"wubi86.bin": lambda b: replaced(b, ni, other, 1)})
            got = [commits(out) for out in twice(changed, type_keys("wq") + type_keys([" "]))]
        return got == ["你", "你"], f"commits {got}"

    @case("shipped: a row wqvb 倪浩 added to wubi86.tsv beside wubi86.bin is seen")
    def _():
        row = "wqvb\t倪浩\t99999999\n".encode()
        if not Path(models, "wubi86.bin").is_file():
            return False, "no wubi86.bin beside wubi86.tsv: no image to pass over"
        with tempfile.TemporaryDirectory() as root:
            changed = models_with(models, root, {"wubi86.tsv": lambda b: with_row(b, row)})
            got = [first_items(last_panel(out), 1) for out in twice(changed, type_keys("wqvb"))]
        return got == [["倪浩"], ["倪浩"]], f"first candidates {got}"

    @case("shipped: opencc-st-characters.bin with 國 changed to 圀 still gives 國")
    def _():
        guo, other = "國".encode(), "圀".encode()
        with tempfile.TemporaryDirectory() as root:
            changed = models_with(models, root, {"opencc-st-characters.bin": lambda b: replaced(b, guo, other)})
            got = [commits(out) for out in twice(changed, type_keys("lgyi") + type_keys([" "]),
                                                 {"traditionalOutput": True})]
        return got == ["國", "國"], f"commits {got}"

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
