// Two writers of one set at once, through the real program: label (and import -o) wait while
// another writer holds the set's lock, an image the drawing window's appender adds while label
// holds it lands in the relabelled set, and a change made by a program that takes no lock is
// found before label's copy would bury it. Nothing added meanwhile vanishes, and each side
// reports what happened to it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/FileLock.h"
#include "imgsets/ImgFile.h"
#include "tests/batch/BatchRun.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

// Three images of 1 x 2; what an appended fourth image (past the header's count) adds.
const std::string kSet = SetFileText(3, 1, 2, [](int n, int, int c) { return n == c; });
const std::string kAppended = "\r\n11\r\n";

std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

// Waits until file holds text, for at most 20 seconds.
bool WaitForText(const std::string& file, const std::string& text) {
    for (int i = 0; i < 2000; ++i) {
        if (TempDir::Read(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Adds bytes at the end of file as a program that takes no lock does.
void AppendWithoutLock(const std::string& file, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
}

// The script runs in the background; its standard error goes to err, which the test watches.
struct Background {
    std::string err;
    BatchRun run;
    std::thread thread;
    Background(const TempDir& dir, const std::string& script) : err(dir.File("err")) {
        thread = std::thread([this, script] { run = RunShell(script + " 2>" + Quoted(err)); });
    }
    BatchRun Join() {
        thread.join();
        run.err = TempDir::Read(err);
        return run;
    }
};

// While another writer holds the lock, label and import -o say that they wait, then do their
// work on the set as that writer left it.
TEST(SetLockTest, WritersWaitForTheHolderOfTheLock) {
    struct Case {
        const char* what;
        std::string command;  // "@" stands for the folder
        std::string after;    // the set as the waiting writer leaves it
    };
    const std::string imported = SetFileText(1, 1, 2, [](int, int, int c) { return c == 1; });
    const Case cases[] = {
        {"label", "\"$B\" label @/set.img --from @/labels.txt",
         WithLabels(kSet, 1, {"a", "b", "c"}) + kAppended},
        {"import -o", "\"$B\" import --rows 1 --cols 2 --threshold 127 @/left.pgm -o @/set.img",
         imported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string set = dir.Write("set.img", kSet);
        dir.Write("labels.txt", "a\nb\nc\n");
        dir.Write("left.pgm", std::string("P5 2 1 255\n") + '\xff' + '\0');
        std::string command = c.command;
        for (std::size_t at; (at = command.find('@')) != std::string::npos;)
            command.replace(at, 1, dir.Path().string());

        std::optional<TFileLock> holder(std::in_place, set, std::chrono::milliseconds(0));
        ASSERT_TRUE(holder->Held());
        Background writer(dir, command);
        const bool waited = WaitForText(writer.err, "waiting for another program");
        // What the holder adds is kept by label and replaced by import, which writes a new set.
        AppendWithoutLock(set, kAppended);
        holder.reset();
        const BatchRun run = writer.Join();
        EXPECT_TRUE(waited);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "morvex-batch: " + set +
                               ": waiting for another program that is writing it (at most 30 "
                               "seconds)\n");
        EXPECT_EQ(TempDir::Read(set), c.after);
    }
}

// label is held between its read of the set and its write (strace holds it where it closes the set
// it read), and meanwhile the appender adds an image, or a program without the lock adds bytes.
TEST(SetLockTest, WhatIsAddedWhileLabelWorksIsNeverLost) {
    if (RunShell("strace -o /dev/null true").exitCode != 0)
        GTEST_SKIP() << "strace is missing or may not trace here";
    struct Case {
        const char* what;
        std::function<void(const std::string& set)> add;
        int exitCode;
        std::string err;  // after the set's name
        std::string after;
        bool waits;  // the adder waits for label's lock
    };
    int ticks = 0;
    const Case cases[] = {
        {"the appender, which waits for label",
         [&](const std::string& set) {
             TBinImg img{};
             img(1, 1) = img(1, 2) = 1;
             AppendImgFile(set, 1, img, 1, 2, [&](uint64_t) { ++ticks; });
         },
         0, "", WithLabels(kSet, 1, {"a", "b", "c"}) + kAppended, true},
        {"a program that takes no lock",
         [](const std::string& set) { AppendWithoutLock(set, kAppended); }, 1,
         ": changed by another program while it was being labelled; nothing is written, label "
         "it again\n",
         kSet + kAppended, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string set = dir.Write("set.img", kSet);
        const std::string labels = dir.Write("labels.txt", "a\nb\nc\n");
        const std::string trace = dir.File("trace");
        ticks = 0;
        // The sanitizer build's leak check cannot run under a tracer; nothing else changes.
        Background label(
            dir, "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 exec strace -o " +
                     Quoted(trace) + " -P " + Quoted(set) +
                     " -e trace=close -e inject=close:delay_exit=3000000:when=1 \"$B\" "
                     "label " +
                     Quoted(set) + " --from " + Quoted(labels));
        // label has the set's bytes, and holds its lock until the delay is over.
        const bool held = WaitForText(trace, "(DELAYED)");
        c.add(set);
        const BatchRun run = label.Join();
        ASSERT_TRUE(held);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, c.err.empty() ? "" : "morvex-batch: " + set + c.err);
        EXPECT_EQ(TempDir::Read(set), c.after);
        if (c.waits) {
            EXPECT_GT(ticks, 0) << "the appender did not wait for label";
        }
    }
}

}  // namespace
