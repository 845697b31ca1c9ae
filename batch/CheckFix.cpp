/*
 * Mends image set files: makes each line end CR LF and corrects a header count that does not match
 * the images found. FixSetFiles takes the files one after another, each through lock, read,
 * FixedSet, an optional write and a printed FixSummary line. FixedSet works on bytes in memory
 * alone and returns the mended text together with a tally of what it changed, from which the write
 * and the summary are decided. A file that fails is passed over and the rest are still done, but
 * the exit status then reports failure.
 */
#include "batch/CheckFix.h"

#include <optional>
#include <string>

#include "base/Errors.h"
#include "base/FileLock.h"
#include "base/TextFile.h"
#include "base/VisibleText.h"
#include "batch/LockNote.h"
#include "batch/SameFile.h"

namespace {

// A set of 65 535 images of 50 x 50 cells with CR LF line ends takes some 170 MB.
constexpr uint64_t kMaxSetBytes = uint64_t{512} << 20;

// Half open: to is one past the run's last character, so to - from is its length.
struct TRun {
    std::size_t from = 0, to = 0;  // in the line
};

// The runs of characters above code 32 in line, as the reader takes the header's numbers.
std::vector<TRun> Runs(std::string_view line) {
    std::vector<TRun> runs;
    for (std::size_t i = 0; i < line.size();) {
        // The cast matters where char is signed: a byte above 127 would be negative there and pass
        // for a blank.
        if (static_cast<unsigned char>(line[i]) <= 32) {
            ++i;
            continue;
        }
        const std::size_t from = i;
        while (i < line.size() && static_cast<unsigned char>(line[i]) > 32)
            ++i;
        runs.push_back({from, i});
    }
    return runs;
}

// A plain decimal number of at most nine digits, as an editor's user writes one; anything
// else (a sign, "$" and hexadecimal digits) is not rewritten.
std::optional<uint32_t> PlainNumber(std::string_view run) {
    // Nine digits at most keep the value below 2^32 and std::stoul from throwing.
    if (run.empty() || run.size() > 9 || run.find_first_not_of("0123456789") != run.npos)
        return std::nullopt;
    return static_cast<uint32_t>(std::stoul(std::string(run)));
}

// An empty line counts as blank too; the limit of code 32 is the one Runs uses.
bool BlankLine(std::string_view line) {
    for (const char c : line)
        if (static_cast<unsigned char>(c) > 32)
            return false;
    return true;
}

std::string Num(uint64_t n) {
    return std::to_string(n);
}

}  // namespace

TSetFix FixedSet(std::string_view bytes) {
    TSetFix fix;
    // Line ends and lines are looked at only before the first end mark; without one, find gives
    // npos and the whole input is text.
    const std::size_t textEnd = std::min(bytes.find(kEndMark), bytes.size());
    std::string& out = fix.Text;
    // A lone CR or LF grows by one byte, so the extra sixteenth is enough when lines average 16
    // bytes or more.
    out.reserve(bytes.size() + bytes.size() / 16);
    for (std::size_t i = 0; i < textEnd; ++i) {
        const char c = bytes[i];
        if (c == kCR) {
            out += "\r\n";
            if (i + 1 < textEnd && bytes[i + 1] == kLF)
                ++i;
            else
                ++fix.LoneCarriageReturns;
        } else if (c == kLF) {
            out += "\r\n";
            ++fix.LoneLineFeeds;
        } else {
            out += c;
        }
    }

    // The lines of the mended text, each without its CR LF.
    std::vector<std::string_view> lines;
    // The views point into out, so none may be used once out has been changed. Text that ends in
    // CR LF yields no empty last line.
    for (std::size_t from = 0; from < out.size();) {
        const std::size_t end = out.find("\r\n", from);
        if (end == std::string::npos) {
            lines.emplace_back(std::string_view(out).substr(from));
            break;
        }
        lines.emplace_back(std::string_view(out).substr(from, end - from));
        from = end + 2;
    }
    if (lines.empty())
        return fix.Text += bytes.substr(textEnd), fix;
    const std::vector<TRun> header = Runs(lines[0]);
    std::optional<uint32_t> count, rows;
    if (header.size() >= 3) {
        count = PlainNumber(lines[0].substr(header[0].from, header[0].to - header[0].from));
        rows = PlainNumber(lines[0].substr(header[1].from, header[1].to - header[1].from));
    }
    // Example: header "3 2 2" with six lines after it. Two rows and a separator make three lines
    // an image, 6 / 3 = 2 images, so the count 3 becomes 2. With seven lines the division leaves a
    // rest and the count stays, with a remark in CountLeft; had the header said 2, which is 7 / 3
    // rounded down, there would be no remark.
    if (count && rows && *rows >= 1 && *rows <= 50) {
        std::size_t n = lines.size() - 1;
        // Blank lines at the end belong to no image and would spoil the division.
        while (n > 0 && BlankLine(lines[n]))
            --n;
        const std::size_t perImage = *rows + 1;
        if (n % perImage != 0) {
            if (n / perImage != *count)
                fix.CountLeft = "the " + Num(n) +
                                " lines after the header are no whole number of "
                                "images of a separator line and " +
                                Num(*rows) + " rows: the header count is left as it is";
        } else if (n / perImage != *count && n / perImage <= 65535) {
            // Copied before the replace, which changes the text that lines[0] views. The run's
            // offsets serve for out as well, because the first line starts at offset 0.
            const std::string run(lines[0].substr(header[0].from, header[0].to - header[0].from));
            fix.Count = std::make_pair(run, static_cast<uint32_t>(n / perImage));
            out.replace(header[0].from, header[0].to - header[0].from, Num(n / perImage));
        }
    }
    // The end mark and what follows it are appended byte for byte, with their line ends as they
    // were.
    out += bytes.substr(textEnd);
    return fix;
}

std::string FixSummary(const std::string& file, const std::string& output, const TSetFix& fix) {
    std::string line = VisibleText(file) + ": ";
    if (!fix.Changed())
        line += "nothing to fix";
    std::vector<std::string> changes;
    if (fix.LoneLineFeeds)
        changes.push_back(Num(fix.LoneLineFeeds) +
                          (fix.LoneLineFeeds == 1 ? " lone LF line end" : " lone LF line ends") +
                          " made CR LF");
    if (fix.LoneCarriageReturns)
        changes.push_back(
            Num(fix.LoneCarriageReturns) +
            (fix.LoneCarriageReturns == 1 ? " lone CR line end" : " lone CR line ends") +
            " made CR LF");
    if (fix.Count)
        changes.push_back("the header count " + VisibleText(fix.Count->first) + " made " +
                          Num(fix.Count->second) + ", the images the file holds");
    for (std::size_t k = 0; k < changes.size(); ++k)
        line += (k ? ", " : "") + changes[k];
    // An unchanged set with another output reads "nothing to fix; copied to OUT", since
    // FixSetFiles writes OUT in any case.
    if (output != file)
        line += (fix.Changed() ? "; written to " : "; copied to ") + VisibleText(output);
    else if (fix.Changed())
        line += "; the file is replaced";
    if (!fix.CountLeft.empty())
        line += "; " + fix.CountLeft;
    return line + "\n";
}

// On success an entry of files is set to the output's name, so the caller's list then names the
// mended file; a failed entry keeps its name. Usage errors return before any file is locked or
// read.
int FixSetFiles(const TSubcommandLine& line, std::vector<std::string>& files) {
    const TOptionParser& p = line.Parser();
    const bool toOutput = p.IsSet("output");
    if (toOutput && files.size() != 1)
        return line.UsageError("-o OUT goes with one SET");
    if (toOutput && !OutputApartFromInputs(p.Value("output"), files))
        return kExitFailure;
    int code = kExitOk;
    for (std::string& file : files) {
        const std::string output = toOutput ? p.Value("output") : file;
        // From the read to the rename, the set's other writers (the drawing window's Append,
        // label, import -o) wait: an image appended meanwhile would be lost under the mended
        // copy.
        std::optional<TFileLock> lock;
        if (!FileStepDone(output, [&] {
                lock.emplace(output, TFileLock::kWriterWait, LockWaitNote(output));
            })) {
            code = kExitFailure;
            continue;
        }
        TSetFix fix;
        const bool read = FileStepDone(file, [&] {
            const std::optional<std::string> bytes = ReadFileBytes(file, false, kMaxSetBytes);
            if (!bytes)
                throw MorvexError("larger than a set file can be (" + Num(kMaxSetBytes >> 20) +
                                  " MiB)");
            fix = FixedSet(*bytes);
        });
        if (!read) {
            code = kExitFailure;
            continue;
        }
        // With -o the lock is on OUT, so its stamp says nothing about SET and the comparison is
        // left out.
        if (!toOutput && lock->Held() && FileStampOf(file) != lock->Stamp()) {
            ErrLine(file,
                    "changed by another program while it was being read; nothing is "
                    "written, fix it again");
            code = kExitFailure;
            continue;
        }
        // Without -o an unchanged file is not rewritten.
        if (toOutput || fix.Changed()) {
            const bool written = FileStepDone(output, [&] {
                TextWriter out(output, TextWriter::Mode::Replace);
                out.Write(fix.Text);
                // Closed inside the step, so that an error thrown here fails the file before a
                // summary reports it as written.
                out.Close();
            });
            if (!written) {
                code = kExitFailure;
                continue;
            }
        }
        Out(FixSummary(file, output, fix));
        file = output;
    }
    return code;
}
