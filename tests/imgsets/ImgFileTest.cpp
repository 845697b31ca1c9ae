#include "imgsets/ImgFile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "imgsets/PackedSet.h"
#include "tests/support/FileTexts.h"
#include "tests/support/MemoryLimit.h"
#include "tests/support/TempDir.h"

using namespace std::string_literals;

namespace {

// The cells of image n of a bank, rows x cols, as lines of '0'/'1'.
std::vector<std::string> Cells(const TImgBank& bank, int n, int rows, int cols) {
    std::vector<std::string> lines;
    for (int r = 1; r <= rows; ++r) {
        std::string line;
        for (int c = 1; c <= cols; ++c)
            line += char('0' + bank[n](r, c));
        lines.push_back(line);
    }
    return lines;
}

using Lines = std::vector<std::string>;

class ImgFileTest : public ::testing::Test {
protected:
    std::unique_ptr<TImgSets> sets = std::make_unique<TImgSets>();
    TempDir dir;

    std::string Load(std::string_view bytes, TSetKind kind = LS) {
        const std::string file = dir.Write("set.img", bytes);
        LoadImgFile(*sets, file, kind);
        return file;
    }
    std::string LoadError(std::string_view bytes, TSetKind kind = LS) {
        try {
            Load(bytes, kind);
        } catch (const MorvexError& e) {
            return e.what();
        }
        return "no error";
    }
};

}  // namespace

TEST_F(ImgFileTest, ReadsTheTwoImageExample) {
    LoadImgFile(*sets, MORVEX_FIXTURES "/two-images.img", TS);
    EXPECT_EQ(sets->TSCount, 2);
    EXPECT_EQ(sets->LSCount, 0);
    EXPECT_EQ(sets->Rows, 3);
    EXPECT_EQ(sets->Cols, 4);
    EXPECT_EQ(Cells(sets->TSBank, 1, 3, 4), (Lines{"0110", "1001", "0110"}));
    EXPECT_EQ(Cells(sets->TSBank, 2, 3, 4), (Lines{"1111", "0000", "1111"}));
    EXPECT_EQ(sets->TSBank[3](1, 1), 0);
    // The reader sets no flag and no current number.
    EXPECT_EQ(sets->TSLoaded, 0);
    EXPECT_EQ(sets->CurTS, 0);
}

TEST_F(ImgFileTest, LayoutVariantsReadTheSame) {
    const std::string body = "\r\n0110\r\n1001\r\n0110\r\nsep text\r\n1111\r\n0000\r\n1111\r\n";
    const std::string headers[] = {
        "2 3 4\r\n",
        "2\r\n3\r\n4\r\n",              // spread over three lines
        "2 3 4 word\r\n",               // text after the third number
        "$2 +3 4\r\n",                  // hexadecimal and a plus sign
        "  \t2\t 3\r\n\r\n 4 5 6\r\n",  // blanks and empty lines between numbers
    };
    for (const auto& header : headers) {
        Load(header + body);
        EXPECT_EQ(sets->LSCount, 2) << header;
        EXPECT_EQ(sets->Rows, 3) << header;
        EXPECT_EQ(sets->Cols, 4) << header;
        EXPECT_EQ(Cells(sets->LSBank, 1, 3, 4), (Lines{"0110", "1001", "0110"})) << header;
        EXPECT_EQ(Cells(sets->LSBank, 2, 3, 4), (Lines{"1111", "0000", "1111"})) << header;
    }
}

TEST_F(ImgFileTest, OddRowsAndEarlyEnds) {
    const struct {
        const char* what;
        std::string bytes;
        Lines image1;
    } cases[] = {
        // The CR and LF of a short row count as 1s; the row's skip then swallows "1111".
        {"short row", "1 2 4\r\n\r\n01\r\n1111\r\n0000\r\n", {"0111", "0000"}},
        {"long row", "1 1 4\r\n\r\n0110abc\r\n", {"0110"}},
        {"blank cell", "1 1 4\r\n\r\n0 10\r\n", {"0110"}},
        {"file ends early", "1 3 2\r\n\r\n00\r\n", {"00", "11", "11"}},
        {"end mark mid image",
         "1 3 2\r\n\r\n00\r\n0\x1a"
         "0\r\n00\r\n",
         {"00", "01", "11"}},
        {"LF line ends only", "1 2 2\n\n00\n00\n", {"11", "11"}},
        {"separator holds text", "1 1 2\r\n00 01\r\n00\r\n", {"00"}},
    };
    for (const auto& c : cases) {
        Load(c.bytes);
        EXPECT_EQ(Cells(sets->LSBank, 1, sets->Rows, sets->Cols), c.image1) << c.what;
    }
}

TEST_F(ImgFileTest, HeaderTruncationsKeepLowBits) {
    Load("1 266 10\r\n\r\n" + std::string(10, '0') + "\r\n");
    EXPECT_EQ(sets->LSCount, 1);
    EXPECT_EQ(sets->Rows, 10);  // 266 keeps its low 8 bits
    EXPECT_EQ(sets->Cols, 10);
    Load("$10002 1 1\r\n\r\n0\r\n\r\n0\r\n");
    EXPECT_EQ(sets->LSCount, 2);  // 65538 keeps its low 16 bits
}

TEST_F(ImgFileTest, EmptyFileCommitsAnEmptySet) {
    sets->Rows = 5;
    sets->Cols = 5;
    sets->LSCount = 7;
    Load("");
    EXPECT_EQ(sets->LSCount, 0);
    EXPECT_EQ(sets->Rows, 0);
    EXPECT_EQ(sets->Cols, 0);
}

TEST_F(ImgFileTest, FailedReadsLeaveTheSetAlone) {
    const char* const kTooLarge =
        "Image set too large: at most 100 images of at most 50 x 50 cells";
    Load("1 2 2\r\n\r\n01\r\n10\r\n");
    const struct {
        std::string bytes;
        const char* error;
        int rows, cols;  // what the shared size holds afterwards
    } cases[] = {
        {"x 3 4\r\n", "Invalid numeric input", 3, 4},
        {"1 + 4\r\n", "Invalid numeric input", 2, 4},
        {"1 3 $\r\n", "Invalid numeric input", 3, 2},
        // An invalid number with a size too large: each size that fits is still taken.
        {"x 60 4\r\n", "Invalid numeric input", 2, 4},
        // A header refused as too large changes neither size.
        {"101 3 4\r\n", kTooLarge, 2, 2},
        {"-1 3 4\r\n", kTooLarge, 2, 2},
        {"1 51 4\r\n", kTooLarge, 2, 2},
        {"1 60 20\r\n", kTooLarge, 2, 2},
        {"1 3 307\r\n", kTooLarge, 2, 2},
    };
    for (const auto& c : cases) {
        sets->Rows = 2;
        sets->Cols = 2;
        EXPECT_EQ(LoadError(c.bytes), c.error) << c.bytes;
        EXPECT_EQ(sets->Rows, c.rows) << c.bytes;
        EXPECT_EQ(sets->Cols, c.cols) << c.bytes;
        EXPECT_EQ(sets->LSCount, 1) << c.bytes;
        EXPECT_EQ(Cells(sets->LSBank, 1, 2, 2), (Lines{"01", "10"})) << c.bytes;
    }
}

// Only a '0' is a background cell: every other byte value but the end mark, at every place
// of a full-width row, is a figure cell.
TEST_F(ImgFileTest, EveryCharacterButZeroIsAFigureCell) {
    std::string bytes = "1 50 50\r\n\r\n";
    std::string expected;
    for (int i = 0; i < 2500; ++i) {
        const auto value = static_cast<char>(i / 2 % 256);
        const char ch = i % 2 == 0 || value == kEndMark ? '0' : value;
        bytes += ch;
        expected += ch == '0' ? '0' : '1';
        if (i % 50 == 49)
            bytes += "\r\n";
    }
    Load(bytes);
    std::string cells;
    for (const std::string& line : Cells(sets->LSBank, 1, 50, 50))
        cells += line;
    EXPECT_EQ(cells, expected);
}

// Rows are converted several cells at a time in a way that depends on the width: at every
// width, rows that stand whole in the buffer and rows that are short or end otherwise (which
// take the character-by-character path) give the cells their characters name.
TEST_F(ImgFileTest, EveryWidthReadsEveryCell) {
    for (int cols = 1; cols <= 50; ++cols) {
        std::string bytes = "2 3 " + std::to_string(cols) + "\r\n";
        Lines expected;
        for (int n = 0; n < 2; ++n) {
            bytes += "\r\n";
            for (int r = 0; r < 3; ++r) {
                std::string line;
                for (int c = 0; c < cols; ++c)
                    line += (n * 5 + r * 3 + c * c + cols) % 7 < 3 ? '1' : '0';
                expected.push_back(line);
                // The middle row of the second image ends in a lone LF, an ordinary character:
                // its line end is the last row's CR, and the last row reads past the end.
                bytes += line + (n == 1 && r == 1 ? "\n" : "\r\n");
            }
        }
        Load(bytes);
        EXPECT_EQ(Cells(sets->LSBank, 1, 3, cols), Lines(expected.begin(), expected.begin() + 3))
            << cols;
        EXPECT_EQ(Cells(sets->LSBank, 2, 3, cols),
                  (Lines{expected[3], expected[4], std::string(cols, '1')}))
            << cols;
    }
}

TEST_F(ImgFileTest, FullCapacityReads) {
    // Image n has its figure in row (n - 1) % 50 + 1 only.
    const std::string bytes =
        SetFileText(100, 50, 50, [](int n, int r, int) { return r == (n - 1) % 50 + 1; });
    Load(bytes, TS);
    EXPECT_EQ(sets->TSCount, 100);
    for (int n = 1; n <= 100; ++n) {
        for (int r = 1; r <= 50; ++r) {
            const int expected = r == (n - 1) % 50 + 1;
            EXPECT_EQ(sets->TSBank[n](r, 1), expected) << n << " " << r;
            EXPECT_EQ(sets->TSBank[n](r, 50), expected) << n << " " << r;
        }
    }
}

TEST_F(ImgFileTest, OpenErrors) {
    const struct {
        std::string path;
        const char* error;
    } cases[] = {
        {dir.File("missing.img"), "File not found"},
        {dir.File("missing-folder/set.img"), "Invalid filename"},
        {dir.Path().string(), "File access denied"},
    };
    for (const auto& c : cases) {
        try {
            LoadImgFile(*sets, c.path, LS);
            ADD_FAILURE() << c.path;
        } catch (const InOutError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(sets->Rows, 0);
        EXPECT_EQ(sets->LSCount, 0);
    }
}

TEST_F(ImgFileTest, UnreadableFileIsAccessDenied) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission";
    const std::string file = dir.Write("locked.img", "1 1 1\r\n\r\n1\r\n");
    std::filesystem::permissions(file, std::filesystem::perms::none);
    try {
        LoadImgFile(*sets, file, LS);
        FAIL() << "no error";
    } catch (const InOutError& e) {
        EXPECT_STREQ(e.what(), "File access denied");
    }
}

// One size serves both sets: a learning set read at 10 x 10 is then seen at the test set's
// 12 x 12, its new cells holding what the staging bank held when it was read (zeros here).
TEST_F(ImgFileTest, SecondSetResizesTheFirst) {
    Load(SetFileText(3, 10, 10, [](int, int, int) { return true; }), LS);
    Load(SetFileText(2, 12, 12, nullptr), TS);
    EXPECT_EQ(sets->Rows, 12);
    EXPECT_EQ(sets->Cols, 12);
    const Lines image = Cells(sets->LSBank, 1, 12, 12);
    for (int r = 0; r < 10; ++r)
        EXPECT_EQ(image[r], "111111111100") << r;
    EXPECT_EQ(image[10], std::string(12, '0'));
    EXPECT_EQ(image[11], std::string(12, '0'));
}

TEST_F(ImgFileTest, FewerImagesLeaveOldSlotsOutOfUse) {
    Load("3 1 1\r\n\r\n1\r\n\r\n1\r\n\r\n1\r\n");
    Load("1 1 1\r\n\r\n0\r\n");
    EXPECT_EQ(sets->LSCount, 1);
    EXPECT_EQ(sets->LSBank[1](1, 1), 0);
    EXPECT_EQ(sets->LSBank[3](1, 1), 1);  // the staging bank still held it
}

TEST_F(ImgFileTest, AppendWritesExactLines) {
    TBinImg img{};
    img(1, 1) = 1;
    img(1, 3) = 1;
    img(2, 2) = 1;
    img(3, 3) = 1;  // outside the 2 x 3 size: never written
    const std::string file = dir.File("new.img");
    AppendImgFile(file, 0, img, 2, 3);
    EXPECT_EQ(TempDir::Read(file), "\r\n101\r\n010\r\n");

    AppendImgFile(file, 1, img, 1, 2);
    EXPECT_EQ(TempDir::Read(file), "\r\n101\r\n010\r\n\r\n10\r\n");

    const std::string marked = dir.Write("marked.img", "1 1 1\r\n\r\n1\r\n\x1a");
    AppendImgFile(marked, 1, img, 1, 1);
    EXPECT_EQ(TempDir::Read(marked), "1 1 1\r\n\r\n1\r\n\r\n1\r\n");

    const std::string unended = dir.Write("unended.img", "1 1 1\r\n\r\n1");
    AppendImgFile(unended, 1, img, 1, 1);
    EXPECT_EQ(TempDir::Read(unended), "1 1 1\r\n\r\n1\r\n1\r\n");

    AppendImgFile(dir.File("empty.img"), 0, img, 0, 5);
    EXPECT_EQ(TempDir::Read(dir.File("empty.img")), "\r\n");
}

TEST_F(ImgFileTest, AppendedFileReadsOnceAHeaderIsPutInFront) {
    TBinImg a{}, b{};
    a(1, 2) = 1;
    b(2, 1) = 1;
    const std::string file = dir.File("drawn.img");
    AppendImgFile(file, 0, a, 2, 2);
    AppendImgFile(file, 1, b, 2, 2);
    Load("2 2 2\r\n" + TempDir::Read(file));
    EXPECT_EQ(sets->LSCount, 2);
    EXPECT_EQ(Cells(sets->LSBank, 1, 2, 2), (Lines{"01", "00"}));
    EXPECT_EQ(Cells(sets->LSBank, 2, 2, 2), (Lines{"00", "10"}));
}

TEST_F(ImgFileTest, AppendErrors) {
    TBinImg img{};
    const struct {
        std::string path;
        uint8_t exists;
        const char* error;
    } cases[] = {
        {"/dev/full", 1, "Disk full"},
        {dir.File("missing-folder/new.img"), 0, "Invalid filename"},
        {dir.File("gone.img"), 1, "File not found"},
        {dir.Path().string(), 1, "File access denied"},
    };
    for (const auto& c : cases) {
        try {
            AppendImgFile(c.path, c.exists, img, 2, 2);
            ADD_FAILURE() << c.path;
        } catch (const InOutError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.path;
        }
    }
}

// Programs that append to one file at the same time (two windows, a slow or network disk)
// never write over each other's images: every image of every one is in the file, whole.
TEST(AppendImgFileTest, ProgramsAppendingAtOnceLoseNoImage) {
    TempDir dir;
    const std::string file = dir.Write("shared.img", "");
    constexpr int kPrograms = 4, kImages = 150, kRows = 20, kCols = 30;
    std::vector<pid_t> children;
    for (int p = 0; p < kPrograms; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Program p draws every cell of its images as 1 in column p + 1 only.
            TBinImg img{};
            for (int r = 1; r <= kRows; ++r)
                img(r, p + 1) = 1;
            for (int i = 0; i < kImages; ++i)
                AppendImgFile(file, 1, img, kRows, kCols);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string bytes = TempDir::Read(file);
    const std::size_t recordSize = 2 + kRows * (kCols + 2);
    ASSERT_EQ(bytes.size(), recordSize * kPrograms * kImages);
    int perProgram[kPrograms] = {};
    for (std::size_t at = 0; at < bytes.size(); at += recordSize) {
        const std::string record = bytes.substr(at, recordSize);
        const std::size_t one = record.find('1');
        ASSERT_NE(one, std::string::npos);
        const int p = int(one - 2);
        ASSERT_TRUE(p >= 0 && p < kPrograms) << "image " << at / recordSize << " is torn";
        std::string row = std::string(kCols, '0') + "\r\n";
        row[std::size_t(p)] = '1';
        std::string whole = "\r\n";
        for (int r = 0; r < kRows; ++r)
            whole += row;
        ASSERT_EQ(record, whole) << "image " << at / recordSize << " is torn";
        ++perProgram[p];
    }
    for (int p = 0; p < kPrograms; ++p)
        EXPECT_EQ(perProgram[p], kImages) << "program " << p;
}

// Separator lines of half a gigabyte, made of a hole in a sparse file (zero bytes, blanks to
// the reader) or with a byte of text at either end of such a hole: the window's store and the
// shell program's read them under a limit of much less, the labels and the length of the long
// text as short lines would give them.
TEST_F(ImgFileTest, ASeparatorLineOfHalfAGigabyteTakesNoMoreMemoryThanAShortOne) {
    if (!kMemoryLimitsWork)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
    constexpr std::streamoff kHole = std::streamoff{1} << 29;
    const std::string file = dir.File("long-separators.img");
    {
        std::ofstream out(file, std::ios::binary);
        out << "3 1 2\r\n";
        out.seekp(kHole, std::ios::cur);  // image 1: nothing but zero bytes
        out << "\r\n01\r\n x";
        out.seekp(kHole, std::ios::cur);  // image 2: text at both ends
        out << "y \r\n10\r\n seven \r\n11\r\n";
    }
    const int code = RunUnderMemoryLimit(rlim_t{192} << 20, [&] {
        LoadImgFile(*sets, file, LS);
        if (sets->LSCount != 3 || sets->LSBank[1](1, 2) != 1 || sets->LSBank[2](1, 1) != 1 ||
            sets->LSBank[3](1, 2) != 1)
            return 1;
        TPackedSet packed;
        LoadPackedSet(packed, file);
        if (packed.Label(1) != "" || packed.Label(2) != "" || packed.Label(3) != "seven" ||
            packed.LongLabel() != 2)
            return 2;
        try {
            packed.CheckLabels();
        } catch (const LabelLengthError& e) {
            const std::string length = std::to_string(kHole + 2);
            return std::string(e.what()) == "image 2: its separator line holds " + length +
                                                " bytes, more than the 64 of a label"
                       ? 0
                       : 3;
        }
        return 4;
    });
    EXPECT_EQ(code, 0) << "1: the window's cells, 2: the labels, 3: the length, 100: an "
                          "exception (memory ran out)";
}
