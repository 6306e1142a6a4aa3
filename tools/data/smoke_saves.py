#!/usr/bin/env python3
"""Saving checks through kovra-type, the line tool that answers pipe requests
from one input processor and saves its learned data when the input ends.

   smoke_saves.py KOVRA_TYPE MODELS_DIR

Prints one line per check and a closing "N passed, N failed" line; exits 1
when a check failed.
"""
import json
import sys
import tempfile
from pathlib import Path

from smoke import NOW, add_word, commits, hang_guard, send, start, type_keys

# Five Wubi words typed and committed with Space, two seconds apart: codes
# with more than one candidate, so that none commits at its fourth letter and
# leaves the Space to pass through (which ends the chain the context learns).
WORDS = {"wqvb": "你好", "khlg": "中国", "ipnu": "学习", "gjgh": "更正", "rmhj": "制"}


def typed_words():
    reqs, t = [], NOW
    for code in WORDS:
        reqs += type_keys(list(code) + ["SPACE"], t0=t)
        t += 2
    return reqs


def session(kovra_type, models, user, requests):
    """Runs the requests through one kovra-type; answers its exit status,
    its answers and what it wrote on standard error."""
    p = start(kovra_type, models, user, None)
    for r in requests:
        send(p, r)
    out, err = p.communicate(timeout=hang_guard())
    return p.returncode, [json.loads(l) for l in out.decode().splitlines() if l.strip()], err.decode(errors="replace")


def lines_of(path):
    return path.read_text(encoding="utf-8").splitlines() if path.is_file() else []


def blocked_dictionary(kovra_type, models):
    """A folder where user_dict.tsv belongs, a word added and five typed: the
    context and the frequencies are saved all the same, and the dictionary's
    failure is reported (in the library's answer and by the final save)."""
    with tempfile.TemporaryDirectory() as user:
        folder = Path(user)
        (folder / "user_dict.tsv").mkdir()
        status, answers, err = session(kovra_type, models, user, [add_word("郑雨桐")] + typed_words())
        added = json.loads(answers[0]["Text"]) if answers and "Text" in answers[0] else {}
        typed = commits(answers[1:])
        # The frequency file holds code, text, score and last use; the
        # context file the earlier word, the later one, count and last use.
        freq = {tuple(l.split("\t")[:2]) for l in lines_of(folder / "wubi_user_freq.tsv")}
        context = {tuple(l.split("\t")[:2]) for l in lines_of(folder / "context.tsv")}
        texts = list(WORDS.values())
        ok = (typed == "".join(texts) and added.get("added") == 1 and added.get("ok") is False
              and "保存失败" in added.get("message", "") and status == 1 and "save failed: " in err
              and set(WORDS.items()) <= freq and set(zip(texts, texts[1:])) <= context
              and (folder / "user_dict.tsv").is_dir())
        return ok, (f"typed {typed}, library answer {added}, exit {status}, stderr {err.strip()!r}, "
                    f"frequencies {sorted(freq)}, context {sorted(context)}")


def main():
    name = "a folder where user_dict.tsv belongs: a word added and five typed still save context and frequencies"
    try:
        ok, detail = blocked_dictionary(str(Path(sys.argv[1]).resolve()), str(Path(sys.argv[2]).resolve()))
    except Exception as e:  # a crash of the tool is a failed check
        ok, detail = False, f"error: {e}"
    print(f"{'ok  ' if ok else 'FAIL'} {name}: {detail}")
    print(f"{int(bool(ok))} passed, {int(not ok)} failed")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
