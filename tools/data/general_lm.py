#!/usr/bin/env python3
"""The Pinyin model's words and word pairs from a general-domain n-gram model
(a KenLM binary, see kenlm_binary.py) and the word list of today's sources.

   general_lm.py MODEL.lm READINGS PINYIN_WORDS.tsv OUT_WORDS.tsv OUT_PAIRS.tsv

READINGS: dictionary dumps joined with commas, each line  word SPACE pinyin
SPACE log10 share  (a word has a line per reading). PINYIN_WORDS.tsv: pinyin
TAB text TAB count, today's words with their readings and counts.

Writes  pinyin TAB text TAB cost  and  earlier TAB later TAB cost, costs in
nats on the scale the decoder adds them (the packer takes both with --costs
and --pair-costs, and a backoff of 0).

Costs:
- A word of the model costs -ln p(word), plus -ln of its reading's share
  among the word's readings. Readings come from today's sources where they
  have the word, else from the dumps.
- A pair costs -ln p(later | earlier). The model backs off with a weight per
  earlier word, the decoder with one constant for every word: so the earlier
  word's backoff is charged on arriving at it (in its own cost and in the
  pairs into it) and taken back from the pairs after it. An unlisted pair then
  costs what the model says, and so does a listed one.
- Words the model lacks keep their counts, put on the model's scale (the
  median difference over the words both know) plus a penalty.
- The decoder adds a fixed cost to every word and more to a word of one
  syllable, which suited counted frequencies; the model's probabilities
  already charge each word, so part of it is given back here.
- Pairs follow only the most frequent earlier words, the most useful ones
  for each: every state of the decoder's lattice whose word has pairs is
  searched for each word after it, which is what typing time grows with.
"""
import argparse
import math
import sys
from collections import defaultdict
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import kenlm_binary  # noqa: E402

LN10 = math.log(10)

# Tuned on the two sentence sets beside this file (and nothing else).
DEFAULTS = {
    "outside_penalty": 3.0,  # words the model lacks, over their scaled count
    "word_refund": 0.4,  # given back to every word
    "single_refund": 1.5,  # given back to a word of one character, besides
    "reading_cap": 7.0,  # the cost of the rarest readings
    "pair_gain": 0.1,  # a pair must save at least this over backing off
    "earlier_words": 10000,  # pairs after this many of the most frequent words
    "per_earlier": 1000,  # and at most this many pairs after each
}


def read_readings(paths):
    """word -> {pinyin: log10 share}"""
    out = defaultdict(dict)
    for path in paths:
        for line in open(path, encoding="utf-8"):
            f = line.split()
            if len(f) != 3:
                continue
            try:
                share = float(f[2])
            except ValueError:
                continue
            out[f[0]][f[1]] = max(out[f[0]].get(f[1], -99.0), share)
    return out


def read_counts(path):
    """text -> {pinyin: count}"""
    out = defaultdict(dict)
    for line in open(path, encoding="utf-8"):
        f = line.rstrip("\n").split("\t")
        if len(f) != 3:
            continue
        out[f[1]][f[0]] = out[f[1]].get(f[0], 0) + float(f[2])
    return out


def reading_costs(shares, cap):
    """pinyin -> -ln share, the shares made to sum to one."""
    total = sum(shares.values())
    return {py: min(cap, -math.log(s / total)) if s > 0 else cap for py, s in shares.items()}


def build(model, readings, counts, opts):
    """(rows {(pinyin, text): cost}, pairs [(earlier, later, cost)], scale offset)"""
    words = model.words
    refund = lambda text: opts["word_refund"] + (opts["single_refund"] if len(text) == 1 else 0.0)
    uni_cost, bo_cost = {}, {}  # -ln p and -ln backoff of each model word
    for i in range(1, len(words)):
        p, b, _ = model.unigram(i)
        uni_cost[words[i]] = -p * LN10
        bo_cost[words[i]] = -b * LN10

    rows, best = {}, {}  # (pinyin, text) -> cost; text -> its cheapest record

    def add(py, text, cost):
        cost = max(0.0, cost)
        if cost < rows.get((py, text), math.inf):
            rows[(py, text)] = cost
            best[text] = min(best.get(text, math.inf), cost)

    for text, u in uni_cost.items():
        if text in counts:
            rc = reading_costs(counts[text], opts["reading_cap"])
        elif text in readings:
            rc = reading_costs({py: 10**s for py, s in readings[text].items()}, opts["reading_cap"])
        else:
            continue
        for py, r in rc.items():
            add(py, text, u + r + bo_cost[text] - refund(text))

    total = sum(sum(c.values()) for c in counts.values())
    diffs = sorted(uni_cost[t] + math.log(sum(c.values()) / total) for t, c in counts.items() if t in uni_cost)
    offset = diffs[len(diffs) // 2]
    for text, c in counts.items():
        if text in uni_cost:
            continue
        base = -math.log(sum(c.values()) / total) + offset + opts["outside_penalty"]
        for py, r in reading_costs(c, opts["reading_cap"]).items():
            add(py, text, base + r - refund(text))

    frequent = set(sorted(uni_cost, key=uni_cost.get)[: int(opts["earlier_words"])])
    after = defaultdict(list)  # earlier -> [(use, later, cost)]
    for a, w, p, _ in model.bigrams():
        earlier, later = words[a], words[w]
        if earlier not in frequent or later not in best:
            continue
        cost = -p * LN10 - bo_cost[earlier] + bo_cost[later] - refund(later)
        gain = best[later] - cost
        if gain > opts["pair_gain"]:
            after[earlier].append((10**p * gain, later, cost))
    pairs = []
    for earlier, lst in after.items():
        lst.sort(reverse=True)
        pairs.extend((earlier, later, max(0.0, cost)) for _, later, cost in lst[: int(opts["per_earlier"])])
    return rows, pairs, offset


def main():
    ap = argparse.ArgumentParser(description="Pinyin words and pairs from a general-domain n-gram model.")
    for name in ("model", "readings", "pinyin_words", "words_out", "pairs_out"):
        ap.add_argument(name)
    for k, v in DEFAULTS.items():
        ap.add_argument("--" + k.replace("_", "-"), type=float, default=v)
    a = ap.parse_args()
    opts = {k: getattr(a, k) for k in DEFAULTS}
    model = kenlm_binary.open_model(a.model)
    rows, pairs, offset = build(model, read_readings(a.readings.split(",")), read_counts(a.pinyin_words), opts)
    with open(a.words_out, "w", encoding="utf-8", newline="\n") as f:
        for (py, text), cost in sorted(rows.items()):
            f.write(f"{py}\t{text}\t{cost:.4f}\n")
    with open(a.pairs_out, "w", encoding="utf-8", newline="\n") as f:
        for earlier, later, cost in sorted(pairs):
            f.write(f"{earlier}\t{later}\t{cost:.4f}\n")
    print(f"general model: {len(model.words) - 1} words, {model.counts[1]} pairs; "
          f"{len(rows)} word readings, {len(pairs)} pairs kept; words outside it scaled by {offset:+.2f} nats")


if __name__ == "__main__":
    main()
