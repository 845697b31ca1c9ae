#include "base/TextFile.h"

#include <gtest/gtest.h>

#include <string>

#include "base/Errors.h"
#include "tests/support/TempDir.h"

using namespace std::string_literals;

namespace {

// Reads a whole file character by character, as the image reader does.
std::string ReadAll(const std::string& path) {
    TextReader in(path);
    std::string out;
    for (char ch = in.Read(); ch != kEndMark; ch = in.Read()) out += ch;
    // Every further read keeps giving the end mark.
    EXPECT_EQ(in.Read(), kEndMark);
    EXPECT_EQ(in.Peek(), kEndMark);
    return out;
}

}  // namespace

TEST(TextReaderTest, ByteTwentySixEndsTheText) {
    TempDir dir;
    EXPECT_EQ(ReadAll(dir.Write("a", "ab\r\ncd\x1a" "ef")), "ab\r\ncd");
    EXPECT_EQ(ReadAll(dir.Write("b", "\x1a" "abc")), "");
    EXPECT_EQ(ReadAll(dir.Write("c", "")), "");
}

TEST(TextReaderTest, LongFilesCrossTheBuffer) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 200000; ++i) text += char('0' + i % 10);
    EXPECT_EQ(ReadAll(dir.Write("long", text + "\x1a" "tail")), text);
}

TEST(TextReaderTest, SkipLineEndsAtCrAndTakesOneLf) {
    TempDir dir;
    TextReader in(dir.Write("a", "one\r\ntwo\rthree\nstill three\r\r\nfive\r\n\nx"));
    in.SkipLine();
    EXPECT_EQ(in.Read(), 't');  // CR LF ended "one"
    in.SkipLine();
    EXPECT_EQ(in.Read(), 't');  // a CR alone ended "two"
    in.SkipLine();              // a lone LF ends nothing: "three\nstill three" is one line
    in.SkipLine();              // the empty line between CR and CR LF
    EXPECT_EQ(in.Read(), 'f');
    in.SkipLine();
    EXPECT_EQ(in.Read(), kLF);  // only one LF belongs to a line end
    EXPECT_EQ(in.Read(), 'x');
    in.SkipLine();              // at the end the skip just stops
    EXPECT_EQ(in.Read(), kEndMark);
}

TEST(TextReaderTest, HeaderNumbers) {
    const struct {
        std::string text;
        bool valid;
        int32_t value;
    } cases[] = {
        {"42", true, 42},
        {"  \t\r\n\x01 7 x", true, 7},
        {"+3", true, 3},
        {"-1", true, -1},
        {"0007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"$2", true, 2},
        {"$fF", true, 255},
        {"$FFFFFFFF", true, -1},
        {"$80000000", true, INT32_MIN},
        {"$100000000", false, 0},
        {"$", false, 0},
        {"-$2", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"x", false, 0},
        {"12a", false, 0},
        {"1.5", false, 0},
        {"", true, 0},           // the end of the text gives 0 without an error
        {"   ", true, 0},
        {"\x1a" "5", true, 0},   // so does the end mark
    };
    TempDir dir;
    for (const auto& c : cases) {
        TextReader in(dir.Write("n", c.text));
        bool valid = !c.valid;
        EXPECT_EQ(in.ReadInteger(&valid), c.value) << c.text;
        EXPECT_EQ(valid, c.valid) << c.text;
    }
}

TEST(TextReaderTest, NumberRunsStopAfter32Characters) {
    TempDir dir;
    TextReader in(dir.Write("n", std::string(32, '0') + "17 5"));
    bool valid = false;
    EXPECT_EQ(in.ReadInteger(&valid), 0);
    EXPECT_TRUE(valid);
    EXPECT_EQ(in.ReadInteger(&valid), 17);  // the rest of the run starts the next number
    EXPECT_EQ(in.ReadInteger(&valid), 5);
    EXPECT_EQ(in.ReadInteger(&valid), 0);
}

TEST(TextReaderTest, OpenFailures) {
    TempDir dir;
    const struct {
        std::string path;
        const char* text;
    } cases[] = {
        {dir.File("missing.img"), "File not found"},
        {dir.File("no-folder/missing.img"), "Invalid filename"},
        {"", "Invalid filename"},
    };
    for (const auto& c : cases) {
        try {
            TextReader in(c.path);
            ADD_FAILURE() << "opened " << c.path;
        } catch (const InOutError& e) {
            EXPECT_STREQ(e.what(), c.text) << c.path;
        }
    }
}

TEST(TextReaderTest, DirectoryIsAccessDenied) {
    TempDir dir;
    try {
        TextReader in(dir.Path().string());
        in.Read();
        ADD_FAILURE() << "read a directory";
    } catch (const InOutError& e) {
        EXPECT_STREQ(e.what(), "File access denied");
    }
}

TEST(TextWriterTest, ModesAndLineEnds) {
    TempDir dir;
    const std::string file = dir.File("out.txt");
    {
        TextWriter out(file, TextWriter::Mode::CreateNew);
        out.WriteLine("ab");
        out.Close();
    }
    EXPECT_EQ(TempDir::Read(file), "ab\r\n");
    {
        TextWriter out(file, TextWriter::Mode::Append);
        out.WriteLine("");
        out.Close();
    }
    EXPECT_EQ(TempDir::Read(file), "ab\r\n\r\n");
    EXPECT_THROW(TextWriter(file, TextWriter::Mode::CreateNew), InOutError);
    EXPECT_EQ(TempDir::Read(file), "ab\r\n\r\n");
    {
        TextWriter out(file, TextWriter::Mode::Rewrite);
        out.Close();
    }
    EXPECT_EQ(TempDir::Read(file), "");
    EXPECT_THROW(TextWriter(dir.File("missing"), TextWriter::Mode::Append), InOutError);
}

TEST(TextWriterTest, AppendCutsAtFirstEndMarkAmongLast128Bytes) {
    const struct {
        std::string before;
        std::string after;
    } cases[] = {
        {"abc\x1a", "abc"},
        {"a\x1a" "b\x1a" "c", "a"},
        // A byte 26 further back than 128 bytes from the end stays.
        {"\x1a" + std::string(128, 'x'), "\x1a" + std::string(128, 'x')},
        {"\x1a" + std::string(127, 'x'), ""},
        {std::string(200, 'y') + "\x1a" + std::string(10, 'z'), std::string(200, 'y')},
        {"", ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string file = dir.Write("f", c.before);
        TextWriter out(file, TextWriter::Mode::Append);
        out.Write("+");
        out.Close();
        EXPECT_EQ(TempDir::Read(file), c.after + "+") << c.before.size();
    }
}

TEST(TextWriterTest, FullDiskIsReported) {
    TextWriter out("/dev/full", TextWriter::Mode::Rewrite);
    out.WriteLine("line");
    try {
        out.Close();
        FAIL() << "no error";
    } catch (const InOutError& e) {
        EXPECT_STREQ(e.what(), "Disk full");
    }
}
