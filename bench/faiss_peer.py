#!/usr/bin/python3
"""faiss's exhaustive binary index beside morvex-batch, on the sets bench_search uses.

Makes 60 000 learning and 10 000 test images of 28 x 28 cells (each cell figure with
probability one half, a few exact copies), writes them as two set files, and times the whole
table's nearest neighbours by Hamming distance:

  faiss IndexBinaryFlat, search(k = 1), on one thread and on every processor;
  morvex-batch classify --measure hamming, on one job and on every processor, from start to
  exit (reading both files included), and its best distances checked against faiss's.

Needs Debian's python3-faiss and python3-numpy (scripts/setup.sh peers installs them); it
installs nothing itself. Usage: bench/faiss_peer.py build/dev/batch/morvex-batch
"""

import os
import subprocess
import sys
import tempfile
import time

try:
    import faiss
    import numpy as np
except ImportError as e:
    sys.exit(f"faiss_peer: {e.name} is missing: install python3-faiss and python3-numpy "
             "(scripts/setup.sh peers)")

LEARN, TESTS, SIDE = 60000, 10000, 28


def make_sets(rng):
    learn = rng.integers(0, 2, size=(LEARN, SIDE * SIDE), dtype=np.uint8)
    tests = rng.integers(0, 2, size=(TESTS, SIDE * SIDE), dtype=np.uint8)
    for n in range(7, LEARN, 1013):
        learn[n] = learn[rng.integers(0, n)]
    for n in range(5, TESTS, 997):
        tests[n] = learn[rng.integers(0, LEARN)]
    return learn, tests


def write_set(path, cells):
    rows = cells.reshape(len(cells), SIDE, SIDE)
    text = (ord("0") + rows).astype(np.uint8)
    crlf = np.frombuffer(b"\r\n", dtype=np.uint8)
    lines = np.concatenate([text, np.broadcast_to(crlf, (len(cells), SIDE, 2))], axis=2)
    with open(path, "wb") as f:
        f.write(f"{len(cells)} {SIDE} {SIDE}\r\n".encode())
        body = np.concatenate(
            [np.broadcast_to(crlf, (len(cells), 2)), lines.reshape(len(cells), -1)], axis=1)
        f.write(body.tobytes())


def faiss_search(learn_bits, test_bits, threads):
    faiss.omp_set_num_threads(threads)
    index = faiss.IndexBinaryFlat(SIDE * SIDE)
    index.add(learn_bits)
    start = time.perf_counter()
    distances, _ = index.search(test_bits, 1)
    return time.perf_counter() - start, distances[:, 0]


def program_run(batch, learn_file, test_file, jobs):
    start = time.perf_counter()
    out = subprocess.run([batch, "classify", learn_file, test_file, "--measure", "hamming",
                          "--jobs", str(jobs)], check=True, capture_output=True, text=True).stdout
    return time.perf_counter() - start, [int(line.rsplit(" ", 1)[1]) for line in out.splitlines()]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    batch = sys.argv[1]
    rng = np.random.default_rng(28)
    learn, tests = make_sets(rng)
    # faiss packs bit k of a vector into byte k / 8, lowest bit first.
    learn_bits = np.packbits(learn, axis=1, bitorder="little")
    test_bits = np.packbits(tests, axis=1, bitorder="little")
    processors = os.cpu_count() or 1
    pairs = LEARN * TESTS
    with tempfile.TemporaryDirectory() as folder:
        learn_file = os.path.join(folder, "learn.img")
        test_file = os.path.join(folder, "test.img")
        write_set(learn_file, learn)
        write_set(test_file, tests)
        rows = []
        for threads in (1, processors):
            seconds, faiss_best = faiss_search(learn_bits, test_bits, threads)
            rows.append((f"faiss {faiss.__version__} IndexBinaryFlat, {threads} threads",
                         seconds))
            seconds, ours = program_run(batch, learn_file, test_file, threads)
            rows.append((f"morvex-batch classify --measure hamming --jobs {threads} (whole run)",
                         seconds))
            if list(faiss_best) != ours:
                sys.exit("faiss_peer: the best distances differ")
    for name, seconds in rows:
        print(f"{name:70s} {seconds:8.3f} s  {seconds / pairs * 1e9:7.3f} ns a pair")
    print("best distances equal for every test image")


main()
