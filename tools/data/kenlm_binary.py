#!/usr/bin/env python3
"""Reads a KenLM binary n-gram model in its compact trie form (format 5,
model type 5: trie, quantised probabilities and backoffs, array-compressed
child pointers) with its word strings at the end of the file.

   kenlm_binary.py MODEL.lm UNIGRAMS.tsv BIGRAMS.tsv

writes  word TAB log10 p TAB log10 backoff  and  earlier TAB later TAB log10 p
(log10 p(later | earlier)) for every unigram and bigram of the model.

Layout, in short: a header with the order and the n-gram counts; the
vocabulary's hash table (unused here: the strings at the end give the ids);
the quantisation tables; fixed unigram records (prob f32, backoff f32, first
child u64), indexed by word id; for each middle order a table of the high
bits of the child pointers and a bit array of records (word, backoff code,
probability code, low pointer bits); the highest order's bit array (word,
probability code). The trie is keyed from the last word backwards: the
children of unigram w are the bigrams "a w", keyed by a.
"""
import struct
import sys

MAGIC = b"mmap lm http://kheafield.com/code format version 5\n\0\0\0\0\0"
TEST_BLOCK = struct.pack("<fffIIIQ", 0.0, 1.0, -0.5, 1, 0xFFFFFFFF, 0, 1)
TRIE_QUANT_BHIKSHA = 5


class FormatError(Exception):
    pass


def align8(n):
    return (n + 7) & ~7


def bits_for(value):
    """Bits needed to write a count (0 for 0)."""
    return value.bit_length()


def pointer_split(children, records, configured):
    """(inline bits, table entries) of an array-compressed pointer table for
    `records` records whose child indices run up to `children`."""
    total = bits_for(children)
    best_k, best_cost = 0, None
    for k in range(0, min(total, configured) + 1):
        cost = 64 * (children >> (total - k)) - records * k
        if best_cost is None or cost < best_cost:
            best_k, best_cost = k, cost
    inline = total - best_k
    return inline, (children >> inline) + 1


class BitArray:
    """Fixed-width records over bytes; a field is read as 8 little-endian
    bytes shifted right by the bit offset within the first byte."""

    def __init__(self, data, offset, width):
        self.data, self.offset, self.width = data, offset, width

    def field(self, index, shift, bits):
        pos = index * self.width + shift
        word = struct.unpack_from("<Q", self.data, self.offset + (pos >> 3))[0]
        return (word >> (pos & 7)) & ((1 << bits) - 1)


class Model:
    def __init__(self, data):
        self.data = data
        if len(data) < 136 or data[:56] != MAGIC or data[56:88] != TEST_BLOCK:
            raise FormatError("not a little-endian KenLM binary of format 5")
        self.order = data[88]
        model_type, strings_at_end = struct.unpack_from("<I", data, 96)[0], data[100]
        if self.order < 2 or model_type != TRIE_QUANT_BHIKSHA or strings_at_end != 1:
            raise FormatError(f"unsupported model: order {self.order}, type {model_type}")
        self.counts = list(struct.unpack_from(f"<{self.order}Q", data, 108))
        c = self.counts
        at = align8(88 + 20 + 8 * self.order)

        at += 8 + 8 * c[0]  # vocabulary hash table

        quant_version, self.prob_bits, self.backoff_bits = data[at], data[at + 1], data[at + 2]
        if quant_version != 2 or not (1 <= self.prob_bits <= 24 and 1 <= self.backoff_bits <= 24):
            raise FormatError("unexpected quantisation header")
        np_, nb = 1 << self.prob_bits, 1 << self.backoff_bits
        t = at + 8
        self.prob_tables, self.backoff_tables = [], []
        for _ in range(self.order - 2):
            self.prob_tables.append(struct.unpack_from(f"<{np_}f", data, t))
            self.backoff_tables.append(struct.unpack_from(f"<{nb}f", data, t + 4 * np_))
            t += 4 * (np_ + nb)
        self.prob_tables.append(struct.unpack_from(f"<{np_}f", data, t))
        at = t + 4 * np_

        self.unigram_at = at
        at += 16 * (c[0] + 2)

        self.word_bits = bits_for(c[0])
        self.middles = []  # (pointer table, inline bits, bit array) per middle order
        for n in range(1, self.order - 1):
            version, configured = data[at], data[at + 1]
            if version != 0:
                raise FormatError("unexpected pointer table header")
            inline, entries = pointer_split(c[n + 1], c[n] + 1, configured)
            first = align8(at) + 8
            table = struct.unpack_from(f"<{entries}Q", data, first)
            at += 8 * (1 + entries) + 7
            width = self.word_bits + self.backoff_bits + self.prob_bits + inline
            self.middles.append((table, inline, BitArray(data, at, width)))
            at += -(-(c[n] + 1) * width // 8) + 8
        self.longest = BitArray(data, at, self.word_bits + self.prob_bits)
        at += -(-(c[-1] + 1) * self.longest.width // 8) + 8

        words = data[at:].split(b"\0")
        if len(words) != c[0] + 1 or words[-1] != b"":
            raise FormatError("the word strings do not match the unigram count")
        self.words = [w.decode("utf-8") for w in words[:-1]]
        if self.unigram(c[0])[2] != c[1]:
            raise FormatError("the unigram table does not end at the bigram count")

    def unigram(self, word_id):
        """(log10 p, log10 backoff, first child) of a word id."""
        return struct.unpack_from("<ffQ", self.data, self.unigram_at + 16 * word_id)

    def bigrams(self):
        """Every bigram as (earlier id, later id, log10 p, log10 backoff), in
        file order: by later word, then earlier word."""
        arr = self.middles[0][2]
        wb, bb, pb = self.word_bits, self.backoff_bits, self.prob_bits
        probs, backoffs = self.prob_tables[0], self.backoff_tables[0]
        mask = (1 << wb) - 1
        data, off, width = self.data, arr.offset, arr.width
        unpack = struct.Struct("<Q").unpack_from
        for later in range(self.counts[0]):
            for i in range(*self._children(later)):
                pos = i * width
                v = unpack(data, off + (pos >> 3))[0] >> (pos & 7)
                yield (v & mask, later, probs[(v >> (wb + bb)) & ((1 << pb) - 1)],
                       backoffs[(v >> wb) & ((1 << bb) - 1)])

    def _find(self, arr, lo, hi, word_id):
        while lo < hi:
            mid = (lo + hi) // 2
            w = arr.field(mid, 0, self.word_bits)
            if w == word_id:
                return mid
            if w < word_id:
                lo = mid + 1
            else:
                hi = mid
        return None

    def _child_range(self, level, index):
        table, inline, arr = self.middles[level]

        def child(i):
            low = arr.field(i, self.word_bits + self.backoff_bits + self.prob_bits, inline)
            lo, hi = 0, len(table)
            while lo < hi:  # the last entry not above i
                mid = (lo + hi) // 2
                if table[mid] <= i:
                    lo = mid + 1
                else:
                    hi = mid
            return ((lo - 1) << inline) + low

        return child(index), child(index + 1)

    def _level(self, n):
        """The bit array of the n-grams of order n + 1 (n >= 1)."""
        return self.middles[n - 1][2] if n < self.order - 1 else self.longest

    def _children(self, word_id):
        return self.unigram(word_id)[2], self.unigram(word_id + 1)[2]

    def score(self, words):
        """log10 p(last word | the words before it), backing off as the model
        does; words the model lacks are <unk>."""
        ids = [self.ids().get(w, 0) for w in words]
        context = ids[:-1][-(self.order - 1):]
        prob, matched = self.unigram(ids[-1])[0], 0
        lo, hi = self._children(ids[-1])
        for n in range(1, len(context) + 1):
            arr = self._level(n)
            at = self._find(arr, lo, hi, context[-n])
            if at is None:
                break
            matched = n
            if n < self.order - 1:
                prob = self.prob_tables[n - 1][arr.field(at, self.word_bits + self.backoff_bits, self.prob_bits)]
                lo, hi = self._child_range(n - 1, at)
            else:
                prob = self.prob_tables[-1][arr.field(at, self.word_bits, self.prob_bits)]
        return prob + sum(self.backoff(context[-m:]) for m in range(matched + 1, len(context) + 1))

    def backoff(self, ids):
        """log10 backoff of a context of word ids (0 when the model lacks it)."""
        if len(ids) == 1:
            return self.unigram(ids[0])[1]
        lo, hi = self._children(ids[-1])
        for n in range(1, len(ids)):
            arr = self.middles[n - 1][2]
            at = self._find(arr, lo, hi, ids[-1 - n])
            if at is None:
                return 0.0
            if n == len(ids) - 1:
                return self.backoff_tables[n - 1][arr.field(at, self.word_bits, self.backoff_bits)]
            lo, hi = self._child_range(n - 1, at)
        return 0.0

    def ids(self):
        if not hasattr(self, "_ids"):
            self._ids = {w: i for i, w in enumerate(self.words)}
        return self._ids


def open_model(path):
    with open(path, "rb") as f:
        return Model(f.read())


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        sys.exit(2)
    model = open_model(sys.argv[1])
    words = model.words
    with open(sys.argv[2], "w", encoding="utf-8", newline="\n") as f:
        for i, w in enumerate(words):
            p, b, _ = model.unigram(i)
            f.write(f"{w}\t{p:.6g}\t{b:.6g}\n")
    n = 0
    with open(sys.argv[3], "w", encoding="utf-8", newline="\n") as f:
        for a, w, p, _ in model.bigrams():
            f.write(f"{words[a]}\t{words[w]}\t{p:.6g}\n")
            n += 1
    print(f"{len(words)} unigrams, {n} bigrams")


if __name__ == "__main__":
    main()
