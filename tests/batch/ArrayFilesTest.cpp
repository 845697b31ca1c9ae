// morvex-batch import of NumPy, IDX and CSV arrays and export to .npy, run as the user runs
// them, on files built byte by byte here.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/batch/BatchRun.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

// A .npy file as NumPy writes it: the magic, version, header length, the dictionary padded
// with blanks to a multiple of 64 bytes, then the data.
std::string Npy(const std::string& descr, bool fortran, const std::string& shape,
                const std::string& data) {
    // The dictionary's wording counts as data: its length feeds the padding below, and the tests
    // on cut or malformed headers expect byte positions in exactly this text.
    std::string header = "{'descr': '" + descr +
                         "', 'fortran_order': " + (fortran ? "True" : "False") +
                         ", 'shape': " + shape + ", }";
    // Before the data come 10 fixed bytes (magic, version, length), the dictionary and a newline.
    // For '|u1' and (2, 2, 2) the dictionary has 62 bytes: 73 % 64 is 9, so 55 blanks follow and
    // the data starts at 128. The outer % 64 adds nothing when the sum already fits.
    header.append((64 - (10 + header.size() + 1) % 64) % 64, ' ');
    header += '\n';
    std::string out = "\x93NUMPY";
    out += '\x01';
    out += '\x00';
    // Version 1 holds the length in two bytes, low byte first, and counts blanks and newline but
    // not the 10 bytes before: 118 gives 0x76 0x00. A dictionary of 65536 bytes or more would not
    // fit.
    out += char(header.size() & 0xFF);
    out += char(header.size() >> 8);
    return out + header + data;
}

// One item of the type descr names ('<u2', '>f8', '|b1', ...) holding v.
std::string Item(const std::string& descr, double v) {
    // descr is read by position: the byte order at 0, the kind at 1, the size in bytes from 2 on.
    const char kind = descr[1];
    const int size = std::atoi(descr.c_str() + 2);
    uint64_t bits = 0;
    // Half floats have no C++ type here, so the bit patterns are written out. Any value but 0 and
    // 1 turns into NaN, so '<f2' and '>f2' suit figure cells but not grey levels.
    if (kind == 'f' && size == 2)
        bits = v == 0 ? 0 : v == 1 ? 0x3C00 : 0x7E00;  // 0, 1, NaN
    else if (kind == 'f' && size == 4) {
        const float f = float(v);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        bits = u;
    } else if (kind == 'f') {
        std::memcpy(&bits, &v, 8);
    } else {
        // The way through int64_t keeps negative values defined, as a negative double cast
        // straight to an unsigned type is not. The label -1 as '<i8' becomes eight 0xFF bytes.
        bits = uint64_t(int64_t(v));
    }
    std::string out(std::size_t(size), '\0');
    for (int i = 0; i < size; ++i) {
        // Byte i counts from the low end of bits, and big-endian types place it from the back: 1
        // as '>u2' gives 00 01, as '<u2' 01 00. The mark '|' takes the little-endian way, which
        // makes no difference for one byte.
        const int at = descr[0] == '>' ? size - 1 - i : i;
        out[std::size_t(at)] = char(bits >> (8 * i) & 0xFF);
    }
    return out;
}

// count images of rows x cols values, value(n, r, c) from 1, laid out in C or Fortran order.
std::string Items(const std::string& descr, bool fortran, int count, int rows, int cols,
                  const std::function<double(int, int, int)>& value) {
    std::string data;
    if (!fortran) {
        // C order: the last axis runs fastest, so image 1 is complete before image 2 begins.
        for (int n = 1; n <= count; ++n)
            for (int r = 1; r <= rows; ++r)
                for (int c = 1; c <= cols; ++c)
                    data += Item(descr, value(n, r, c));
    } else {
        // Fortran order: the first axis runs fastest, so the loops nest the other way round. For 3
        // images of 2 x 4 the items begin with cell (1, 1) of images 1, 2 and 3, then cell (2, 1)
        // of each.
        for (int c = 1; c <= cols; ++c)
            for (int r = 1; r <= rows; ++r)
                for (int n = 1; n <= count; ++n)
                    data += Item(descr, value(n, r, c));
    }
    return data;
}

// An IDX file: two zero bytes, the type, the number of sizes, each size big-endian, the data.
std::string Idx(uint8_t type, const std::vector<uint32_t>& sizes, const std::string& data) {
    // The braces build the string from single chars, so the zero bytes stay in it; a plain C
    // string would end at the first one.
    std::string out{'\0', '\0', char(type), char(sizes.size())};
    for (const uint32_t s : sizes)
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char(s >> shift & 0xFF);
    return out + data;
}

// Compresses bytes into one complete gzip member in a single deflate call. Members can be joined
// with +, which the test of a stream in two halves relies on.
std::string Gzip(const std::string& bytes) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    // The checks are EXPECT, as ASSERT needs a function that returns void.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the initialised stream, so it comes after deflateInit2. With a buffer of
    // at least that size one call with Z_FINISH reaches Z_STREAM_END, and no loop is needed.
    std::string out(deflateBound(&z, uLong(bytes.size())) + 32, '\0');
    // zlib's next_in is a pointer to non-const unless ZLIB_CONST is defined; deflate does not
    // write through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The cells of the tests: figure where (7n + 3r + c) % 4 == 0, so that no two images, rows or
// columns are alike and a transposed or shifted reading shows.
bool Figure(int n, int r, int c) {
    // n, r and c count from 1, as in Items. For 2 x 4 cells image 1 is 0100 / 0010, image 2 is
    // 0010 / 0001 and image 3 is 0001 / 1000. A script further down builds the same pattern in
    // NumPy, so the two formulas must change together.
    return (7 * n + 3 * r + c) % 4 == 0;
}
double FigureValue(int n, int r, int c) {
    return Figure(n, r, c) ? 1 : 0;
}

// The tests compare this with the whole of stderr, so a second line or a changed word fails them
// too.
std::string Err(const std::string& file, const std::string& text) {
    return "morvex-batch: " + file + ": " + text + "\n";
}

// GoogleTest makes a new fixture object for each test, so each has its own TempDir and file names
// such as a.npy can recur from test to test.
class ArrayImportTest : public ::testing::Test {
protected:
    TempDir dir;
};

// One expected text serves all types and both orders, so a wrong byte swap, sign, float width or
// axis order shows as a difference from it. The values are 0 and 1 throughout, which is why no
// --threshold is given.
TEST_F(ArrayImportTest, EveryNumpyTypeInEitherOrderGivesTheSameCells) {
    const std::string expected = SetFileText(3, 2, 4, Figure);
    for (const char* descr : {"|b1", "|u1", "<u2", ">u2", "<u4", ">u8", "|i1", "<i2", ">i4", "<i8",
                              "<f2", ">f2", "<f4", ">f4", "<f8", ">f8"})
        for (const bool fortran : {false, true}) {
            const std::string what = std::string(descr) + (fortran ? " Fortran" : " C");
            const std::string file = dir.Write(
                "a.npy",
                Npy(descr, fortran, "(3, 2, 4)", Items(descr, fortran, 3, 2, 4, FigureValue)));
            const BatchRun run = RunBatch({"import", file});
            EXPECT_EQ(run.exitCode, 0) << what << run.err;
            EXPECT_EQ(run.out, expected) << what;
            EXPECT_EQ(run.err, "") << what;

            // N x (R * C): the same values, the cells of each image in one axis.
            const std::string flat = dir.Write(
                "flat.npy",
                Npy(descr, fortran, "(3, 8)", Items(descr, fortran, 3, 1, 8, [](int n, int, int k) {
                        // k runs from 1 to 8 along the flat axis and is split row by row: k = 6
                        // gives row 2, column 2. The cells of an image therefore lie in C order
                        // within the axis even when the array itself is stored in Fortran order.
                        return FigureValue(n, (k - 1) / 4 + 1, (k - 1) % 4 + 1);
                    })));
            // One size is enough, as the other follows from the 8 values: 8 / 2 rows gives 4
            // columns, 8 / 4 columns gives 2 rows.
            for (const auto& size : std::vector<std::vector<std::string>>{
                     {"--rows", "2", "--cols", "4"}, {"--rows", "2"}, {"--cols", "4"}}) {
                std::vector<std::string> args = {"import", flat};
                args.insert(args.end(), size.begin(), size.end());
                const BatchRun flatRun = RunBatch(args);
                EXPECT_EQ(flatRun.out, expected) << what << ::testing::PrintToString(size);
                EXPECT_EQ(flatRun.err, "") << what;
            }
        }
}

// Values other than 0 and 1 are refused until a threshold is given. The greys run from 40 + 25 +
// 13 = 78 to 80 + 75 + 39 = 194, the two numbers the message names, so the % 256 never wraps for
// these sizes.
TEST_F(ArrayImportTest, OtherValuesNeedAThresholdAndACellIsFigureAboveIt) {
    // Grey levels 0 to 255 as MNIST holds them, and floats from 0 to 1.
    auto grey = [](int n, int r, int c) { return double((n * 40 + r * 25 + c * 13) % 256); };
    const std::string bytes =
        dir.Write("grey.npy", Npy("|u1", false, "(2, 3, 3)", Items("|u1", false, 2, 3, 3, grey)));
    const BatchRun refused = RunBatch({"import", bytes, "-o", dir.File("set.img")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, Err(bytes,
                               "the values run from 78 to 194, not only 0 and 1: give "
                               "--threshold T (a cell is figure where its value is "
                               "above T)"));
    // The refused import was given -o, and must not leave even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("set.img")));
    // No whole grey level equals 127.5, so this run does not depend on how a value at the
    // threshold itself is treated.
    const BatchRun run = RunBatch({"import", bytes, "--threshold", "127.5"});
    EXPECT_EQ(run.out,
              SetFileText(2, 3, 3, [&](int n, int r, int c) { return grey(n, r, c) > 127.5; }));

    const std::string floats =
        dir.Write("f.npy", Npy("<f4", false, "(2, 3, 3)",
                               Items("<f4", false, 2, 3, 3,
                                     [&](int n, int r, int c) { return grey(n, r, c) / 255; })));
    // Dividing by 255 moves the threshold from 127.5 to 0.5, so the same cells are figure as in
    // the byte file.
    const BatchRun floatRun = RunBatch({"import", floats, "--threshold", "0.5"});
    EXPECT_EQ(floatRun.out,
              SetFileText(2, 3, 3, [&](int n, int r, int c) { return grey(n, r, c) > 127.5; }));
    // A word in place of the number is a usage error with exit code 2, while a file that cannot be
    // taken gives 1. Just the first line of stderr is compared.
    const BatchRun word = RunBatch({"import", floats, "--threshold", "half"});
    EXPECT_EQ(word.exitCode, 2);
    EXPECT_EQ(word.err.substr(0, word.err.find('\n')),
              "morvex-batch: import: --threshold takes a number, not 'half'");
}

// The same images are read under several names and packings, then one plain file is combined with
// each form of label file, good and bad.
TEST_F(ArrayImportTest, IdxFilesPlainOrGzippedWithTheirLabels) {
    // MNIST's layout: unsigned bytes, N x 28 x 28 there, 3 x 2 x 4 here; labels in their own file.
    const std::string images =
        Idx(0x08, {3, 2, 4}, Items("|u1", false, 3, 2, 4, [](int n, int r, int c) {
                // 200 and 30 lie on either side of the threshold 127 used below, so the expected
                // cells are again those of Figure.
                return Figure(n, r, c) ? 200.0 : 30.0;
            }));
    const std::string labels = Idx(0x08, {3}, std::string{'\x07', '\x00', '\x09'});
    const std::string expected = WithLabels(SetFileText(3, 2, 4, Figure), 2, {"7", "0", "9"});
    // No suffix (as MNIST's files have none), a suffix that lies, gzip found by its magic.
    const std::string plain = dir.Write("train-images-idx3-ubyte", images);
    const std::string lying = dir.Write("digits.png", images);
    const std::string gz = dir.Write("train-images-idx3-ubyte.gz", Gzip(images));
    const std::string labelFile = dir.Write("labels", labels);
    const std::string labelsGz = dir.Write("labels.gz", Gzip(labels));
    // gzip -c a b: two members one after the other are one stream.
    const std::string halves =
        dir.Write("halves.gz", Gzip(images.substr(0, 10)) + Gzip(images.substr(10)));
    // The header has 4 + 3 * 4 = 16 bytes, so the cut at byte 10 in halves falls inside the second
    // size: not even the header can be read from the first gzip member alone.
    for (const std::string& file : {plain, lying, gz, halves})
        for (const std::string& labelPath : {labelFile, labelsGz}) {
            const BatchRun run = RunBatch({"import", file, "--threshold", "127", "--labels",
                                           labelPath, "-o", dir.File("set.img")});
            EXPECT_EQ(run.exitCode, 0) << file << run.err;
            EXPECT_EQ(TempDir::Read(dir.File("set.img")), expected) << file;
        }

    // Labels as a .npy of integers, of strings, or text; each must count the images.
    const std::string setFile = dir.Write("kept.img", "old bytes");
    // An empty err marks a case that must succeed, and labels is compared only then; otherwise err
    // is the text after the file name.
    struct LabelCase {
        std::string name, bytes, err;
        std::vector<std::string> labels;
    };
    // '<U5' takes 4 bytes a character, 20 an item, filled up with zeros, and comes out as UTF-8.
    // The explicit lengths keep those zeros in the strings. In lines.gz the byte 0x1A ends the
    // text, so d is no label. In cr.txt a lone CR ends a line, CR LF counts as one end, and the
    // blank line is a label too, which makes 4.
    const LabelCase cases[] = {
        {"ints.npy",
         Npy("<i8", false, "(3,)", Item("<i8", 7) + Item("<i8", -1) + Item("<i8", 9)),
         "",
         {"7", "-1", "9"}},
        {"words.npy",
         Npy("<U5", false, "(3,)",
             std::string("s\0\0\0e\0\0\0v\0\0\0e\0\0\0n\0\0\0", 20) + std::string(20, '\0') +
                 std::string("\xe9\0\0\0t\0\0\0\xe9\0\0\0", 12) + std::string(8, '\0')),
         "",
         {"seven", "", "\xc3\xa9t\xc3\xa9"}},
        {"bytes.npy",
         Npy("|S3", false, "(3, 1)", std::string("ab\0cdeF\0\0", 9)),
         "",
         {"ab", "cde", "F"}},
        {"lines.txt", "one\r\n two \r\nthree", "", {"one", "two", "three"}},
        {"lines.gz", Gzip("a\nb\nc\n\x1a\nd\n"), "", {"a", "b", "c"}},
        {"short.txt", "one\ntwo\n", "2 labels, but 3 images", {}},
        {"cr.txt", "1\r2\r3\r\n\r\n", "4 labels, but 3 images", {}},
        {"bad.txt",
         "1\n2\n" + std::string(65, 'x') + "\n",
         "line 3: a label is at most 64 bytes",
         {}},
        {"long.idx", Idx(0x08, {4}, "abcd"), "4 labels, but 3 images", {}},
        {"floats.npy",
         Npy("<f8", false, "(3,)", std::string(24, '\0')),
         "labels of '<f8' are not taken: integers or strings are",
         {}},
        {"grid.npy",
         Npy("|u1", false, "(3, 2)", std::string(6, '\0')),
         "labels of shape (3, 2): one label an image, in one axis, is taken",
         {}},
    };
    for (const LabelCase& c : cases) {
        const std::string file = dir.Write(c.name, c.bytes);
        const BatchRun run =
            RunBatch({"import", plain, "--threshold", "127", "--labels", file, "-o", setFile});
        if (c.err.empty()) {
            EXPECT_EQ(run.exitCode, 0) << c.name << run.err;
            EXPECT_EQ(TempDir::Read(setFile), WithLabels(SetFileText(3, 2, 4, Figure), 2, c.labels))
                << c.name;
            // Puts the old content back after a success, so that the next failing case can show it
            // left the file alone.
            dir.Write("kept.img", "old bytes");
        } else {
            EXPECT_EQ(run.exitCode, 1) << c.name;
            // The message names the label file, not the images, although both are given on the
            // command line.
            EXPECT_EQ(run.err, Err(file, c.err)) << c.name;
            EXPECT_EQ(TempDir::Read(setFile), "old bytes") << c.name;
        }
    }
}

// Covers a header, quotes, blanks around numbers, a blank last line and a label column at either
// end. The label column is taken out before the cells are laid out: 5,0,255,0,0 with column 1 as
// label leaves 01 / 00.
TEST_F(ArrayImportTest, CsvRowsWithOrWithoutAHeaderAndALabelColumn) {
    // Kaggle's digits: label,pixel0,...; here 3 images of 2 x 2 and CR LF line ends.
    const std::string kaggle = dir.Write("train.csv",
                                         "label,pixel0,pixel1,pixel2,pixel3\r\n5,0,255,0,0\r\n"
                                         "3,255,255,0,255\r\n\"8\", 0 , 0 ,255, 255\r\n\r\n");
    const BatchRun run = RunBatch({"import", kaggle, "--label-column", "1", "--rows", "2", "--cols",
                                   "2", "--threshold", "127"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, WithLabels(SetFileText({{"01", "00"}, {"11", "01"}, {"00", "11"}}), 2,
                                  {"5", "3", "8"}));
    // No header, the label last, LF line ends, 0 and 1 as they are, gzipped.
    const std::string plain = dir.Write("plain.csv.gz", Gzip("0,1,1,0,a\n1,0,0,1,b\n"));
    // Columns count from 1, so 5 is the last one here. The 4 values left over and --rows 2 give 2
    // columns.
    const BatchRun plainRun = RunBatch({"import", plain, "--label-column", "5", "--rows", "2"});
    EXPECT_EQ(plainRun.out, WithLabels(SetFileText({{"01", "10"}, {"10", "01"}}), 2, {"a", "b"}));
    EXPECT_EQ(plainRun.err, "");

    struct Case {
        std::string text;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"1,0\n1,0,1\n", {"--rows", "1"}, "line 2 has 3 columns, line 1 has 2"},
        {"h1,h2\n1,0\n0,x\n", {"--rows", "1"}, "line 3, column 2: 'x' is no number"},
        {"1,0,1\n", {}, "each image is 3 values in one axis: give --rows R and --cols C"},
        {"1,0,1\n", {"--rows", "2"}, "each image is 3 values, which --rows 2 cannot take"},
        {"1,0,1\n",
         {"--label-column", "4", "--rows", "1"},
         "--label-column 4, but line 1 has 3 columns"},
        {"1,nan\n", {"--rows", "1"}, "image 1 holds NaN at cell (1, 2)"},
        {"\n\n", {"--rows", "1"}, "the CSV file holds no rows"},
    };
    for (const Case& c : cases) {
        const std::string file = dir.Write("bad.csv", c.text);
        std::vector<std::string> args = {"import", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BatchRun bad = RunBatch(args);
        EXPECT_EQ(bad.exitCode, 1) << c.text;
        EXPECT_EQ(bad.err, Err(file, c.err)) << c.text;
    }
}

// Each case damages a good file in one way and expects one exact message. Every file is called
// bad.npy, also those with IDX or gzip content, so the messages show that the format is found from
// the bytes.
TEST_F(ArrayImportTest, ABadFileIsOneLineNamingItAndNothingIsWritten) {
    const std::string good = Npy("|u1", false, "(2, 2, 2)", std::string(8, '\x01'));
    const std::string idx = Idx(0x08, {2, 2, 2}, std::string(8, '\x01'));
    std::string corrupt = Gzip(idx);
    // A gzip member ends with 4 bytes of CRC and 4 of length. The sixth byte from the end is in
    // the CRC, so the data and its length still agree and just the checksum fails.
    corrupt[corrupt.size() - 6] ^= 0x55;  // in the CRC at the end
    struct Case {
        std::string what, bytes, err;
    };
    // The counts follow from the helpers: 40 bytes less the 10 fixed ones leave 30 of the 118
    // header bytes; 10 IDX bytes hold the 4 of the start and one whole size; 21 less a 16-byte
    // header leave 5. For the shape that overflows, a product wrapped to 64 bits would be 0 and
    // would match the empty data.
    const Case cases[] = {
        {"a cut magic", good.substr(0, 8), "the NumPy header is cut short"},
        {"a cut header", good.substr(0, 40),
         "the NumPy header is cut short: it says 118 bytes, the file holds 30"},
        {"a shape the bytes do not fill", good.substr(0, good.size() - 1),
         "the shape (2, 2, 2) of '|u1' needs 8 bytes of data, but the file holds 7"},
        {"bytes past the shape", good + "x",
         "the shape (2, 2, 2) of '|u1' needs 8 bytes of data, but the file holds 9"},
        {"complex numbers", Npy("<c8", false, "(1, 1, 1)", std::string(8, '\0')),
         "the type '<c8' is not taken: bools, integers and floats are (and, for labels, "
         "strings)"},
        {"Python objects", Npy("|O", false, "(1, 1, 1)", std::string(8, '\0')),
         "the type '|O' is not taken: bools, integers and floats are (and, for labels, "
         "strings)"},
        {"strings as images", Npy("<U1", false, "(1, 1, 1)", std::string(4, '\0')),
         "an array of '<U1' holds no numbers: images need bools, integers or floats"},
        {"a shape of one axis", Npy("|u1", false, "(3,)", std::string("\1\0\1", 3)),
         "an array of shape (3,) is a list (of labels?), not of images"},
        {"a shape that overflows", Npy("|u1", false, "(4294967296, 4294967296, 2)", ""),
         "the shape (4294967296, 4294967296, 2) is too large"},
        {"NaN", Npy("<f8", false, "(1, 1, 2)", Item("<f8", 0) + Item("<f8", std::nan(""))),
         "image 1 holds NaN at cell (1, 2)"},
        {"a later version", "\x93NUMPY\x04" + good.substr(7),
         "NumPy file format version 4 is not taken: versions 1 to 3 are"},
        {"a header that is no dictionary", Npy("|u1", false, "[2, 2, 2]", std::string(8, '\1')),
         "the header is no dictionary NumPy writes: '(' expected at byte 51 of it"},
        {"a cut IDX header", idx.substr(0, 10),
         "the IDX header is cut short: it says 3 sizes, the file holds 1"},
        {"IDX data cut", idx.substr(0, idx.size() - 3),
         "the shape (2, 2, 2) of unsigned byte needs 8 bytes of data, but the file holds 5"},
        {"a cut gzip stream", Gzip(idx).substr(0, 15), "the gzip data is cut short"},
        {"a corrupt gzip stream", corrupt, "the gzip data is corrupt (incorrect data check)"},
        {"bytes after the gzip data", Gzip(idx) + "junk",
         "the file holds more after the end of its gzip data"},
    };
    const std::string setFile = dir.Write("set.img", "old bytes");
    for (const Case& c : cases) {
        const std::string file = dir.Write("bad.npy", c.bytes);
        const BatchRun run = RunBatch({"import", file, "-o", setFile});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(run.err, Err(file, c.err)) << c.what;
        EXPECT_EQ(TempDir::Read(setFile), "old bytes") << c.what;
    }
}

// The limits are tried at their edges: 65536 images are refused and 65535 taken, and 51 rows are
// one too many.
TEST_F(ArrayImportTest, MoreThanASetHoldsNamesTheLimitAndFirstTakesAPart) {
    const std::string many =
        dir.Write("many.idx", Idx(0x08, {65536, 1, 1}, std::string(65536, '\x01')));
    const BatchRun refused = RunBatch({"import", many});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              Err(many, "65536 images: a set holds at most 65535; take a part with --first N"));
    const BatchRun part = RunBatch({"import", many, "--first", "65535", "-o", dir.File("s.img")});
    EXPECT_EQ(part.exitCode, 0) << part.err;
    EXPECT_EQ(TempDir::Read(dir.File("s.img")),
              SetFileText(65535, 1, 1, [](int, int, int) { return true; }));
    // --first takes the labels' first part too; the labels must count the whole file.
    const std::string labels = dir.Write("l.idx", Idx(0x08, {65536}, std::string(65536, '\x04')));
    // The label file counts 65536, like the images, and not the 2 that are kept; the count is
    // compared with the whole file before the cut.
    const BatchRun labelled = RunBatch({"import", many, "--first", "2", "--labels", labels});
    EXPECT_EQ(labelled.out, WithLabels(SetFileText({{"1"}, {"1"}}), 1, {"4", "4"}));

    const std::string wide =
        dir.Write("wide.npy", Npy("|u1", false, "(1, 51, 2)", std::string(102, '\0')));
    EXPECT_EQ(RunBatch({"import", wide}).err, Err(wide,
                                                  "images of 51 x 2 cells: a set holds at most 50 "
                                                  "x 50; crop or scale the array down first"));
    // The file breaks the limit of 50 rows as well, but the size that contradicts --rows is
    // reported first. The * stands for the --cols that was not given.
    const BatchRun mismatch = RunBatch({"import", wide, "--rows", "50"});
    EXPECT_EQ(mismatch.err, Err(wide,
                                "the images are 51 x 2 cells, not the 50 x * that --rows "
                                "and --cols give"));
}

// A label file works for pictures as for arrays: labels go to the pictures in the order of the
// command line.
TEST_F(ArrayImportTest, PicturesTakeTheirLabelsFromAFileToo) {
    // Two 1 x 2 pictures told apart by their white half; the labels file must count them.
    QImage left(2, 1, QImage::Format_Grayscale8), right(2, 1, QImage::Format_Grayscale8);
    // QImage leaves new pixels uninitialised, so both are set. setPixel takes x before y, so x = 0
    // is column 1, and the brighter left pixel gives the row 10.
    left.setPixel(0, 0, 255);
    left.setPixel(1, 0, 0);
    right.setPixel(0, 0, 0);
    right.setPixel(1, 0, 255);
    ASSERT_TRUE(left.save(QString::fromStdString(dir.File("a.png"))));
    ASSERT_TRUE(right.save(QString::fromStdString(dir.File("b.png"))));
    const std::string labels = dir.Write("labels.txt", "left\nright\n");
    const BatchRun run = RunBatch({"import", "--rows", "1", "--cols", "2", dir.File("a.png"),
                                   dir.File("b.png"), "--labels", labels});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, WithLabels(SetFileText({{"10"}, {"01"}}), 1, {"left", "right"}));
    const BatchRun one =
        RunBatch({"import", "--rows", "1", "--cols", "2", dir.File("a.png"), "--labels", labels});
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_EQ(one.err, Err(labels, "2 labels, but 1 image"));
}

// The contents of b.png are no picture, and set.img and l.txt are not created here. Exit code 2,
// not the 1 of a bad file, shows that the arguments are refused before such files matter.
TEST_F(ArrayImportTest, WhatGoesWithPicturesOnlyIsAUsageError) {
    const std::string npy = dir.Write("a.npy", Npy("|u1", false, "(1, 1, 1)", "\1"));
    const std::string png = dir.Write("b.png", "not read");
    const std::vector<std::vector<std::string>> cases = {
        {"import", npy, "--invert"},
        {"import", npy, png},
        {"import", npy, "--label-column", "1"},
        {"import", npy, "--labels", "l.txt", "--label", "x"},
        {"import", "--rows", "1", "--cols", "1", png, "--first", "1"},
        {"export", "set.img", dir.File("x.npy"), "--scale", "2"},
        {"export", "set.img", dir.File("pictures"), "--labels", "l.txt"},
    };
    for (const auto& args : cases) {
        const BatchRun run = RunBatch(args);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
        // args[0] is the subcommand, so the hint must point to the help of import or export,
        // whichever was run.
        EXPECT_NE(run.err.find("try 'morvex-batch " + args[0] + " --help'"), std::string::npos)
            << run.err;
    }
}

// NumPy itself, where Debian's python3-numpy is installed: the interpreter of the system, not
// one a user's PATH puts first.
const char* const kPython = "/usr/bin/python3";

// Python exits with a nonzero code when the import fails, so the exit code alone answers the
// question.
bool HaveNumpy() {
    return RunProgram(kPython, {"-c", "import numpy"}).exitCode == 0;
}

// The exported file is first compared byte for byte with what Npy builds, then imported again, and
// last loaded by NumPy. Changing the header text in Npy therefore changes what export has to
// write.
TEST_F(ArrayImportTest, ExportedNpyIsWhatNumpyLoadsAndImportsBackToTheSet) {
    const std::string text = WithLabels(SetFileText(3, 2, 4, Figure), 2, {"7", " two words ", ""});
    const std::string set = dir.Write("set.img", text);
    const std::string npy = dir.File("out.npy"), labels = dir.File("labels.txt");
    const BatchRun run = RunBatch({"export", set, npy, "--labels", labels});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(TempDir::Read(npy),
              Npy("|u1", false, "(3, 2, 4)", Items("|u1", false, 3, 2, 4, FigureValue)));
    // Blanks around a label are gone in the file, and the empty label is an empty line. That line
    // has to stay, or the import below would count 2 labels for 3 images.
    EXPECT_EQ(TempDir::Read(labels), "7\ntwo words\n\n");
    // Back again: the same cells, and with the labels file the same labels.
    const BatchRun back = RunBatch({"import", npy, "--labels", labels});
    EXPECT_EQ(back.out, WithLabels(SetFileText(3, 2, 4, Figure), 2, {"7", "two words", ""}));

    // The skip comes after the checks that need no NumPy, so those run on every machine;
    // GTEST_SKIP returns from the test here.
    if (!HaveNumpy())
        GTEST_SKIP() << "Debian's python3-numpy is not installed (" << kPython
                     << " cannot import numpy)";
    const std::string script =
        "import sys, numpy\n"
        "a = numpy.load(sys.argv[1])\n"
        "print(a.dtype, a.shape, a.flags['C_CONTIGUOUS'])\n"
        "for n in range(a.shape[0]):\n"
        "    print(''.join(str(int(v)) for v in a[n].flat))\n";
    const BatchRun loaded = RunProgram(kPython, {"-c", script, npy});
    EXPECT_EQ(loaded.exitCode, 0) << loaded.err;
    // The script prints type, shape and order, then one line an image with its rows joined:
    // 01000010, 00100001 and 00011000.
    std::string expected = "uint8 (3, 2, 4) True\n";
    for (int n = 1; n <= 3; ++n) {
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 4; ++c)
                expected += Figure(n, r, c) ? '1' : '0';
        expected += '\n';
    }
    EXPECT_EQ(loaded.out, expected);
}

// Here NumPy writes the files, so the import is tested against real headers and not just those of
// Npy. numpy.indices counts from 0, and the + 1 in the script makes n, r and c match the arguments
// of Figure.
TEST_F(ArrayImportTest, ArraysNumpyWritesImportAsTheyAre) {
    if (!HaveNumpy())
        GTEST_SKIP() << "Debian's python3-numpy is not installed (" << kPython
                     << " cannot import numpy)";
    // What numpy.save writes for the types and orders a user has, images and labels.
    const std::string script =
        "import sys, numpy\n"
        "n, r, c = numpy.indices((3, 2, 4)) + 1\n"
        "a = (7 * n + 3 * r + c) % 4 == 0\n"
        "for t in ['bool', 'uint8', '>i2', 'int64', 'float16', 'float32', '>f8']:\n"
        "    numpy.save(sys.argv[1] + '/c-' + t + '.npy', a.astype(t))\n"
        "    numpy.save(sys.argv[1] + '/f-' + t + '.npy', numpy.asfortranarray(a.astype(t)))\n"
        "numpy.save(sys.argv[1] + '/labels.npy', numpy.array(['sept', 'huit', 'neuf']))\n";
    // File with an empty name gives the script the directory, to which it adds its own file names;
    // the loops below must build the same names from order and type.
    const BatchRun made = RunProgram(kPython, {"-c", script, dir.File("")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string expected =
        WithLabels(SetFileText(3, 2, 4, Figure), 2, {"sept", "huit", "neuf"});
    for (const char* order : {"c-", "f-"})
        for (const char* type : {"bool", "uint8", ">i2", "int64", "float16", "float32", ">f8"}) {
            const std::string file = dir.File(std::string(order) + type + ".npy");
            const BatchRun run = RunBatch({"import", file, "--labels", dir.File("labels.npy")});
            EXPECT_EQ(run.out, expected) << file << run.err;
        }
}

}  // namespace
