#!/usr/bin/python3
"""Makes examples/handwritten-digits.img, a labelled image set of the 1 797 handwritten digits
that scikit-learn ships (UCI optdigits, CC BY 4.0; see examples/README.md).

Run once, by hand, where Debian's python3-sklearn is installed:

    scripts/digits-example.py build/dev/batch/morvex-batch

Each digit is 8 x 8 grey levels from 0 to 16: the number of ink pixels in a 4 x 4 block of the
original 32 x 32 scan. A cell is figure where at least half of its block was ink, a level of 8 or
more. The digits become pictures in folders named by their labels (digits/3/0042.pgm), each
folder goes through `morvex-batch import` (at most 100 pictures a run), and every image gets its
folder's name as its label: the text of its separator line. The images stand in label order,
0 to 9, and within a label in the data set's order.
"""

import os
import subprocess
import sys
import tempfile

from sklearn.datasets import load_digits

# Grey level 8 of 16 or more is figure. import compares the mean grey level scaled to 0 to 255
# with its threshold: level 7 is 111.6, level 8 is 127.5, so any threshold between them works.
THRESHOLD_LEVEL = 8
IMPORT_THRESHOLD = "119"
CHUNK = 100


def write_pgm(path, image):
    rows = ["%d %d" % (len(image[0]), len(image)), "16"]
    with open(path, "w", encoding="ascii") as f:
        f.write("P2\n" + "\n".join(rows) + "\n")
        for row in image:
            f.write(" ".join(str(int(v)) for v in row) + "\n")


def read_images(path):
    """The images of a set file as import writes it: CR LF lines, empty separator lines."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\r\n")
    count, rows, cols = (int(v) for v in lines[0].split()[:3])
    images = []
    for i in range(count):
        start = 1 + i * (rows + 1)
        images.append([line.decode("ascii")[:cols] for line in lines[start + 1:start + 1 + rows]])
    return rows, cols, images


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: scripts/digits-example.py MORVEX-BATCH")
    batch = sys.argv[1]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "examples", "handwritten-digits.img")
    digits = load_digits()
    text = []
    count = 0
    with tempfile.TemporaryDirectory() as scratch:
        for label in range(10):
            folder = os.path.join(scratch, "digits", str(label))
            os.makedirs(folder)
            members = [i for i, t in enumerate(digits.target) if t == label]
            pictures = []
            for i in members:
                pictures.append(os.path.join(folder, "%04d.pgm" % i))
                write_pgm(pictures[-1], digits.images[i])
            for first in range(0, len(pictures), CHUNK):
                part = os.path.join(scratch, "part.img")
                subprocess.run([batch, "import", "--rows", "8", "--cols", "8", "--threshold",
                                IMPORT_THRESHOLD, "-o", part] + pictures[first:first + CHUNK],
                               check=True)
                rows, cols, images = read_images(part)
                for k, image in enumerate(images):
                    # What import made must be the threshold's cells, level for level.
                    grey = digits.images[members[first + k]]
                    want = ["".join("1" if v >= THRESHOLD_LEVEL else "0" for v in row)
                            for row in grey]
                    if image != want:
                        sys.exit("import gave other cells for digit %d" % members[first + k])
                    text.append(str(label))
                    text.extend(image)
                    count += 1
    with open(out, "wb") as f:
        f.write(("%d 8 8\r\n" % count).encode("ascii"))
        f.write("".join(line + "\r\n" for line in text).encode("ascii"))
    print("%s: %d images" % (out, count))


if __name__ == "__main__":
    main()
