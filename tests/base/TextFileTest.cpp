#include "base/TextFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Errors.h"
#include "tests/support/FifoWriter.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"

using namespace std::string_literals;

namespace {

// Reads a whole file character by character, as the image reader does.
std::string ReadAllWith(const std::string& path, TFileProgress progress) {
    TextReader in(path, std::move(progress));
    std::string out;
    for (char ch = in.Read(); ch != kEndMark; ch = in.Read())
        out += ch;
    // Every further read keeps giving the end mark.
    EXPECT_EQ(in.Read(), kEndMark);
    EXPECT_EQ(in.Peek(), kEndMark);
    return out;
}

std::string ReadAll(const std::string& path) {
    return ReadAllWith(path, {});
}

// The text of the input/output error that step raises, or "no error".
template <class Step>
std::string IoErrorText(Step step) {
    try {
        step();
    } catch (const InOutError& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(TextReaderTest, ByteTwentySixEndsTheText) {
    TempDir dir;
    EXPECT_EQ(ReadAll(dir.Write("a",
                                "ab\r\ncd\x1a"
                                "ef")),
              "ab\r\ncd");
    EXPECT_EQ(ReadAll(dir.Write("b",
                                "\x1a"
                                "abc")),
              "");
    EXPECT_EQ(ReadAll(dir.Write("c", "")), "");
}

// What a byte 26 leaves out of the text is there for a caller that tells of it: every byte
// after the mark, from the buffer the mark was found in and from the reads after it, out of a
// file and out of a pipe alike; a text that the end of the file ended has nothing past it.
TEST(TextReaderTest, TheBytesPastTheMarkAreHandedOnAsTheyAre) {
    TempDir dir;
    std::string tail = "\r\n\x1a";
    for (int i = 0; i < 300000; ++i)
        tail += char('a' + i % 26);
    const std::string text = "ab\r\ncd";
    const auto past = [](const std::string& path, bool marked) {
        TextReader in(path);
        std::string read, after;
        for (char ch = in.Read(); ch != kEndMark; ch = in.Read())
            read += ch;
        EXPECT_EQ(in.EndedAtMark(), marked);
        in.ReadPastMark([&after](std::string_view bytes) { after += bytes; });
        EXPECT_EQ(in.Peek(), kEndMark);
        return read + "|" + after;
    };
    EXPECT_EQ(past(dir.Write("marked", text + "\x1a" + tail), true), text + "|" + tail);
    EXPECT_EQ(past(dir.Write("plain", text), false), text + "|");
    const std::string pipe = dir.File("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    FifoWriter writer(pipe, text + "\x1a" + tail);
    EXPECT_EQ(past(pipe, true), text + "|" + tail);
    EXPECT_EQ(writer.Finish(), text.size() + 1 + tail.size());
}

TEST(TextReaderTest, LongFilesCrossTheBuffer) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += char('0' + i % 10);
    EXPECT_EQ(ReadAll(dir.Write("long", text + "\x1a"
                                               "tail")),
              text);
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
    in.SkipLine();  // at the end the skip just stops
    EXPECT_EQ(in.Read(), kEndMark);
}

TEST(TextReaderTest, HeaderNumbers) {
    const struct {
        std::string text;
        std::optional<int32_t> value;
    } cases[] = {
        {"42", 42},
        {"  \t\r\n\x01 7 x", 7},
        {"+3", 3},
        {"-1", -1},
        {"0007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"$2", 2},
        {"$fF", 255},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"$100000000", std::nullopt},
        {"$", std::nullopt},
        {"-$2", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"x", std::nullopt},
        {"12a", std::nullopt},
        {"1.5", std::nullopt},
        {"", 0},  // the end of the text gives 0 without an error
        {"   ", 0},
        {"\x1a"
         "5",
         0},  // so does the end mark
    };
    TempDir dir;
    for (const auto& c : cases) {
        TextReader in(dir.Write("n", c.text));
        EXPECT_EQ(in.ReadInteger(), c.value) << c.text;
    }
}

TEST(TextReaderTest, NumberRunsStopAfter32Characters) {
    TempDir dir;
    TextReader in(dir.Write("n", std::string(32, '0') + "17 5"));
    EXPECT_EQ(in.ReadInteger(), 0);
    EXPECT_EQ(in.ReadInteger(), 17);  // the rest of the run starts the next number
    EXPECT_EQ(in.ReadInteger(), 5);
    EXPECT_EQ(in.ReadInteger(), 0);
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
    for (const auto& c : cases)
        EXPECT_EQ(IoErrorText([&] { TextReader in(c.path); }), c.text) << c.path;
}

TEST(TextReaderTest, DirectoryIsAccessDenied) {
    TempDir dir;
    EXPECT_EQ(IoErrorText([&] { TextReader(dir.Path().string()).Read(); }), "File access denied");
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
        TextWriter out(file, TextWriter::Mode::Replace);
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
        {"a\x1a"
         "b\x1a"
         "c",
         "a"},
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
    TextWriter out("/dev/full", TextWriter::Mode::Replace);
    out.WriteLine("line");
    EXPECT_EQ(IoErrorText([&] { out.Close(); }), "Disk full");
}

TEST(TextReaderTest, ProgressIsToldEveryBufferAndMayEndTheRead) {
    TempDir dir;
    const std::string file = dir.Write("long", std::string(300000, '1'));
    std::vector<uint64_t> told;
    ReadAllWith(file, [&](uint64_t bytes) { told.push_back(bytes); });
    EXPECT_EQ(told, (std::vector<uint64_t>{131072, 262144, 300000}));

    // What the callback throws ends the read where it stands.
    told.clear();
    try {
        ReadAllWith(file, [&](uint64_t bytes) {
            told.push_back(bytes);
            if (bytes > 131072)
                throw CancelError(CancelError::Operation::Read);
        });
        ADD_FAILURE() << "the read went on";
    } catch (const CancelError& e) {
        EXPECT_STREQ(e.what(), "Reading cancelled");
    }
    EXPECT_EQ(told, (std::vector<uint64_t>{131072, 262144}));
}

TEST(TextWriterTest, ProgressIsToldEveryBufferWritten) {
    TempDir dir;
    std::vector<uint64_t> told;
    TextWriter out(dir.File("out"), TextWriter::Mode::Replace,
                   [&](uint64_t bytes) { told.push_back(bytes); });
    out.Write(std::string(20000, 'x'));
    out.Close();
    EXPECT_EQ(told, (std::vector<uint64_t>{8192, 16384, 20000}));
    EXPECT_EQ(TempDir::Read(dir.File("out")), std::string(20000, 'x'));
    EXPECT_STREQ(CancelError(CancelError::Operation::Write).what(), "Writing cancelled");
}

// A named pipe never holds the program in open(): with no writer it reads as an empty file at
// once, and with one it reads exactly what the writer sends, past the reader's buffer.
TEST(TextReaderTest, NamedPipesReadWhatTheirWriterSends) {
    TempDir dir;
    const std::string pipe = dir.File("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    EXPECT_EQ(ReadAll(pipe), "");

    std::string text;
    for (int i = 0; i < 150000; ++i)
        text += char('a' + i % 26);
    FifoWriter writer(pipe, text);
    EXPECT_EQ(ReadAll(pipe), text);
    EXPECT_EQ(writer.Finish(), text.size());
}

// While a writer holds the pipe open and sends nothing, the read keeps telling the progress
// callback the same count, which can end the wait.
TEST(TextReaderTest, APipeWhoseWriterSendsNothingKeepsTellingTheProgress) {
    TempDir dir;
    const std::string pipe = dir.File("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer open
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "12", 2), 2);
    ::close(reader);
    std::vector<uint64_t> told;
    try {
        ReadAllWith(pipe, [&](uint64_t bytes) {
            told.push_back(bytes);
            if (told.size() == 4)
                throw CancelError(CancelError::Operation::Read);
        });
        ADD_FAILURE() << "the read ended by itself";
    } catch (const CancelError&) {
    }
    ::close(writer);
    EXPECT_EQ(told, (std::vector<uint64_t>{2, 2, 2, 2}));
}

// Writing to a named pipe that nobody reads is refused at once rather than waited for; with a
// reader, Append writes its lines without looking for an end mark the pipe cannot seek to.
TEST(TextWriterTest, NamedPipesAreWrittenOnlyWithAReader) {
    TempDir dir;
    const std::string pipe = dir.File("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    const std::string noReader = "I/O error " + std::to_string(ENXIO);
    for (auto mode : {TextWriter::Mode::Replace, TextWriter::Mode::Append})
        EXPECT_EQ(IoErrorText([&] { TextWriter out(pipe, mode); }), noReader);

    for (auto mode : {TextWriter::Mode::Replace, TextWriter::Mode::Append}) {
        const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        {
            TextWriter out(pipe, mode);
            out.WriteLine("");
            out.WriteLine("01");
            out.Close();
        }
        char got[16] = {};
        EXPECT_EQ(::read(reader, got, sizeof got), 6);
        EXPECT_EQ(std::string(got), "\r\n01\r\n");
        ::close(reader);
    }
}

// A new file through a symbolic link that points nowhere is created where the link points, as
// creating it by a plain open would; a name that is taken by then is still refused.
TEST(TextWriterTest, CreateNewFollowsLinksThatPointNowhere) {
    TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directory(dir.File("sub"));
    const std::string existing = dir.Write("sub/existing", "kept");
    fs::create_symlink("sub/target", dir.File("relative"));
    fs::create_symlink(dir.File("relative"), dir.File("chain"));
    fs::create_symlink("existing", dir.File("sub/to-existing"));
    fs::create_symlink(dir.File("no-folder/x"), dir.File("to-missing-folder"));
    fs::create_symlink(dir.File("loop"), dir.File("loop"));
    const struct {
        std::string link;
        const char* error;  // nullptr: created
    } cases[] = {
        {dir.File("chain"), nullptr},  // through two links to sub/target
        {dir.File("sub/to-existing"), "I/O error 17"},
        {dir.File("to-missing-folder"), "Invalid filename"},
        {dir.File("loop"), "I/O error 40"},
    };
    for (const auto& c : cases) {
        const std::string error = IoErrorText([&] {
            TextWriter out(c.link, TextWriter::Mode::CreateNew);
            out.WriteLine("new");
            out.Close();
        });
        EXPECT_EQ(error, c.error ? c.error : "no error") << c.link;
    }
    EXPECT_EQ(TempDir::Read(dir.File("sub/target")), "new\r\n");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.File("relative"))));
    EXPECT_EQ(TempDir::Read(existing), "kept");
}

namespace {

std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The file that Replace puts in place is the old one to everyone who uses it: its permissions,
// its owner, a link to it stays a link; a file with a second name, a pipe and a device are
// written where they are, since a new file would leave them behind.
TEST(TextWriterTest, ReplaceKeepsWhatOthersKnowOfTheFile) {
    TempDir dir;
    auto replace = [](const std::string& path, const std::string& bytes) {
        TextWriter out(path, TextWriter::Mode::Replace);
        out.Write(bytes);
        out.Close();
    };
    const std::string file = dir.Write("kept.res", "old");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(file.c_str(), 4321, 4322), 0);
    }
    struct stat before {};
    ::stat(file.c_str(), &before);
    std::filesystem::create_symlink("kept.res", dir.File("link.res"));
    replace(dir.File("link.res"), "new");
    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_EQ(TempDir::Read(file), "new");
    EXPECT_NE(after.st_ino, before.st_ino) << "not replaced but written in place";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.res")));

    // A second name of the same file sees the new bytes.
    const std::string twin = dir.Write("twin.res", "old");
    std::filesystem::create_hard_link(twin, dir.File("other-name.res"));
    replace(twin, "new");
    EXPECT_EQ(TempDir::Read(dir.File("other-name.res")), "new");

    // A pipe with a reader gets the bytes; a new file is made with the usual permissions.
    const std::string pipe = dir.File("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    replace(pipe, "through");
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 7);
    EXPECT_STREQ(got, "through");
    ::close(reader);
    const mode_t mask = ::umask(022);
    replace(dir.File("new.res"), "fresh");
    ::umask(mask);
    struct stat fresh {};
    ::stat(dir.File("new.res").c_str(), &fresh);
    EXPECT_EQ(fresh.st_mode & 07777, 0644u);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"kept.res", "link.res", "new.res",
                                                           "other-name.res", "pipe", "twin.res"}));
}

// However a replacing write ends early, the old file keeps its bytes and nothing is left
// beside it: a write that fails, a cancel from the progress, a writer that is never closed.
TEST(TextWriterTest, AReplaceThatDoesNotFinishLeavesTheOldFile) {
    TempDir dir;
    const std::string file = dir.Write("kept.res", "old bytes");
    const std::string big(100000, 'n');
    const struct {
        const char* name;
        std::function<void(TextWriter&)> end;
        const char* error;
    } cases[] = {
        {"cancelled", [](TextWriter&) {}, "Writing cancelled"},
        {"never closed", [](TextWriter&) {}, ""},
    };
    for (const auto& c : cases) {
        const bool cancel = *c.error != 0;
        std::string error;
        try {
            TextWriter out(file, TextWriter::Mode::Replace, [&](uint64_t bytes) {
                if (cancel && bytes > 10000)
                    throw CancelError(CancelError::Operation::Write);
            });
            out.Write(big);
            if (cancel)
                out.Close();
        } catch (const MorvexError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(TempDir::Read(file), "old bytes") << c.name;
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"kept.res"}) << c.name;
    }
}

// On a disk that fills up part of the way through, a replaced file keeps its old bytes and an
// appended record is cut off again, with the byte 26 it had cut from the end put back.
TEST(TextWriterTest, AFullDiskDamagesNoFile) {
    SmallDisk disk(64 * 1024);
    if (!disk.Active())
        GTEST_SKIP() << disk.Why();
    const std::string kept = disk.Write("kept.res", "old results\r\n");
    // Eight bytes short of a whole block, so that the record's first bytes still fit.
    const std::string setBytes = std::string(4096 - 9, '0') + "\x1a";
    const std::string set = disk.Write("set.img", setBytes);
    const std::string whole = disk.Write("whole.img", std::string(4096, '1'));
    disk.Fill();
    const std::string record(3000, '1');

    EXPECT_EQ(IoErrorText([&] {
                  TextWriter out(kept, TextWriter::Mode::Replace);
                  out.Write(record);
                  out.Close();
              }),
              "Disk full");
    EXPECT_EQ(TempDir::Read(kept), "old results\r\n");
    EXPECT_EQ(IoErrorText([&] {
                  TextWriter out(set, TextWriter::Mode::Append);
                  out.Write(record);
                  out.Close();
              }),
              "Disk full");
    EXPECT_EQ(TempDir::Read(set), setBytes);
    // Not a byte fits: the file stays as it is.
    EXPECT_EQ(IoErrorText([&] {
                  TextWriter out(whole, TextWriter::Mode::Append);
                  out.Write(record);
                  out.Close();
              }),
              "Disk full");
    EXPECT_EQ(TempDir::Read(whole), std::string(4096, '1'));
    EXPECT_EQ(IoErrorText([&] {
                  TextWriter out(disk.File("new.img"), TextWriter::Mode::CreateNew);
                  out.Write(record);
                  out.Close();
              }),
              "Disk full");
    EXPECT_EQ(disk.Names(), (std::vector<std::string>{"kept.res", "set.img", "whole.img"}));
}

// A link that another user planted in a sticky folder anyone may write is not followed, by a
// replacing write nor by one that creates the file the link points to; the link stays, and so
// does the file it names.
TEST(TextWriterTest, ALinkPlantedInAStickyFolderIsNotFollowed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    TempDir dir;
    const std::string folder = dir.File("shared");
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    const std::string mine = dir.Write("mine.res", "mine");
    for (const auto mode : {TextWriter::Mode::Replace, TextWriter::Mode::CreateNew}) {
        const bool replace = mode == TextWriter::Mode::Replace;
        const std::string link = folder + (replace ? "/existing.res" : "/nowhere.res");
        std::filesystem::create_symlink(replace ? mine : dir.File("new.res"), link);
        ASSERT_EQ(::lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        std::string detail;
        EXPECT_EQ(IoErrorText([&] {
                      try {
                          TextWriter out(link, mode);
                          out.Write("planted");
                          out.Close();
                      } catch (const InOutError& e) {
                          detail = e.Detail();
                          throw;
                      }
                  }),
                  "File access denied")
            << replace;
        EXPECT_NE(detail.find("is not followed"), std::string::npos) << detail;
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
    EXPECT_EQ(TempDir::Read(mine), "mine");
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.res")));
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"existing.res", "nowhere.res"}));
}
