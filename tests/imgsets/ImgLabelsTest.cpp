// Labels in separator lines: finding those lines by the reader's rules in odd files, and
// rewriting them so that the reader still gets the same cells.

#include "imgsets/ImgLabels.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "imgsets/ImgReader.h"
#include "imgsets/PackedSet.h"
#include "tests/support/TempDir.h"

namespace {

using Texts = std::vector<std::optional<std::string>>;

// Every cell of every image the reader gets, and the count and size.
std::string CellsOf(const std::string& file) {
    TPackedSet set;
    LoadPackedSet(set, file);
    std::string cells = std::to_string(set.Count()) + " " + std::to_string(set.Rows()) + " " +
                        std::to_string(set.Cols()) + ":";
    for (uint32_t n = 1; n <= set.Count(); ++n)
        for (int r = 1; r <= set.Rows(); ++r)
            for (int c = 1; c <= set.Cols(); ++c)
                cells += char('0' + set.Cell(static_cast<uint16_t>(n), r, c));
    return cells;
}

TEST(SetSeparatorsTest, OnlySeparatorTextsChangeInFilesOfEveryShape) {
    struct Case {
        const char* what;
        std::string file;
        Texts before;  // the separator texts found; none where the file has no such line
        std::vector<std::string> labels;
        std::string after;
    };
    const Case cases[] = {
        {"as the writer makes it",
         "2 1 2\r\nold\r\n01\r\n\r\n10\r\n",
         {"old", ""},
         {"x", "seven 7"},
         "2 1 2\r\nx\r\n01\r\nseven 7\r\n10\r\n"},
        {"labels taken away",
         "2 1 2\r\n3\r\n01\r\n4\r\n10\r\n",
         {"3", "4"},
         {"", ""},
         "2 1 2\r\n\r\n01\r\n\r\n10\r\n"},
        // Row "01" of 4 columns takes its CR LF and the next line's first character; the skip
        // then swallows the rest of that line, which is no separator line.
        {"a short row",
         "2 2 4\r\na\r\n01\r\n1111\r\n0000\r\nb\r\n1111\r\n0000\r\n",
         {"a", "b"},
         {"A", "B"},
         "2 2 4\r\nA\r\n01\r\n1111\r\n0000\r\nB\r\n1111\r\n0000\r\n"},
        {"a long row and text after the header's third number",
         "1\r\n1 2 words\r\nsep\r\n0110 more\r\n",
         {"sep"},
         {"new"},
         "1\r\n1 2 words\r\nnew\r\n0110 more\r\n"},
        {"CR line ends without LF", "1 1 2\rsep\r01\r", {"sep"}, {"s"}, "1 1 2\rs\r01\r"},
        // The skip after the header runs to the end: no image has its separator line.
        {"LF line ends only",
         "2 1 2\n\n01\n\n10\n",
         {std::nullopt, std::nullopt},
         {"", ""},
         "2 1 2\n\n01\n\n10\n"},
        // The text ends inside the second separator line; its label goes before the mark,
        // and the mark and everything after it stay.
        {"a byte 26 in a separator line",
         "2 1 2\r\nA\r\n01\r\nB\x1a\r\n10\r\n",
         {"A", "B"},
         {"x", "y"},
         "2 1 2\r\nx\r\n01\r\ny\x1a\r\n10\r\n"},
        {"a byte 26 before a separator line",
         std::string("2 1 2\r\nA\r\n01\r\n\x1a", 16) + "B\r\n10\r\n",
         {"A", std::nullopt},
         {"x", ""},
         std::string("2 1 2\r\nx\r\n01\r\n\x1a", 16) + "B\r\n10\r\n"},
        {"data after the last image",
         "1 1 2\r\n\r\n01\r\nextra\r\n\x1a tail",
         {""},
         {"L"},
         "1 1 2\r\nL\r\n01\r\nextra\r\n\x1a tail"},
        {"a last line without its line end", "1 1 2\r\nsep", {"sep"}, {"x"}, "1 1 2\r\nx"},
        {"no image", "0 3 3\r\nanything\r\n", {}, {}, "0 3 3\r\nanything\r\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.Write("set.img", c.file);
        const TSetSeparators set(file);
        ASSERT_EQ(set.Count(), c.before.size());
        for (std::size_t n = 1; n <= c.before.size(); ++n)
            EXPECT_EQ(set.Text(static_cast<uint16_t>(n)), c.before[n - 1]) << n;
        const std::string after = set.Relabelled(c.labels);
        EXPECT_EQ(after, c.after);
        // The reader gets the same cells, and the new texts are where the labels went.
        const std::string relabelled = dir.Write("relabelled.img", after);
        EXPECT_EQ(CellsOf(relabelled), CellsOf(file));
        const TSetSeparators again(relabelled);
        for (std::size_t n = 1; n <= c.before.size(); ++n)
            if (c.before[n - 1]) {
                EXPECT_EQ(again.Text(static_cast<uint16_t>(n)), c.labels[n - 1]) << n;
            }
    }
}

TEST(SetSeparatorsTest, ALabelForALineTheFileDoesNotHoldIsRefused) {
    TempDir dir;
    // A count of -1 is 65535 images of no cells: two separator lines, then the end.
    const TSetSeparators many(dir.Write("many.img", "-1 0 0\r\na\r\nb\r\n"));
    ASSERT_EQ(many.Count(), 65535);
    EXPECT_EQ(many.Text(1), "a");
    EXPECT_EQ(many.Text(2), "b");
    EXPECT_EQ(many.Text(3), std::nullopt);
    std::vector<std::string> labels(65535);
    labels[1] = "two";
    EXPECT_EQ(many.Relabelled(labels), "-1 0 0\r\n\r\ntwo\r\n");  // image 1 loses its label
    labels[65534] = "last";
    EXPECT_THROW(many.Relabelled(labels), MorvexError);

    const TSetSeparators set(dir.Write("lf.img", "2 1 2\n\n01\n\n10\n"));
    try {
        set.Relabelled({"", "x"});
        FAIL() << "no error";
    } catch (const MorvexError& e) {
        EXPECT_STREQ(e.what(),
                     "the file ends before the separator line of image 2, which cannot take a "
                     "label");
    }
}

TEST(SetSeparatorsTest, FilesTheReaderRefusesAreRefusedWithItsText) {
    TempDir dir;
    struct Case {
        std::string file;
        const char* text;
    };
    const Case cases[] = {
        {dir.Write("bad.img", "x 1 2\r\n\r\n01\r\n"), "Invalid numeric input"},
        {dir.Write("wide.img", "1 1 51\r\n"), "Image set too large: at most 50 x 50 cells"},
        {dir.File("missing.img"), "File not found"},
        {dir.Path().string(), "File access denied"},
        {"/dev/null", "File access denied"},
    };
    for (const Case& c : cases) {
        try {
            const TSetSeparators set(c.file);
            ADD_FAILURE() << c.file << ": no error";
        } catch (const MorvexError& e) {
            EXPECT_STREQ(e.what(), c.text) << c.file;
        }
    }
}

TEST(LabelTextTest, BlanksAroundAreNoPartOfALabelAndLineEndsCannotBeInOne) {
    EXPECT_EQ(TrimLabel("  3\t "), "3");
    EXPECT_EQ(TrimLabel(" two words "), "two words");
    EXPECT_EQ(TrimLabel(" \t\r\n"), "");
    EXPECT_EQ(TrimLabel("a\x1a "), "a\x1a");  // the mark is no blank: it stays to be refused
    EXPECT_EQ(LabelFault(std::string(64, 'x')), nullptr);
    EXPECT_EQ(LabelFault(""), nullptr);
    EXPECT_STREQ(LabelFault(std::string(65, 'x')), "a label is at most 64 bytes");
    for (const char* bad : {"a\rb", "a\nb", "a\x1a"})
        EXPECT_STREQ(LabelFault(bad), "a label holds no CR, LF or byte 26") << bad;
}

}  // namespace
