// The shell program's packed store, read by the same reader as the window's: the same cells
// for every file the window reads, and any count the header holds.

#include "imgsets/PackedSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "imgsets/ImgFile.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

class PackedSetTest : public ::testing::Test {
protected:
    std::string Write(const std::string& bytes) { return dir.Write("set.img", bytes); }
    std::string LoadError(const std::string& bytes) {
        TPackedSet set;
        try {
            LoadPackedSet(set, Write(bytes));
        } catch (const MorvexError& e) {
            return e.what();
        }
        return "no error";
    }
    TempDir dir;
};

// Files with every quirk of the format: both stores hold the same images, cell for cell.
TEST_F(PackedSetTest, EveryFileTheWindowReadsGivesTheSameCells) {
    std::mt19937 rng(5);
    std::string random = "60 13 50\r\n";
    for (int n = 0; n < 60; ++n) {
        random += "sep " + std::to_string(n) + "\r\n";
        for (int r = 0; r < 13; ++r) {
            // Mostly whole rows, some short, some long, some lone LFs and blanks.
            const int len = rng() % 8 == 0 ? int(rng() % 60) : 50;
            for (int c = 0; c < len; ++c)
                random += "01 \n"[rng() % 8 < 7 ? rng() % 2 : 2 + rng() % 2];
            random += "\r\n";
        }
    }
    const std::string files[] = {
        "2 3 4\r\n\r\n0110\r\n1001\r\n0110\r\n\r\n1111\r\n0000\r\n1111\r\n",
        "2\r\n3\r\n4 and a word\r\nany "
        "text\r\n0110\r\n1001\r\n0110\r\n\r\n1111\r\n0000\r\n1111\r\n",
        "$2 +3 4\r\n\r\n01\r\n1111\r\n0000\r\n",  // a short row, an early end
        "1 2 4\r\n\r\n0110abc\r\n0 00\r\n",       // a long row, a blank
        "2 2 3\r\n\r\n010\r\n0\x1a"
        "00\r\n\r\n000\r\n000\r\n",                          // byte 26 ends it
        "1 2 2\n\n00\n00\n",                                 // LF only: all figure
        "1 266 10\r\n\r\n" + std::string(10, '0') + "\r\n",  // 266 rows keep 10
        "3 0 4\r\n\r\n\r\n\r\n",
        "",
        random,
    };
    auto window = std::make_unique<TImgSets>();
    for (const std::string& bytes : files) {
        SCOPED_TRACE(bytes.substr(0, 40));
        const std::string file = Write(bytes);
        LoadImgFile(*window, file, LS);
        TPackedSet packed;
        LoadPackedSet(packed, file);
        ASSERT_EQ(packed.Count(), window->LSCount);
        ASSERT_EQ(packed.Rows(), window->Rows);
        ASSERT_EQ(packed.Cols(), window->Cols);
        for (int n = 1; n <= packed.Count(); ++n)
            for (int r = 1; r <= packed.Rows(); ++r)
                for (int c = 1; c <= packed.Cols(); ++c)
                    ASSERT_EQ(packed.Cell(uint16_t(n), r, c), window->LSBank[n](r, c))
                        << "image " << n << " cell " << r << ", " << c;
    }
}

TEST_F(PackedSetTest, AnyCountTheHeaderHoldsWhileTheWindowStillRefuses101) {
    // Image n holds n in binary along its first row, so every image differs.
    const std::string bytes =
        SetFileText(3000, 2, 12, [](int n, int r, int c) { return r == 1 && (n >> (c - 1) & 1); });
    const std::string file = Write(bytes);
    TPackedSet set;
    LoadPackedSet(set, file);
    ASSERT_EQ(set.Count(), 3000);
    EXPECT_EQ(set.Words(), 1u);
    for (int n : {1, 101, 2047, 3000}) {
        TBinImg img;
        set.Unpack(uint16_t(n), img);
        for (int c = 1; c <= 12; ++c) {
            EXPECT_EQ(img(1, c), n >> (c - 1) & 1) << n;
            EXPECT_EQ(img(2, c), 0);
        }
        EXPECT_EQ(img(1, 13), 0);  // outside the set's size
    }
    auto window = std::make_unique<TImgSets>();
    try {
        LoadImgFile(*window, file, LS);
        ADD_FAILURE() << "the window read 3000 images";
    } catch (const CapacityError& e) {
        EXPECT_STREQ(e.what(), "Image set too large: at most 100 images of at most 50 x 50 cells");
    }
    EXPECT_EQ(window->LSCount, 0);

    // -1 keeps its low 16 bits: 65 535 images, which a file that ends early fills with 1s.
    LoadPackedSet(set, Write("-1 2 2\r\n\r\n00\r\n00\r\n"));
    ASSERT_EQ(set.Count(), 65535);
    EXPECT_EQ(set.Cell(1, 2, 2), 0);
    EXPECT_EQ(set.Cell(2, 1, 1), 1);
    EXPECT_EQ(set.Cell(65535, 2, 2), 1);
}

TEST_F(PackedSetTest, RefusalsLeaveTheSetAsItWas) {
    EXPECT_EQ(LoadError("1 51 4\r\n"), "Image set too large: at most 50 x 50 cells");
    EXPECT_EQ(LoadError("1 3 307\r\n"), "Image set too large: at most 50 x 50 cells");
    EXPECT_EQ(LoadError("x 3 4\r\n"), "Invalid numeric input");
    TPackedSet set;
    LoadPackedSet(set, Write("1 1 2\r\n\r\n01\r\n"));
    EXPECT_THROW(LoadPackedSet(set, dir.File("none.img")), InOutError);
    EXPECT_THROW(LoadPackedSet(set, Write("1 60 2\r\n")), CellCapacityError);
    EXPECT_EQ(set.Count(), 1);
    EXPECT_EQ(set.Cols(), 2);
    EXPECT_EQ(set.Cell(1, 1, 2), 1);
}

// Rows that cross a word (50 columns: row 2 starts at bit 50) and the resizing that a
// comparison at another size needs: cells the new size adds are 0.
TEST_F(PackedSetTest, RowsAcrossWordsAndResizing) {
    TPackedSet set;
    LoadPackedSet(set, Write(SetFileText(2, 3, 50, [](int n, int r, int c) {
                      return (n + r * 7 + c * 3) % 4 == 0;
                  })));
    ASSERT_EQ(set.Words(), 3u);  // 150 bits
    for (int n = 1; n <= 2; ++n)
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 50; ++c)
                ASSERT_EQ(set.Cell(uint16_t(n), r, c), (n + r * 7 + c * 3) % 4 == 0);
    const TPackedSet wider = set.Resized(4, 50);
    const TPackedSet smaller = set.Resized(2, 9);
    for (int n = 1; n <= 2; ++n) {
        for (int c = 1; c <= 50; ++c) {
            EXPECT_EQ(wider.Cell(uint16_t(n), 3, c), set.Cell(uint16_t(n), 3, c));
            EXPECT_EQ(wider.Cell(uint16_t(n), 4, c), 0);
        }
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 9; ++c)
                EXPECT_EQ(smaller.Cell(uint16_t(n), r, c), set.Cell(uint16_t(n), r, c));
    }
}

// The separator line's text is the image's label, blanks at either end dropped; its cells are
// what the same file without labels gives.
TEST_F(PackedSetTest, LabelsAreTheSeparatorLinesWithoutBlanks) {
    const std::string sixtyFour(64, 'x');
    const std::string bare =
        SetFileText(5, 2, 3, [](int n, int r, int c) { return (n + r + c) % 3 == 0; });
    const std::vector<std::string> labels = {"3", " \t seven  \x01", "", sixtyFour, "0110 a b"};
    TPackedSet plain, labelled;
    LoadPackedSet(plain, Write(bare));
    LoadPackedSet(labelled, Write(WithLabels(bare, 2, labels)));
    EXPECT_FALSE(plain.HasLabels());
    ASSERT_TRUE(labelled.HasLabels());
    const std::vector<std::string> expected = {"3", "seven", "", sixtyFour, "0110 a b"};
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(plain.Label(uint16_t(n)), "");
        EXPECT_EQ(labelled.Label(uint16_t(n)), expected[std::size_t(n - 1)]);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c)
                EXPECT_EQ(labelled.Cell(uint16_t(n), r, c), plain.Cell(uint16_t(n), r, c));
    }
    EXPECT_EQ(labelled.Resized(4, 4).Label(2), "seven");

    // A separator line that the file's end or a byte 26 ends.
    LoadPackedSet(labelled, Write("1 1 2\r\n 7 "));
    EXPECT_EQ(labelled.Label(1), "7");
    EXPECT_EQ(labelled.Cell(1, 1, 1), 1);
    LoadPackedSet(labelled, Write("1 1 2\r\nab\x1a"
                                  "c\r\n00\r\n"));
    EXPECT_EQ(labelled.Label(1), "ab");

    // One more byte is no label: the image has none, and the set tells which image it was
    // (the first of them) for whatever needs labels to refuse it; the cells are read as ever.
    EXPECT_EQ(labelled.LongLabel(), 0);
    EXPECT_NO_THROW(labelled.CheckLabels());
    LoadPackedSet(labelled,
                  Write(WithLabels(bare, 2, {"1", " " + sixtyFour + "y ", "", sixtyFour + "zz"})));
    EXPECT_EQ(labelled.Label(1), "1");
    EXPECT_EQ(labelled.Label(2), "");
    EXPECT_EQ(labelled.Label(4), "");
    EXPECT_EQ(labelled.LongLabel(), 2);
    EXPECT_EQ(labelled.Cell(2, 1, 1), plain.Cell(2, 1, 1));
    try {
        labelled.CheckLabels();
        ADD_FAILURE() << "a label of 65 bytes";
    } catch (const LabelLengthError& e) {
        EXPECT_STREQ(e.what(),
                     "image 2: its separator line holds 65 bytes, more than the 64 of a label");
    }
    LoadPackedSet(labelled, Write(bare));
    EXPECT_EQ(labelled.LongLabel(), 0);
}

// Labels that the reader's buffer cuts in two are read whole.
TEST_F(PackedSetTest, LabelsAcrossTheReadersBuffer) {
    const int count = 30000;
    std::vector<std::string> labels;
    for (int n = 1; n <= count; ++n)
        labels.push_back("label-" + std::to_string(n * 7919 % 100003));
    std::string text = WithLabels(
        SetFileText(count, 1, 2, [](int n, int, int c) { return (n + c) % 2; }), 1, labels);
    // Blanks after the header's numbers, so that a buffer of 128 KiB ends inside a label.
    const std::size_t label = text.rfind("label-", 131068);
    text.insert(text.find("\r\n"), std::string(131069 - label, ' '));
    ASSERT_EQ(text.substr(131069, 6), "label-");
    TPackedSet set;
    LoadPackedSet(set, Write(text));
    ASSERT_EQ(set.Count(), count);
    for (int n = 1; n <= count; ++n) {
        ASSERT_EQ(set.Label(uint16_t(n)), labels[std::size_t(n - 1)]) << n;
        ASSERT_EQ(set.Cell(uint16_t(n), 1, 2), (n + 2) % 2) << n;
    }
}

// Read side by side, every file gives what the plain reading gives: the same cells, labels, the
// first too long label and the same error. Files of every quirk, and large ones whose runs of
// images begin where the common shape guesses them or elsewhere (a label of two lines' worth of
// CRs, a short row, a long row, a count above or below the images, a byte 26 half way).
TEST_F(PackedSetTest, ReadSideBySideGivesThePlainReading) {
    auto pixel = [](int n, int r, int c) { return (n * 31 + r * 7 + c * 3) % 5 < 2; };
    const std::string big = SetFileText(3000, 28, 28, pixel);
    std::vector<std::string> labels;
    for (int n = 1; n <= 3000; ++n)
        labels.push_back(n == 1700 ? std::string(70, 'x') : std::to_string(n % 10));
    const std::string labelled = WithLabels(big, 28, labels);
    const std::size_t middle = big.size() / 2;
    std::string shortRow = big, longRow = big, crOnly = big;
    shortRow.insert(shortRow.find("\r\n", middle), "\r\n");  // a row ends early
    longRow.insert(longRow.find("\r\n", middle), "0101");    // a row runs over
    crOnly.replace(crOnly.find("\r\n", middle), 2, "\r");    // a CR without its LF
    std::string twoLines = labelled;
    twoLines.insert(twoLines.find("\r\n", middle) + 2, "\r\n");  // a line more in the middle
    const std::string files[] = {
        big,
        labelled,
        shortRow,
        longRow,
        crOnly,
        twoLines,
        "2000" + big.substr(big.find(' ')),   // fewer than the file holds
        "4000" + big.substr(big.find(' ')),   // more than it holds
        "68536" + big.substr(big.find(' ')),  // the low 16 bits: 3000
        big.substr(0, middle) + "\x1a" + big.substr(middle),
        big.substr(0, middle),  // cut in the middle of an image
        "2 3 4\r\n\r\n0110\r\n1001\r\n0110\r\n\r\n1111\r\n0000\r\n1111\r\n",
        "2\r\n3\r\n4 and a word\r\nany text\r\n0110\r\n1001\r\n0110\r\n\r\n1111\r\n0000\r\n",
        "$2 +3 4\r\n\r\n01\r\n1111\r\n0000\r\n",
        "1 2 2\n\n00\n00\n",
        "3 0 4\r\n\r\n\r\n\r\n",
        "1 60 2\r\n",
        "x 2 2\r\n",
        "",
    };
    for (const std::string& bytes : files) {
        SCOPED_TRACE(bytes.substr(0, 20) + "... of " + std::to_string(bytes.size()) + " bytes");
        const std::string file = Write(bytes);
        TPackedSet plain;
        std::string plainError = "none";
        try {
            LoadPackedSet(plain, file);
        } catch (const MorvexError& e) {
            plainError = e.what();
        }
        for (const unsigned threads : {2u, 3u, 7u}) {
            SCOPED_TRACE(threads);
            TPackedSet split;
            std::string splitError = "none";
            try {
                LoadPackedSet(split, file, threads, 0);
            } catch (const MorvexError& e) {
                splitError = e.what();
            }
            ASSERT_EQ(splitError, plainError);
            ASSERT_EQ(split.Count(), plain.Count());
            ASSERT_EQ(split.Rows(), plain.Rows());
            ASSERT_EQ(split.Cols(), plain.Cols());
            ASSERT_EQ(split.LongLabel(), plain.LongLabel());
            for (uint32_t n = 1; n <= plain.Count(); ++n) {
                const auto n16 = static_cast<uint16_t>(n);
                ASSERT_EQ(split.Label(n16), plain.Label(n16)) << n;
                for (std::size_t w = 0; w < plain.Words(); ++w)
                    ASSERT_EQ(split.Bits(n16)[w], plain.Bits(n16)[w]) << n;
            }
        }
    }
}

}  // namespace
