#!/usr/bin/env python3
"""Counts word pairs for the Pinyin model on Simplified Chinese text from
Debian's documentation packages (help pages, manual pages, reference texts).

   count_pairs.py pinyin-words.tsv OUT_PAIRS.tsv

Each run of Han characters is cut into words by the most probable split under
the word list's unigram frequencies; adjacent words in a run are counted as a
pair. The texts are technical, so only pairs seen at least twice are kept.
"""
import gzip
import math
import os
import re
import sys
from collections import Counter

CORPORA = [
    ("/usr/share/libreoffice/help", "html"),
    ("/usr/share/debian-reference", "html"),
    ("/usr/share/man/zh_CN", "man"),
]
HAN_RUN = re.compile(r"[\u4e00-\u9fff]{2,}")
MAX_WORD = 6


def texts():
    for root, kind in CORPORA:
        for dp, _, fn in os.walk(root):
            for f in fn:
                p = os.path.join(dp, f)
                try:
                    if kind == "man":
                        raw = gzip.open(p).read() if f.endswith(".gz") else open(p, "rb").read()
                    elif f.endswith((".html", ".xhp", ".htm")) and ("zh" in dp.lower() or "zh" in f.lower()):
                        raw = open(p, "rb").read()
                    else:
                        continue
                except OSError:
                    continue
                s = raw.decode("utf-8", "ignore")
                if kind == "html":
                    s = re.sub(r"<[^>]*>", " ", s)
                yield s


def main():
    words_path, out_path = sys.argv[1], sys.argv[2]
    count = Counter()
    for line in open(words_path, encoding="utf-8"):
        f = line.rstrip("\n").split("\t")
        if len(f) == 3 and len(f[1]) <= MAX_WORD:
            count[f[1]] = max(count[f[1]], float(f[2]))
    total = sum(count.values())
    cost = {w: -math.log(c / total) for w, c in count.items()}
    unknown = -math.log(0.5 / total)

    pairs = Counter()
    for text in texts():
        for run in HAN_RUN.findall(text):
            n = len(run)
            best = [0.0] + [math.inf] * n
            back = [0] * (n + 1)
            for i in range(n):
                if best[i] == math.inf:
                    continue
                for k in range(1, min(MAX_WORD, n - i) + 1):
                    w = run[i:i + k]
                    c = cost.get(w)
                    if c is None:
                        if k > 1:
                            continue
                        c = unknown
                    if best[i] + c < best[i + k]:
                        best[i + k] = best[i] + c
                        back[i + k] = i
            seg, j = [], n
            while j > 0:
                seg.append(run[back[j]:j])
                j = back[j]
            seg.reverse()
            for a, b in zip(seg, seg[1:]):
                if a in count and b in count:
                    pairs[(a, b)] += 1
    with open(out_path, "w", encoding="utf-8", newline="\n") as f:
        for (a, b), c in sorted(pairs.items()):
            if c >= 2:
                f.write(f"{a}\t{b}\t{c}\n")
    print(f"pairs: {sum(1 for c in pairs.values() if c >= 2)} kept of {len(pairs)}")


if __name__ == "__main__":
    main()
