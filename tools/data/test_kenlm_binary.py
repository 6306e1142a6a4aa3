#!/usr/bin/env python3
"""Checks kenlm_binary.py on small trie models written here (random n-grams,
scored against plain backoff over the same numbers) and, where the Debian
package is installed, on known values of its general-domain model."""
import bisect
import random
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import kenlm_binary  # noqa: E402


def write_model(vocab, uni, bi, tri, prob_bits=4, backoff_bits=3, configured=22):
    """A trigram model in the compact trie form. vocab: words by id (id 0 is
    <unk>); uni: id -> (p, b); bi: (a, w) -> (p, b); tri: (x, a, w) -> p.
    Values must be levels of the tables below to come back exactly."""
    c = [len(vocab), len(bi), len(tri)]
    word_bits = c[0].bit_length()
    out = bytearray(kenlm_binary.MAGIC + kenlm_binary.TEST_BLOCK)
    out += struct.pack("<B3xfIB3xI", 3, 1.5, 5, 1, 1) + struct.pack("<3Q", *c)
    out += bytes(kenlm_binary.align8(len(out)) - len(out))
    out += struct.pack("<Q", c[0] - 1) + bytes(8 * c[0])  # hash slots (not read)
    out += bytes([2, prob_bits, backoff_bits]) + bytes(5)
    out += struct.pack(f"<{len(PROBS)}f", *PROBS) + struct.pack(f"<{len(BACKOFFS)}f", *BACKOFFS)
    out += struct.pack(f"<{len(PROBS)}f", *PROBS)

    # Reversed keys sorted: bigrams by (w, a), trigrams by (w, a, x).
    bis = sorted(bi, key=lambda k: (k[1], k[0]))
    tris = sorted(tri, key=lambda k: (k[2], k[1], k[0]))
    bi_keys = [k[1] for k in bis]
    tri_keys = [(k[2], k[1]) for k in tris]
    first_bi = [bisect.bisect_left(bi_keys, w) for w in range(c[0] + 1)]
    first_tri = [bisect.bisect_left(tri_keys, (w, a)) for (a, w) in bis] + [c[2]]
    for w in range(c[0]):
        out += struct.pack("<ffQ", *uni[w], first_bi[w])
    out += struct.pack("<ffQ", 0.0, 0.0, c[1]) + bytes(16)

    inline, entries = kenlm_binary.pointer_split(c[2], c[1] + 1, configured)
    table = [bisect.bisect_left(first_tri, h << inline) for h in range(entries)]
    out += bytes([0, configured]) + bytes(6) + struct.pack(f"<{entries}Q", *table) + bytes(7)

    def bit_array(records, width):
        v = 0
        for i, fields in enumerate(records):
            pos = i * width
            for value, bits in fields:
                v |= value << pos
                pos += bits
        n = -(-len(records) * width // 8)
        return v.to_bytes(n, "little") + bytes(8)

    rec = [[(a, word_bits), (BACKOFFS.index(bi[(a, w)][1]), backoff_bits), (PROBS.index(bi[(a, w)][0]), prob_bits),
            (first_tri[i] & ((1 << inline) - 1), inline)] for i, (a, w) in enumerate(bis)]
    rec.append([(0, word_bits), (0, backoff_bits), (0, prob_bits), (c[2] & ((1 << inline) - 1), inline)])
    out += bit_array(rec, word_bits + backoff_bits + prob_bits + inline)
    rec = [[(x, word_bits), (PROBS.index(tri[(x, a, w)]), prob_bits)] for (x, a, w) in tris] + [[]]
    out += bit_array(rec, word_bits + prob_bits)
    for word in vocab:
        out += word.encode("utf-8") + b"\0"
    return bytes(out)


PROBS = [struct.unpack("<f", struct.pack("<f", -4 + 0.25 * i))[0] for i in range(16)]
BACKOFFS = [-0.0, 0.0] + [struct.unpack("<f", struct.pack("<f", -0.3 * i))[0] for i in range(1, 7)]


def reference_score(uni, bi, tri, ids):
    """log10 p(last | before), by the textbook backoff rule."""
    if len(ids) >= 3 and tuple(ids[-3:]) in tri:
        return tri[tuple(ids[-3:])]
    lower = ids[-2:]
    back = bi[tuple(ids[-3:-1])][1] if len(ids) >= 3 and tuple(ids[-3:-1]) in bi else 0.0
    if len(lower) == 2 and tuple(lower) in bi:
        return back + bi[tuple(lower)][0]
    if len(lower) == 2:
        back += uni[lower[0]][1]
    return back + uni[ids[-1]][0]


class SmallModels(unittest.TestCase):
    def random_model(self, seed, words, n_bi, n_tri):
        rnd = random.Random(seed)
        vocab = ["<unk>"] + [f"w{i}词" for i in range(1, words)]
        uni = {w: (rnd.choice(PROBS), rnd.choice(BACKOFFS)) for w in range(words)}
        uni[0] = (PROBS[0], -0.0)
        pairs = [(a, w) for a in range(1, words) for w in range(1, words)]
        bi = {k: (rnd.choice(PROBS), rnd.choice(BACKOFFS)) for k in rnd.sample(pairs, n_bi)}
        tri_keys = {(x, a, w) for (a, w) in rnd.sample(sorted(bi), min(n_bi, n_tri)) for x in rnd.sample(range(1, words), 3)}
        tri = {k: rnd.choice(PROBS) for k in sorted(tri_keys)[:n_tri]}
        return vocab, uni, bi, tri

    def test_reads_back_what_was_written(self):
        # Sizes where the child pointers stay inline, and where most of their
        # bits move to the table (many bigrams over few trigrams).
        for seed, words, n_bi, n_tri in [(1, 12, 30, 20), (2, 40, 700, 90), (3, 300, 3000, 1500)]:
            with self.subTest(seed=seed):
                vocab, uni, bi, tri = self.random_model(seed, words, n_bi, n_tri)
                m = kenlm_binary.Model(write_model(vocab, uni, bi, tri))
                self.assertEqual(m.counts, [words, len(bi), len(tri)])
                self.assertEqual(m.words, vocab)
                got = {(a, w): (p, b) for a, w, p, b in m.bigrams()}
                self.assertEqual(got, bi)
                rnd = random.Random(seed)
                probes = list(tri) + [k[1:] for k in bi] + [k + (rnd.randrange(words),) for k in list(bi)[:200]]
                probes += [(rnd.randrange(words), rnd.randrange(words), rnd.randrange(words)) for _ in range(300)]
                for ids in probes:
                    want = reference_score(uni, bi, tri, list(ids))
                    self.assertAlmostEqual(m.score([vocab[i] for i in ids]), want, places=5, msg=str(ids))

    def test_inline_pointer_bits(self):
        # 64 × (trigrams >> (bits − k)) − (bigrams + 1) × k, least at k.
        self.assertEqual(kenlm_binary.pointer_split(634213, 1983153, 22), (4, 39639))
        self.assertEqual(kenlm_binary.pointer_split(20, 31, 22), (5, 1))

    def test_rejects_damaged_files(self):
        vocab, uni, bi, tri = self.random_model(4, 20, 60, 30)
        good = write_model(vocab, uni, bi, tri)
        QUANT_AT = 136 + 8 + 8 * len(vocab)
        damaged = {
            "magic": b"x" + good[1:],
            "byte order": good[:56] + good[56:88][::-1] + good[88:],
            "model type": good[:96] + b"\2" + good[97:],
            "strings": good[:-3],
            "quantisation": good[:QUANT_AT] + b"\3" + good[QUANT_AT + 1:],
        }
        for name, data in damaged.items():
            with self.subTest(name):
                with self.assertRaises((kenlm_binary.FormatError, struct.error)):
                    kenlm_binary.Model(data)

    def test_command_writes_the_tables(self):
        vocab, uni, bi, tri = self.random_model(5, 10, 20, 5)
        with tempfile.TemporaryDirectory() as d:
            Path(d, "m.lm").write_bytes(write_model(vocab, uni, bi, tri))
            subprocess.run([sys.executable, str(Path(__file__).parent / "kenlm_binary.py"), f"{d}/m.lm",
                            f"{d}/u.tsv", f"{d}/b.tsv"], check=True, capture_output=True)
            unigrams = Path(d, "u.tsv").read_text(encoding="utf-8").splitlines()
            bigrams = Path(d, "b.tsv").read_text(encoding="utf-8").splitlines()
        self.assertEqual(len(unigrams), 10)
        self.assertEqual(unigrams[3].split("\t")[0], vocab[3])
        self.assertEqual(sorted(bigrams), sorted(f"{vocab[a]}\t{vocab[w]}\t{p[0]:.6g}" for (a, w), p in bi.items()))


def installed_model():
    try:
        out = subprocess.run(["dpkg", "-L", "libime-data-language-model"], capture_output=True, text=True).stdout
    except OSError:
        return None
    paths = [l for l in out.splitlines() if l.endswith("/zh_CN.lm")]
    return paths[0] if paths else None


@unittest.skipUnless(installed_model(), "libime-data-language-model is not installed")
class DebianModel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.m = kenlm_binary.open_model(installed_model())

    def test_counts_and_ids(self):
        self.assertEqual(self.m.counts, [164887, 1983152, 634213])
        ids = self.m.ids()
        self.assertEqual([ids[w] for w in ["<unk>", "颜回", "天气", "的"]], [0, 1, 33793, 90453])

    def test_known_values(self):
        cases = [
            (["的"], -1.9496),
            (["天气", "预报"], -1.4710),
            (["预报", "天气"], -2.048),
            (["看", "天气", "预报"], -0.3612),
            (["的", "天气", "预报"], -1.1866),
            (["中华", "人民", "共和国"], -0.0043),
        ]
        for words, want in cases:
            self.assertAlmostEqual(self.m.score(words), want, places=3, msg=" ".join(words))
        self.assertAlmostEqual(self.m.backoff([self.m.ids()["天气"], self.m.ids()["预报"]]), -0.2102, places=3)


if __name__ == "__main__":
    unittest.main()
