// morvex-batch import and export, run as the user runs them, and the picture arithmetic under
// import tested on its own.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "batch/Export.h"
#include "batch/Import.h"
#include "imgsets/ImgFile.h"
#include "imgsets/PackedSet.h"
#include "tests/batch/BatchRun.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

// Gives the bytes that a file of this format would hold, saved through a buffer in memory, so that
// a test can write them under any name or cut them short. The check is an EXPECT because an ASSERT
// returns without a value and so cannot stand in a function that returns one: a failed save is
// reported and the test goes on with whatever bytes there are.
std::string Encode(const QImage& picture, const char* format) {
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&device, format)) << format;
    return bytes.toStdString();
}

// The picture in black and white as a GIF, which Qt reads but does not write. A clear code
// before every second pixel keeps each code three bits wide: no compression, no code table.
std::string Gif(const QImage& picture) {
    std::string out = "GIF89a";
    // Sizes go out low byte first, as GIF stores them: a width of 40 becomes the bytes 0x28 0x00.
    const auto put16 = [&out](int v) {
        out += char(v & 0xff);
        out += char(v >> 8);
    };
    put16(picture.width());
    put16(picture.height());
    // The length is given because the literal holds zero bytes: built from the literal alone, the
    // string would end before the first of them and the header would come out short.
    out += std::string("\x80\0\0", 3);            // a colour table of two, then no more
    out += std::string("\0\0\0\xff\xff\xff", 6);  // 0 black, 1 white
    out += ',';
    put16(0);
    put16(0);
    put16(picture.width());
    put16(picture.height());
    out += '\0';
    out += '\x02';  // codes of 2 + 1 bits: 0 and 1 the colours, 4 clear, 5 end
    std::string data;
    uint32_t bits = 0;
    int held = 0;
    // Packs three-bit codes from the low end of each byte, with held counting the bits that wait
    // in bits. Codes 4, 0 and 1 give 4 + (0 << 3) + (1 << 6) = 0x44 and nine bits held: one byte
    // goes out and one bit stays for the next code.
    const auto code = [&](uint32_t c) {
        bits |= c << held;
        for (held += 3; held >= 8; held -= 8, bits >>= 8)
            data += char(bits & 0xff);
    };
    // n counts pixels over the whole picture and does not start again with a row, so the clear
    // codes keep falling before every second pixel at any width.
    for (int y = 0, n = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x, ++n) {
            // A reader adds a table entry for each code after the first one that follows a clear.
            // Two pixels between clears add a single entry, so the table never grows to the point
            // where codes become four bits wide.
            if (n % 2 == 0)
                code(4);
            code(qGray(picture.pixel(x, y)) > 127 ? 1 : 0);
        }
    code(5);
    // Bits short of a whole byte still have to go out, or the end code could be lost. BlockPicture
    // has 1200 pixels, hence 600 clears and one end code: 1801 codes or 5403 bits, which is 675
    // full bytes and three bits left over.
    if (held > 0)
        data += char(bits & 0xff);
    // A block's length is a single byte, so the data is cut at 255 bytes: the 676 bytes of
    // BlockPicture become blocks of 255, 255 and 166.
    for (std::size_t i = 0; i < data.size(); i += 255) {
        const std::string block = data.substr(i, 255);
        out += char(block.size());
        out += block;
    }
    // A block of length zero ends the data and the semicolon ends the file. Both are added as
    // single characters, so the zero byte is kept, which it would not be as a string literal.
    return out + '\0' + ';';
}

// 40 x 30 white paper with a black block over pixels x 10 to 29, y 5 to 24: in 6 x 8 cells of
// 5 x 5 pixels the block covers rows 2 to 5, columns 3 to 6 exactly.
QImage BlockPicture() {
    QImage picture(40, 30, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the paper has to be filled in before the block is
    // drawn.
    picture.fill(Qt::white);
    for (int y = 5; y < 25; ++y)
        for (int x = 10; x < 30; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 0));
    return picture;
}

// BlockPicture as a set file of one 6 x 8 image: the block the figure, or the paper.
std::string BlockSet(bool blockIsFigure) {
    // Rows and columns count from 1 here, while the pixels of BlockPicture count from 0: y 5 to 24
    // at five pixels a cell are cells 1 to 4 from 0, so rows 2 to 5. Comparing with blockIsFigure
    // turns every cell over when it is false, which gives the set expected without --invert.
    return SetFileText(1, 6, 8, [blockIsFigure](int, int r, int c) {
        const bool block = r >= 2 && r <= 5 && c >= 3 && c <= 6;
        return block == blockIsFigure;
    });
}

// The means are compared as exact doubles, with no tolerance, so a change in the order of the sums
// or divisions inside AreaAverage can fail a case by the last bit. Fractions are therefore written
// as the quotient they come from: two white pixels of 2.25 give 255 * 2 / 2.25, which is 2040 / 9.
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

// The threshold itself belongs to the dark side. For levels 40 and 200, every threshold from 40 to
// 199 parts the pixels alike; the middle is 119.5 and the lower whole number, 119, is expected.
// With one level there is nothing to part and the level itself comes back; with no pixel, 0.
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

// Black at alpha 128 lets 127 of 255 parts of the white paper through, hence 127, and fully
// transparent black becomes plain white. The opaque red pixel shows that colours are weighted as
// qGray does it, not averaged over the channels.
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
    // The format is set apart from the name, so the suffix need not agree with the contents. The
    // path returned can go straight into the arguments of RunBatch.
    std::string Picture(const std::string& name, const char* format = "PNG") {
        return dir.Write(name, Encode(BlockPicture(), format));
    }
    TempDir dir;
};

// No --threshold is given, so import has to find the split between ink and paper by itself, also
// for JPEG, whose lossy coding may shift the grey levels a little. The output must match byte for
// byte, whichever format the picture came in.
TEST_F(ImportTest, EveryFormatTheHelpNamesGivesTheSameCells) {
    for (const char* format :
         {"PNG", "BMP", "GIF", "JPEG", "ICO", "PPM", "PGM", "PBM", "XBM", "XPM"}) {
        const std::string name = std::string("block.") + format;
        const std::string picture = std::string(format) == "GIF"
                                        ? dir.Write(name, Gif(BlockPicture()))
                                        : Picture(name, format);
        const BatchRun run =
            RunBatch({"import", "--rows", "6", "--cols", "8", "--invert", picture});
        EXPECT_EQ(run.exitCode, 0) << format << run.err;
        EXPECT_EQ(run.out, BlockSet(true)) << format;
        EXPECT_EQ(run.err, "") << format;
    }
}

// With neither --invert nor --threshold the bright cells are the figure, so the same picture gives
// the exact negative of the set in the test above.
TEST_F(ImportTest, WithoutInvertTheBrightPaperIsFigure) {
    const BatchRun run = RunBatch({"import", "--rows", "6", "--cols", "8", Picture("b.png")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, BlockSet(false));
}

TEST_F(ImportTest, AGivenThresholdDecidesCellsThatAStrokeOnlyPartlyCovers) {
    // A 4 x 1 picture of grey levels 0, 100, 200 and 255, to 1 x 4 cells.
    QImage picture(4, 1, QImage::Format_Grayscale8);
    const uchar levels[] = {0, 100, 200, 255};
    // setPixel takes a colour even for a grey picture. Three equal channels give the level back
    // unchanged, so the pixels hold exactly 0, 100, 200 and 255.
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
        // One pixel falls on each cell, so the cell means are the grey levels themselves and the
        // limits can be tried to the unit: at threshold 100 the cell of level 100 stays 0 while
        // 200 and 255 become 1. The options follow the file name, so they are also shown to work
        // behind it.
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
    // Ten pixel rows at five to a cell blacken cell rows 1 and 2 across the full width. The second
    // image thus differs from its neighbours, and pictures stored in the wrong order would show.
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
    // The checks below index the bank up to 3, so a wrong count has to end the test here.
    ASSERT_EQ(sets->LSCount, 3);
    EXPECT_EQ(sets->Rows, 6);
    EXPECT_EQ(sets->Cols, 8);
    // The bank counts images, rows and columns from 1. Image 2 has its figure in rows 1 and 2, the
    // others in the block.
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

TEST_F(ImportTest, AsManyPicturesAsAHeaderCountsButNoMoreAndNoOversizedCells) {
    // A folder of links to one picture: the walk follows links to files.
    std::filesystem::create_directory(dir.File("many"));
    const std::string picture = Picture("p.png");
    // The largest number an unsigned 16-bit count can hold; one more would wrap round to 0.
    constexpr int kMost = 65535;
    for (int i = 0; i < kMost; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/%05d.png", i);
        std::filesystem::create_symlink(picture, dir.File(name));
    }
    const std::string set = dir.File("set.img");
    const BatchRun run =
        RunBatch({"import", "--rows", "6", "--cols", "8", "--invert", dir.File("many"), "-o", set});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    TPackedSet loaded;
    LoadPackedSet(loaded, set);
    ASSERT_EQ(loaded.Count(), kMost);
    const std::string one = BlockSet(true);
    // Everything after the header line: the separator line and the six rows. All the images are
    // alike and have no label, so the file must be the header and this text 65535 times: 11 +
    // 65535 * 62 bytes, with 2 bytes for the empty separator line and 10 for each row.
    const std::string record = one.substr(one.find("\r\n") + 2);
    EXPECT_EQ(TempDir::Read(set).size(),
              std::string("65535 6 8\r\n").size() + kMost * record.size());
    // The first image, the last, and one beyond 32767, where a signed 16-bit index would turn
    // negative. A list is walked instead of counting up to kMost, since a uint16_t counter would
    // wrap to 0 after 65535 and never end.
    for (const uint16_t n : {1, 40000, kMost})
        for (int r = 1; r <= 6; ++r)
            for (int c = 1; c <= 8; ++c)
                ASSERT_EQ(loaded.Cell(n, r, c), r >= 2 && r <= 5 && c >= 3 && c <= 6 ? 1 : 0);

    // One more is refused before any picture is read, and the old file stays.
    const std::string kept = dir.Write("kept.img", "old bytes");
    // The folder gives 65535 pictures and the file named beside it makes 65536, so the limit has
    // to hold for the sum over all arguments, not for each folder.
    const BatchRun tooMany =
        RunBatch({"import", "--rows", "6", "--cols", "8", dir.File("many"), picture, "-o", kept});
    EXPECT_EQ(tooMany.exitCode, 1);
    EXPECT_EQ(tooMany.err, "morvex-batch: Image set too large: at most 65535 images, not 65536\n");
    EXPECT_EQ(TempDir::Read(kept), "old bytes");

    // A size the store cannot hold is a usage error, as every option out of its range is.
    struct Case {
        const char *option, *value;
    };
    for (const Case c :
         {Case{"--rows", "51"}, Case{"--rows", "0"}, Case{"--cols", "300"}, Case{"--cols", "-1"}}) {
        // The option under test takes the bad value and the other a valid 5, so the message can
        // only be about the first.
        const bool rows = std::string(c.option) == "--rows";
        const BatchRun sized = RunBatch({"import", "--rows", rows ? c.value : "5", "--cols",
                                         rows ? "5" : c.value, picture, "-o", kept});
        EXPECT_EQ(sized.exitCode, 2) << c.option << " " << c.value;
        EXPECT_EQ(sized.err, std::string("morvex-batch: import: ") + c.option +
                                 " takes a whole number from 1 to 50, not '" + c.value +
                                 "'\nmorvex-batch: try 'morvex-batch import --help'\n");
        EXPECT_EQ(TempDir::Read(kept), "old bytes");
    }
}

// A record of SetFileText: its separator line holding label, then its rows.
std::string Record(const std::string& label, const std::vector<std::string>& rows) {
    // An empty label leaves the separator line as a bare line end, which is what a picture without
    // a label is expected to get.
    std::string text = label + "\r\n";
    for (const std::string& row : rows)
        text += row + "\r\n";
    return text;
}

TEST_F(ImportTest, AFolderGivesItsPicturesInPathOrderLabelledByTheirSubfolder) {
    // Four pictures of 1 x 2 cells: the left or the right half white, told apart by their cells.
    auto half = [](bool left) {
        QImage picture(2, 1, QImage::Format_Grayscale8);
        picture.setPixel(0, 0, left ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        picture.setPixel(1, 0, left ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        return picture;
    };
    // With one pixel to a cell and threshold 127, the left half white reads as "10" and the right
    // half as "01". The two pictures also come in two formats, so the walk has to take more than
    // PNG files.
    const std::string left = Encode(half(true), "PNG"), right = Encode(half(false), "PBM");
    for (const char* folder :
         {"digits/3", "digits/7/deep", "digits/ 1 ", "digits/empty", "elsewhere"})
        std::filesystem::create_directories(dir.File(folder));
    dir.Write("digits/top.png", left);
    dir.Write("digits/3/b.png", right);
    dir.Write("digits/3/a.PNG", left);        // the suffix in any case
    dir.Write("digits/7/deep/c.pbm", right);  // the label is the subfolder right below
    dir.Write("digits/ 1 /z.png", left);      // a label without its blanks
    dir.Write("digits/3/README", "not a picture");
    dir.Write("digits/3/set.img", SetFileText({TestImage{"01"}}));
    dir.Write("elsewhere/linked.png", left);
    // A link to a folder is not walked, so that a link back up cannot go round for ever.
    std::filesystem::create_directory_symlink(dir.File("elsewhere"), dir.File("digits/link"));
    std::filesystem::create_directory_symlink(dir.File("digits"), dir.File("digits/3/up"));
    // A file named on the command line is read whatever its name.
    const std::string named = dir.Write("named.data", right);

    // Six pictures are expected: five from below digits and the named file, which comes last
    // because the arguments keep their order. README, set.img, the empty folder and the two links
    // to folders add nothing; had digits/link been followed, linked.png would make a seventh.
    const BatchRun run = RunBatch(
        {"import", "--rows", "1", "--cols", "2", "--threshold", "127", dir.File("digits"), named});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Byte order of the paths: " 1 /z", "3/a.PNG", "3/b", "7/deep/c", "top".
    EXPECT_EQ(run.out, SetFileHeader(6, 1, 2) + Record("1", {"10"}) + Record("3", {"10"}) +
                           Record("3", {"01"}) + Record("7", {"01"}) + Record("", {"10"}) +
                           Record("", {"01"}));
    EXPECT_EQ(run.err, "");

    // --label gives every picture of the run its label, in subfolders or not.
    const BatchRun labelled = RunBatch({"import", "--rows", "1", "--cols", "2", "--threshold",
                                        "127", "--label", "  cat 2 ", dir.File("digits/3"), named});
    ASSERT_EQ(labelled.exitCode, 0) << labelled.err;
    // Blanks around the label go and the one inside it stays. The three records are a.PNG, b.png
    // and the named file, so the label replaces the subfolder's name and also reaches a file that
    // would have none.
    EXPECT_EQ(labelled.out, SetFileHeader(3, 1, 2) + Record("cat 2", {"10"}) +
                                Record("cat 2", {"01"}) + Record("cat 2", {"01"}));
}

TEST_F(ImportTest, FoldersWithoutPicturesAndLabelsThatCannotBeStoredAreRefused) {
    const std::string picture = Picture("p.png");
    const std::string set = dir.Write("kept.img", "old bytes");
    std::filesystem::create_directories(dir.File("none/sub"));
    dir.Write("none/README", "text");
    // One byte more than a label may have; the last run of this test takes 64 bytes and succeeds.
    const std::string longName(65, 'x');
    std::filesystem::create_directories(dir.File("long/" + longName));
    Picture("long/" + longName + "/p.png");
    std::filesystem::create_directories(dir.File("closed/sub"));
    Picture("closed/sub/p.png");
    std::filesystem::permissions(dir.File("closed/sub"), std::filesystem::perms::none);
    const bool root = ::geteuid() == 0;  // root lists any folder
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    std::vector<Case> cases = {
        {{dir.File("none")}, 1, dir.File("none") + ": the folder holds no picture"},
        {{dir.File("long")}, 1, dir.File("long/" + longName) + ": a label is at most 64 bytes"},
        {{"--label", std::string(65, 'y'), picture},
         2,
         "import: --label: a label is at most 64 bytes"},
        {{"--label", "a\rb", picture}, 2, "import: --label: a label holds no CR, LF or byte 26"},
        {{"--label", "a\x1a", picture}, 2, "import: --label: a label holds no CR, LF or byte 26"},
    };
    // Root can list the folder whatever its permissions, so the error would not come and the case
    // is left out.
    if (!root)
        cases.push_back({{dir.File("closed")}, 1, dir.File("closed/sub") + ": File access denied"});
    for (const Case& c : cases) {
        // The arguments shared by all cases come first and already name the output, so each case
        // can add options, pictures or folders, and the kept file shows whether anything was
        // written before the refusal.
        std::vector<std::string> args = {"import", "--rows", "2", "--cols", "2", "-o", set};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BatchRun run = RunBatch(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.err;
        // Only the first line is compared, because a usage error (exit code 2) adds a second line
        // that points to --help, while a fault in a file or folder does not.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "morvex-batch: " + c.err);
        EXPECT_EQ(TempDir::Read(set), "old bytes") << c.err;
    }
    // Until the permissions are given back, a user other than root can neither list nor empty
    // closed/sub, which clearing away the temporary folder would need.
    std::filesystem::permissions(dir.File("closed/sub"), std::filesystem::perms::owner_all);
    // With --label the subfolders' names are no labels, so any name will do.
    const BatchRun named =
        RunBatch({"import", "--rows", "1", "--cols", "1", "--label", "L", dir.File("long")});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    // The header "1 1 1\r\n" is 7 bytes long, so a search from byte 8 passes its line end and
    // finds the one behind the label. For "L" that is at 8, and the first 10 bytes are the header
    // and the label line.
    EXPECT_EQ(named.out.substr(0, named.out.find("\r\n", 8) + 2), SetFileHeader(1, 1, 1) + "L\r\n");
    // 64 bytes are a label.
    const BatchRun run = RunBatch(
        {"import", "--rows", "1", "--cols", "1", "--label", std::string(64, 'y'), picture});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The same cut with a longer label: 64 bytes from byte 7 on put the line end at 71, so 73
    // bytes are compared.
    EXPECT_EQ(run.out.substr(0, run.out.find("\r\n", 8) + 2),
              SetFileHeader(1, 1, 1) + std::string(64, 'y') + "\r\n");
}

TEST_F(ImportTest, APictureThatCannotBeReadIsNamedAndNothingIsWritten) {
    const std::string good = Picture("good.png");
    const std::string set = dir.Write("kept.img", "old bytes");
    mkfifo(dir.File("fifo").c_str(), 0600);  // never opened: the names before it fail first
    struct Case {
        std::string file, text;
    };
    // The text and the empty file are turned down as no known format. The cut PNG keeps 60 bytes:
    // its signature and header chunk take the first 33, so the format is recognised and the fault
    // only shows when the pixels are read, hence the other message. /dev/zero exists but is a
    // device that would supply bytes without end, and it is refused as access denied.
    const Case cases[] = {
        {dir.File("missing.png"), "File not found"},
        {dir.File("no-folder/x.png"), "the folder " + dir.File("no-folder") + " does not exist"},
        {dir.Write("text.png", "not a picture\r\n"), "Unsupported image format"},
        {dir.Write("empty.png", ""), "Unsupported image format"},
        {dir.Write("cut.png", Encode(BlockPicture(), "PNG").substr(0, 60)),
         "Unable to read image data"},
        {"/dev/zero", "File access denied"},
    };
    for (const Case& c : cases) {
        // The bad picture stands between two good ones, so a run that wrote images as it read them
        // would already have replaced the old file when it came to the fault.
        const BatchRun run =
            RunBatch({"import", "--rows", "6", "--cols", "8", good, c.file, good, "-o", set});
        EXPECT_EQ(run.exitCode, 1) << c.file;
        // rfind from position 0 tests that the text starts the message, which leaves room for more
        // detail behind it; the count of line ends below still holds the whole message to one
        // line.
        EXPECT_EQ(run.err.rfind("morvex-batch: " + c.file + ": " + c.text, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(TempDir::Read(set), "old bytes") << c.file;
    }
    // A set that cannot be written is named with what keeps it from being written.
    const BatchRun run =
        RunBatch({"import", "--rows", "6", "--cols", "8", good, "-o", dir.File("no/set.img")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "morvex-batch: " + dir.File("no/set.img") + ": the folder " +
                           dir.File("no") + " does not exist\n");
}

TEST_F(ImportTest, HostileNamesReachTheirFiles) {
    // Bytes that are no UTF-8, a line end, blanks and a leading dash behind "--".
    const std::string odd = "p\xff\xfe ic\nture -x.png";
    // The name goes to the file system as raw bytes. A conversion to text and back inside the
    // program would replace the bytes that are no UTF-8, and the file would not be found.
    const std::string picture = dir.Write(odd, Encode(BlockPicture(), "PNG"));
    const std::string set = dir.File("set \xe9\r.img");
    const BatchRun run =
        RunBatch({"import", "--rows", "6", "--cols", "8", "--invert", "-o", set, "--", picture});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(TempDir::Read(set), BlockSet(true));
    const BatchRun missing = RunBatch({"import", "--rows", "1", "--cols", "1", picture + "\xff"});
    // The message must give the name back byte for byte, so the line end inside the name also
    // splits the error over two lines here.
    EXPECT_EQ(missing.err, "morvex-batch: " + picture + "\xff: File not found\n");
}

TEST(BatchCommandLineTest, WhatItDoesNotUnderstandIsAUsageError) {
    // The test creates neither x.png nor set.img. Exit code 2 instead of 1 therefore also shows
    // that the command line is judged before any file is looked for.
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
        {"import",
         {"--rows", "--cols", "--threshold", "--invert", "--label", "--output", "IMAGE", "FOLDER"}},
        {"export", {"--scale", "SET", "DIR"}},
        {"label", {"--from", "SET", "FILE"}},
    };
    // Each word has to stand both in the subcommand's own help and in the general help, so an
    // option added to one of the two texts has to be added to the other.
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
        // A QImageReader is used because it can be asked for the file's format, which a QImage
        // loaded from the path does not tell.
        QImageReader reader(
            QString::fromStdString(dir.File("pictures/" + std::to_string(n) + ".png")));
        EXPECT_EQ(reader.format(), "png");
        const QImage picture = reader.read();
        ASSERT_EQ(picture.size(), QSize(12, 9)) << n;
        // Each cell is a square of 3 x 3 pixels, so dividing by 3 and adding 1 gives the cell's
        // row and column: pixel x 7, y 4 belongs to row 2, column 3. Figure cells are white,
        // matching what import reads without --invert.
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(picture.pixel(x, y), sets->LSBank[n](y / 3 + 1, x / 3 + 1)
                                                   ? qRgb(255, 255, 255)
                                                   : qRgb(0, 0, 0))
                    << n << " " << x << "," << y;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("pictures/4.png")));
}

TEST(ExportTest, ASetOfMoreThanTheWindowsHundredImagesIsNamedToTheWidthOfItsCount) {
    TempDir dir;
    // Image n holds n in binary on its one row of 8 cells.
    const std::string set = dir.Write("many.img", SetFileText(150, 1, 8, [](int n, int, int c) {
                                          return (n >> (8 - c) & 1) != 0;
                                      }));
    const BatchRun run = RunBatch({"export", set, dir.File("pictures"), "--scale", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Counts every entry of the folder up to the end iterator, so a picture too many or a leftover
    // file fails as well as a missing one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("pictures")),
                            std::filesystem::directory_iterator()),
              150);
    // A count of 150 has three digits, so the first picture is 001.png. Pixel x is column x + 1,
    // which makes the shift 7 - x the same as 8 - c above: image 150 is 10010110 in binary, so its
    // pixels 0, 3, 5 and 6 are white.
    for (const int n : {1, 101, 150}) {
        char name[32];
        std::snprintf(name, sizeof name, "pictures/%03d.png", n);
        const QImage picture(QString::fromStdString(dir.File(name)));
        ASSERT_EQ(picture.size(), QSize(8, 1)) << name;
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(picture.pixel(x, 0), (n >> (7 - x) & 1) ? qRgb(255, 255, 255) : qRgb(0, 0, 0))
                << name << " " << x;
    }
}

TEST(ExportTest, ImportingTheExportedPicturesGivesTheSetBack) {
    TempDir dir;
    const std::string set = dir.Write("three.img", kThreeImages);
    ASSERT_EQ(RunBatch({"export", set, dir.File("pictures")}).exitCode, 0);  // scale 10
    // Every cell was exported as one plain square of 10 x 10 pixels, so its mean is exactly 0 or
    // 255 and threshold 127 restores it. Files named one by one get no label, which lets the
    // output equal the original text.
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
    // The headers of big.img and bad.img stand alone, with no image behind them, so the header has
    // to be enough for the refusal. For the folder no/such/folder the message names the topmost
    // part that is missing, not its direct parent. A file given as the folder is only noticed at
    // the first picture, hence the name ending in /1.png.
    const Case cases[] = {
        {dir.File("none.img"), dir.File("a"), dir.File("none.img") + ": File not found"},
        {dir.Write("bad.img", "x 3 4\r\n"), dir.File("a"),
         dir.File("bad.img") + ": Invalid numeric input"},
        {dir.Write("big.img", "1 51 4\r\n"), dir.File("a"),
         dir.File("big.img") + ": Image set too large: at most 50 x 50 cells"},
        {dir.Write("flat.img", "2 0 4\r\n"), dir.File("a"),
         dir.File("flat.img") + ": images of 0 x 4 cells make no picture"},
        {set, dir.File("no/such/folder"),
         dir.File("no/such/folder") + ": the folder " + dir.File("no") + " does not exist"},
        {set, set, set + "/1.png: " + set + " is no folder"},
    };
    for (const Case& c : cases) {
        const BatchRun run = RunBatch({"export", c.set, c.folder});
        EXPECT_EQ(run.exitCode, 1) << c.err;
        EXPECT_EQ(run.err, "morvex-batch: " + c.err + "\n");
    }
}

}  // namespace
