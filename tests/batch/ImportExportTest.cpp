// morvex-batch import and export, run as the user runs them, and the picture arithmetic under
// import tested on its own.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "batch/Export.h"
#include "batch/Import.h"
#include "imgsets/ImgFile.h"
#include "tests/batch/BatchRun.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

std::string Encode(const QImage& picture, const char* format) {
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&device, format)) << format;
    return bytes.toStdString();
}

// 40 x 30 white paper with a black block over pixels x 10 to 29, y 5 to 24: in 6 x 8 cells of
// 5 x 5 pixels the block covers rows 2 to 5, columns 3 to 6 exactly.
QImage BlockPicture() {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 5; y < 25; ++y)
        for (int x = 10; x < 30; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 0));
    return picture;
}

// BlockPicture as a set file of one 6 x 8 image: the block the figure, or the paper.
std::string BlockSet(bool blockIsFigure) {
    return SetFileText(1, 6, 8, [blockIsFigure](int, int r, int c) {
        const bool block = r >= 2 && r <= 5 && c >= 3 && c <= 6;
        return block == blockIsFigure;
    });
}

const std::string kCapacityText = CapacityError().what();

TEST(AreaAverageTest, EveryPixelCountsByTheAreaItSharesWithACell) {
    struct Case {
        const char* what;
        int width, height, rows, cols;
        std::vector<uint8_t> grey;
        std::vector<double> mean;
    };
    const Case cases[] = {
        {"one cell per pixel", 2, 2, 2, 2, {0, 10, 20, 30}, {0, 10, 20, 30}},
        {"two pixels per cell", 4, 1, 1, 2, {0, 100, 200, 255}, {50, 227.5}},
        // Cell 1 holds pixel 1 and half of pixel 2: (0 + 255 / 2) / 1.5.
        {"a pixel split between cells", 3, 1, 1, 2, {0, 255, 255}, {85, 255}},
        // Cells of 1.5 x 1.5 pixels over a white L: the bottom right cell holds a whole white
        // pixel, two white halves and a black quarter, so 2 of its 2.25 pixels are white.
        {"a pixel split down and across",
         3,
         3,
         2,
         2,
         {0, 0, 255, 0, 0, 255, 255, 255, 255},
         {0, 170, 170, 2040.0 / 9}},
        {"a cell inside one pixel", 1, 1, 3, 2, {77}, {77, 77, 77, 77, 77, 77}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AreaAverage(c.grey, c.width, c.height, c.rows, c.cols), c.mean) << c.what;
}

TEST(OtsuThresholdTest, SplitsBetweenTheDarkAndTheBrightLevels) {
    struct Case {
        const char* what;
        std::vector<uint8_t> grey;
        int threshold;
    };
    const Case cases[] = {
        // Every level from 0 to 254 splits black from white alike: the middle one is taken.
        {"black and white", {0, 0, 255, 255, 255}, 127},
        {"two greys", {40, 40, 40, 200}, 119},
        {"one level", {90, 90, 90}, 90},
        {"no pixel", {}, 0},
        // Scanned paper: noise around two levels; the split falls in the middle of the gap
        // between the brightest ink (30) and the darkest paper (210).
        {"noisy paper and ink", {20, 25, 30, 22, 210, 220, 230, 215, 225}, 119},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OtsuThreshold(c.grey), c.threshold) << c.what;
}

TEST(GreyLevelsTest, TransparentPartsLieOnWhitePaper) {
    QImage picture(4, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(0, 0, 0, 255));
    picture.setPixel(1, 0, qRgba(0, 0, 0, 0));
    picture.setPixel(2, 0, qRgba(0, 0, 0, 128));
    picture.setPixel(3, 0, qRgba(255, 0, 0, 255));
    EXPECT_EQ(GreyLevels(picture), (std::vector<uint8_t>{0, 255, 127, uint8_t(qGray(255, 0, 0))}));
}

class ImportTest : public ::testing::Test {
protected:
    std::string Picture(const std::string& name, const char* format = "PNG") {
        return dir.Write(name, Encode(BlockPicture(), format));
    }
    TempDir dir;
};

TEST_F(ImportTest, EveryBuiltInFormatGivesTheSameCells) {
    for (const char* format : {"PNG", "BMP", "PPM", "PGM", "PBM", "XPM"}) {
        const std::string picture = Picture(std::string("block.") + format, format);
        const BatchRun run =
            RunBatch({"import", "--rows", "6", "--cols", "8", "--invert", picture});
        EXPECT_EQ(run.exitCode, 0) << format << run.err;
        EXPECT_EQ(run.out, BlockSet(true)) << format;
        EXPECT_EQ(run.err, "") << format;
    }
}

TEST_F(ImportTest, WithoutInvertTheBrightPaperIsFigure) {
    const BatchRun run = RunBatch({"import", "--rows", "6", "--cols", "8", Picture("b.png")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, BlockSet(false));
}

TEST_F(ImportTest, AGivenThresholdDecidesCellsThatAStrokeOnlyPartlyCovers) {
    // A 4 x 1 picture of grey levels 0, 100, 200 and 255, to 1 x 4 cells.
    QImage picture(4, 1, QImage::Format_Grayscale8);
    const uchar levels[] = {0, 100, 200, 255};
    for (int x = 0; x < 4; ++x)
        picture.setPixel(x, 0, qRgb(levels[x], levels[x], levels[x]));
    const std::string file = dir.Write("greys.png", Encode(picture, "PNG"));
    struct Case {
        std::vector<std::string> options;
        const char* cells;
    };
    const Case cases[] = {
        {{"--threshold", "99"}, "0111"},
        {{"--threshold", "100"}, "0011"},  // brighter than, not as bright as
        {{"--threshold", "254.5"}, "0001"},
        {{"--threshold", "0"}, "0111"},
        {{"--threshold", "255"}, "0000"},
        {{"--threshold", "100", "--invert"}, "1100"},  // the negative: 255, 155, 55, 0
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"import", "--rows", "1", "--cols", "4", file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const BatchRun run = RunBatch(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, SetFileText({TestImage{c.cells}})) << c.options[1];
    }
}

TEST_F(ImportTest, TheSetFileOpensWithTheProgramsReaderImageByImage) {
    QImage other = BlockPicture().mirrored(true, false);  // the block moves to columns 3 to 6
    other.fill(Qt::white);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x)
            other.setPixel(x, y, qRgb(0, 0, 0));
    const std::string set = dir.File("out.img");
    const BatchRun run =
        RunBatch({"import", "--rows", "6", "--cols", "8", "--invert", Picture("a.png"),
                  dir.Write("b.bmp", Encode(other, "BMP")), Picture("c.pgm", "PGM"), "-o", set});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    auto sets = std::make_unique<TImgSets>();
    LoadImgFile(*sets, set, LS);
    ASSERT_EQ(sets->LSCount, 3);
    EXPECT_EQ(sets->Rows, 6);
    EXPECT_EQ(sets->Cols, 8);
    for (int r = 1; r <= 6; ++r)
        for (int c = 1; c <= 8; ++c) {
            const bool block = r >= 2 && r <= 5 && c >= 3 && c <= 6;
            EXPECT_EQ(sets->LSBank[1](r, c), block ? 1 : 0);
            EXPECT_EQ(sets->LSBank[2](r, c), r <= 2 ? 1 : 0);
            EXPECT_EQ(sets->LSBank[3](r, c), block ? 1 : 0);
        }
    // The bytes are the ones standard output gets.
    const BatchRun toStdout = RunBatch({"import", "--rows", "6", "--cols", "8", "--invert",
                                        dir.File("a.png"), dir.File("b.bmp"), dir.File("c.pgm")});
    EXPECT_EQ(toStdout.out, TempDir::Read(set));
}

TEST_F(ImportTest, TooManyPicturesOrCellsAreRefusedBeforeAnythingIsWritten) {
    const std::string picture = Picture("p.png");
    const std::string set = dir.Write("kept.img", "old bytes");
    std::vector<std::string> many = {"import", "--rows", "5", "--cols", "5", "-o", set};
    for (int i = 0; i < 101; ++i)
        many.push_back(picture);
    std::vector<std::string> hundred(many.begin(), many.end() - 1);
    const BatchRun tooMany = RunBatch(many);
    EXPECT_EQ(tooMany.exitCode, 1);
    EXPECT_EQ(tooMany.err, "morvex-batch: " + kCapacityText + "\n");
    EXPECT_EQ(TempDir::Read(set), "old bytes");
    // A size the store cannot hold is a usage error, as every option out of its range is.
    struct Case {
        const char *option, *value;
    };
    for (const Case c :
         {Case{"--rows", "51"}, Case{"--rows", "0"}, Case{"--cols", "300"}, Case{"--cols", "-1"}}) {
        const bool rows = std::string(c.option) == "--rows";
        const BatchRun run = RunBatch({"import", "--rows", rows ? c.value : "5", "--cols",
                                       rows ? "5" : c.value, picture, "-o", set});
        EXPECT_EQ(run.exitCode, 2) << c.option << " " << c.value;
        EXPECT_EQ(run.err, std::string("morvex-batch: import: ") + c.option +
                               " takes a whole number from 1 to 50, not '" + c.value +
                               "'\nmorvex-batch: try 'morvex-batch import --help'\n");
        EXPECT_EQ(TempDir::Read(set), "old bytes");
    }
    // The capacity itself is fine.
    hundred[2] = hundred[4] = "50";
    const BatchRun run = RunBatch(hundred);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    auto sets = std::make_unique<TImgSets>();
    LoadImgFile(*sets, set, LS);
    EXPECT_EQ(sets->LSCount, 100);
}

TEST_F(ImportTest, APictureThatCannotBeReadIsNamedAndNothingIsWritten) {
    const std::string good = Picture("good.png");
    const std::string set = dir.Write("kept.img", "old bytes");
    mkfifo(dir.File("fifo").c_str(), 0600);  // never opened: the names before it fail first
    struct Case {
        std::string file, text;
    };
    const Case cases[] = {
        {dir.File("missing.png"), "File not found"},
        {dir.File("no-folder/x.png"), "Invalid filename"},
        {dir.Write("text.png", "not a picture\r\n"), "Unsupported image format"},
        {dir.Write("empty.png", ""), "Unsupported image format"},
        {dir.Write("cut.png", Encode(BlockPicture(), "PNG").substr(0, 60)),
         "Unable to read image data"},
        {dir.Path().string(), "File access denied"},
        {"/dev/zero", "File access denied"},
    };
    for (const Case& c : cases) {
        const BatchRun run =
            RunBatch({"import", "--rows", "6", "--cols", "8", good, c.file, good, "-o", set});
        EXPECT_EQ(run.exitCode, 1) << c.file;
        EXPECT_EQ(run.err.rfind("morvex-batch: " + c.file + ": " + c.text, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(TempDir::Read(set), "old bytes") << c.file;
    }
    // A set that cannot be written is named with the program's text.
    const BatchRun run =
        RunBatch({"import", "--rows", "6", "--cols", "8", good, "-o", dir.File("no/set.img")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "morvex-batch: " + dir.File("no/set.img") + ": Invalid filename\n");
}

TEST_F(ImportTest, HostileNamesReachTheirFiles) {
    // Bytes that are no UTF-8, a line end, blanks and a leading dash behind "--".
    const std::string odd = "p\xff\xfe ic\nture -x.png";
    const std::string picture = dir.Write(odd, Encode(BlockPicture(), "PNG"));
    const std::string set = dir.File("set \xe9\r.img");
    const BatchRun run =
        RunBatch({"import", "--rows", "6", "--cols", "8", "--invert", "-o", set, "--", picture});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TempDir::Read(set), BlockSet(true));
    const BatchRun missing = RunBatch({"import", "--rows", "1", "--cols", "1", picture + "\xff"});
    EXPECT_EQ(missing.err, "morvex-batch: " + picture + "\xff: File not found\n");
}

TEST(BatchCommandLineTest, WhatItDoesNotUnderstandIsAUsageError) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frob"},
        {"import", "--rows", "6", "x.png"},
        {"import", "--rows", "0", "--cols", "8", "x.png"},
        {"import", "--rows", "six", "--cols", "8", "x.png"},
        {"import", "--rows", "6", "--cols", "8"},
        {"import", "--rows", "6", "--cols", "8", "--threshold", "256", "x.png"},
        {"import", "--rows", "6", "--cols", "8", "--threshold", "dark", "x.png"},
        {"import", "--rows", "6", "--cols", "8", "--colour", "x.png"},
        {"export", "set.img"},
        {"export", "set.img", "dir", "--scale", "0"},
        {"export", "set.img", "dir", "--scale", "101"},
        {"export", "set.img", "dir", "more"},
    };
    for (const auto& args : cases) {
        const BatchRun run = RunBatch(args);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    }
}

TEST(BatchCommandLineTest, HelpDocumentsEverySubcommandAndOption) {
    const BatchRun all = RunBatch({"--help"});
    EXPECT_EQ(all.exitCode, 0);
    const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
        {"classify",
         {"--measure", "minkowski", "hamming", "tanimoto", "--order", "--moments", "--test",
          "--table", "--csv", "LEARNING-SET", "TEST-SET"}},
        {"evaluate",
         {"--measure", "--order", "--moments", "--all", "--csv", "--jobs", "--quiet",
          "LEARNING-SET", "TEST-SET", "hold-one-out"}},
        {"import", {"--rows", "--cols", "--threshold", "--invert", "--output", "IMAGE"}},
        {"export", {"--scale", "SET", "DIR"}},
    };
    for (const auto& [command, words] : commands) {
        const BatchRun one = RunBatch({command, "--help"});
        EXPECT_EQ(one.exitCode, 0) << command;
        EXPECT_NE(all.out.find("Usage: morvex-batch " + command), std::string::npos) << command;
        for (const std::string& word : words) {
            EXPECT_NE(one.out.find(word), std::string::npos) << command << " " << word;
            EXPECT_NE(all.out.find(word), std::string::npos) << word;
        }
    }
}

// Two images of 3 x 4 (the file format's own example) and a third of 2 figure cells.
const std::string kThreeImages =
    SetFileText({{"0110", "1001", "0110"}, {"1111", "0000", "1111"}, {"1000", "0000", "0001"}});

TEST(ExportTest, EveryImageBecomesAPictureOfItsCells) {
    TempDir dir;
    const std::string set = dir.Write("three.img", kThreeImages);
    const BatchRun run = RunBatch({"export", set, dir.File("pictures"), "--scale", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto sets = std::make_unique<TImgSets>();
    LoadImgFile(*sets, set, LS);
    for (int n = 1; n <= 3; ++n) {
        QImageReader reader(
            QString::fromStdString(dir.File("pictures/" + std::to_string(n) + ".png")));
        EXPECT_EQ(reader.format(), "png");
        const QImage picture = reader.read();
        ASSERT_EQ(picture.size(), QSize(12, 9)) << n;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(picture.pixel(x, y), sets->LSBank[n](y / 3 + 1, x / 3 + 1)
                                                   ? qRgb(255, 255, 255)
                                                   : qRgb(0, 0, 0))
                    << n << " " << x << "," << y;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("pictures/4.png")));
}

TEST(ExportTest, ImportingTheExportedPicturesGivesTheSetBack) {
    TempDir dir;
    const std::string set = dir.Write("three.img", kThreeImages);
    ASSERT_EQ(RunBatch({"export", set, dir.File("pictures")}).exitCode, 0);  // scale 10
    const BatchRun run = RunBatch({"import", "--rows", "3", "--cols", "4", "--threshold", "127",
                                   dir.File("pictures/1.png"), dir.File("pictures/2.png"),
                                   dir.File("pictures/3.png")});
    EXPECT_EQ(run.out, kThreeImages);
    EXPECT_EQ(QImage(QString::fromStdString(dir.File("pictures/1.png"))).size(), QSize(40, 30));
}

TEST(ExportTest, ASetThatCannotBeReadOrWrittenIsNamed) {
    TempDir dir;
    const std::string set = dir.Write("three.img", kThreeImages);
    struct Case {
        std::string set, folder, err;
    };
    const Case cases[] = {
        {dir.File("none.img"), dir.File("a"), dir.File("none.img") + ": File not found"},
        {dir.Write("bad.img", "x 3 4\r\n"), dir.File("a"),
         dir.File("bad.img") + ": Invalid numeric input"},
        {dir.Write("big.img", "101 3 4\r\n"), dir.File("a"),
         dir.File("big.img") + ": " + kCapacityText},
        {dir.Write("flat.img", "2 0 4\r\n"), dir.File("a"),
         dir.File("flat.img") + ": images of 0 x 4 cells make no picture"},
        {set, dir.File("no/such/folder"), dir.File("no/such/folder") + ": Invalid filename"},
        {set, set, set + "/1.png: Invalid filename"},
    };
    for (const Case& c : cases) {
        const BatchRun run = RunBatch({"export", c.set, c.folder});
        EXPECT_EQ(run.exitCode, 1) << c.err;
        EXPECT_EQ(run.err, "morvex-batch: " + c.err + "\n");
    }
}

}  // namespace
