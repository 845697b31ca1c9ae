// Every file of the reliability pool (valid, odd, malformed, random bytes, folders, names that
// do not exist) given to classify and to import: the program answers with its output or with
// one error line and a non-zero exit, and never breaks.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imgsets/ImgReader.h"
#include "tests/batch/BatchRun.h"
#include "tests/reliability/FilePool.h"
#include "tests/reliability/ProgramTexts.h"
#include "tests/support/TempDir.h"

namespace {

// The error line a failed read gives, or "" when stderr is no single such line.
std::string FileErrorText(const std::string& err, const std::string& path) {
    const std::string prefix = "morvex-batch: " + path + ": ";
    if (err.rfind(prefix, 0) != 0 || err.back() != '\n' || err.find('\n') != err.size() - 1)
        return "";
    return err.substr(prefix.size(), err.size() - prefix.size() - 1);
}

bool OnlyASizeWarning(const std::string& err) {
    return err.empty() ||
           (err.rfind("morvex-batch: warning: ", 0) == 0 && err.find('\n') == err.size() - 1);
}

class BatchPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 rng(1222);
        pool = std::make_unique<FilePool>(dir.Path().string(), rng);
        // Root reads a file without read permission all the same.
        if (::geteuid() == 0)
            pool->DropUnreadable();
        good = dir.Write("good.img", "2 2 3\r\n\r\n010\r\n101\r\n\r\n111\r\n000\r\n");
    }
    // What the reader makes of the file: loads, is refused, or either.
    static bool Refused(const PoolFile& f) {
        return !f.errors.empty() && f.count < 0 && !f.mayLoad;
    }
    static std::string FolderText() { return "a folder, not a file"; }
    // The texts the shell program may give for f: the window's, but for a name whose folder is
    // not there, which the shell names where the window's box says "Invalid filename".
    std::vector<std::string> ShellErrors(const PoolFile& f) const {
        const std::string folder = dir.Path().string();
        if (f.label == "missing-folder/set.img")
            return {"the folder " + folder + "/missing-folder does not exist"};
        if (f.label == "inside-a-file.img")
            return {folder + "/one-cell.img is no folder"};
        return f.errors;
    }
    // The window's store holds 100 images, the shell program's 65 535: of the files the window
    // refuses for their capacity, those of at most 50 x 50 cells load here (true), the others
    // are refused for their cells.
    static const std::map<std::string, bool>& BeyondTheWindow() {
        static const std::map<std::string, bool> files = {{"count-101.img", true},
                                                          {"example-handwritten-digits.img", true},
                                                          {"count-minus-1.img", true},
                                                          {"rows-51.img", false},
                                                          {"cols-307.img", false}};
        return files;
    }

    TempDir dir;
    std::unique_ptr<FilePool> pool;
    std::string good;
};

TEST_F(BatchPoolTest, ClassifyReadsOrRefusesEveryFileWithOneLine) {
    for (const PoolFile& f : pool->Files()) {
        SCOPED_TRACE(f.label);
        // Gigabytes of zero bytes before a set are read through as the reader's rules say, and
        // a file that waits for news (/proc/kmsg) is waited for, as by any shell tool (the
        // window's tests cancel such reads); here they would only cost the suite minutes.
        if (f.slow)
            continue;
        for (const bool asLearning : {true, false}) {
            const BatchRun run = RunBatch(
                {"classify", asLearning ? f.path : good, asLearning ? good : f.path, "--table"});
            ASSERT_EQ(run.signal, 0) << run.err;
            const auto beyond = BeyondTheWindow().find(f.label);
            if (beyond != BeyondTheWindow().end() && !beyond->second) {
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(FileErrorText(run.err, f.path), CellCapacityError().what());
            } else if (f.folder || (Refused(f) && beyond == BeyondTheWindow().end())) {
                const std::string text = FileErrorText(run.err, f.path);
                const std::vector<std::string> shell = ShellErrors(f);
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_EQ(run.out, "");
                if (f.folder)
                    EXPECT_EQ(text, FolderText());
                else
                    EXPECT_NE(std::find(shell.begin(), shell.end(), text), shell.end()) << run.err;
            } else if (f.mayLoad && run.exitCode != 0) {
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_TRUE(IsProgramErrorText(FileErrorText(run.err, f.path))) << run.err;
            } else {
                // Pixels under the Minkowski distance: no calculation can fail.
                EXPECT_EQ(run.exitCode, 0) << run.err;
                EXPECT_TRUE(OnlyASizeWarning(run.err)) << run.err;
            }
        }
    }
}

TEST_F(BatchPoolTest, ImportNamesEveryFileThatIsNoPicture) {
    const std::string set = dir.File("never-written.img");
    for (const PoolFile& f : pool->Files()) {
        SCOPED_TRACE(f.label);
        if (f.waits)
            continue;
        const BatchRun run = RunBatch({"import", "--rows", "5", "--cols", "5", f.path, "-o", set});
        ASSERT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.exitCode, 1);
        const std::string text = FileErrorText(run.err, f.path);
        std::error_code ec;
        if (f.folder) {
            // import walks a folder for its pictures; the pool's folders hold none.
            EXPECT_EQ(text, "the folder holds no picture");
        } else if (std::filesystem::is_regular_file(f.path, ec) &&
                   std::filesystem::file_size(f.path, ec) > (std::uintmax_t{256} << 20)) {
            EXPECT_EQ(text, "Picture file too large: at most 256 MiB") << run.err;
        } else if (std::filesystem::is_regular_file(f.path, ec) ||
                   std::filesystem::is_fifo(f.path, ec)) {  // a pipe without a writer is empty
            EXPECT_EQ(text, "Unsupported image format") << run.err;
        } else {  // no file there: the reader's own text for it
            const std::vector<std::string> shell = ShellErrors(f);
            EXPECT_NE(std::find(shell.begin(), shell.end(), text), shell.end()) << run.err;
        }
        EXPECT_FALSE(std::filesystem::exists(set));
    }
}

}  // namespace
