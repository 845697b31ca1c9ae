#include "batch/Label.h"

#include <optional>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "base/FileLock.h"
#include "base/TextFile.h"
#include "batch/Console.h"
#include "batch/LineEnds.h"
#include "batch/LockNote.h"
#include "batch/SameFile.h"
#include "imgsets/ImgLabels.h"

namespace {

const std::string kSynopsis = "label SET --from FILE";
const std::string kDescription =
    "Sets the label of every image of SET (the text of its separator line) from FILE, one\n"
    "label a line, the first line for image 1; an empty line leaves its image without a label.\n"
    "FILE must have as many lines as SET has images. A label is at most 64 bytes, taken\n"
    "without its leading and trailing blanks. The header, the rows and the line ends of SET\n"
    "stay as they are, byte for byte; SET is replaced only once the new one is whole.";

void DeclareOptions(TOptionParser& p) {
    p.AddOption({"from", "The text file of the labels, one a line.", "FILE"});
    p.AddPositional("SET", "The image set file to label.");
}

int Label(const SubcommandLine& line) {
    const TOptionParser& p = line.Parser();
    const std::vector<std::string>& names = p.Positional();
    if (names.size() != 1)
        return line.UsageError("one SET is needed");
    if (!p.IsSet("from"))
        return line.UsageError("--from FILE is needed");
    const std::string setFile = names[0], labelFile = p.Value("from");
    // SET is rewritten by design; the label file is the input it must not be.
    if (!OutputApartFromInputs(setFile, {labelFile}))
        return kExitFailure;

    std::vector<std::string> labels;
    if (!FileStepDone(labelFile, [&] { labels = ReadLabelLines(labelFile); }))
        return kExitFailure;
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (const char* fault = LabelFault(labels[i])) {
            ErrLine(labelFile, "line " + std::to_string(i + 1) + ": " + fault);
            return kExitFailure;
        }

    // From the read of the set to the rename of the relabelled copy, the set's other writers
    // (the drawing window's Append, import -o, another label) wait.
    std::optional<TFileLock> lock;
    if (!FileStepDone(
            setFile, [&] { lock.emplace(setFile, TFileLock::kWriterWait, LockWaitNote(setFile)); }))
        return kExitFailure;
    std::string relabelled;
    WarnOfLineEnds(setFile);
    const bool read = FileStepDone(setFile, [&] {
        const TSetSeparators set(setFile);
        // A label for every image and no more: a file that is a line short or long is most
        // likely meant for another set, and labelling by it would shift every label after.
        if (labels.size() != set.Count())
            throw MorvexError(std::to_string(set.Count()) + " images, but " + labelFile + " has " +
                              std::to_string(labels.size()) +
                              (labels.size() == 1 ? " line" : " lines"));
        relabelled = set.Relabelled(labels);
    });
    if (!read)
        return kExitFailure;
    // A program that takes no lock may have written the set since it was read; what it wrote
    // would be lost under the relabelled copy.
    if (lock->Held() && FileStampOf(setFile) != lock->Stamp()) {
        ErrLine(setFile,
                "changed by another program while it was being labelled; nothing is "
                "written, label it again");
        return kExitFailure;
    }
    const bool written = FileStepDone(setFile, [&] {
        TextWriter out(setFile, TextWriter::Mode::Replace);
        out.Write(relabelled);
        out.Close();
    });
    return written ? kExitOk : kExitFailure;
}

}  // namespace

std::vector<std::string> ReadLabelLines(const std::string& fileName) {
    TextReader in(fileName);
    std::string text;
    for (;;) {
        const std::string_view buffered = in.Buffered();
        if (buffered.empty()) {
            if (in.Peek() == kEndMark)
                break;
            continue;
        }
        text.append(buffered);
        in.Consume(buffered.size());
    }
    in.Close();
    return LabelLinesOf(text);
}

std::vector<std::string> LabelLinesOf(std::string_view text) {
    text = text.substr(0, text.find(kEndMark));
    std::vector<std::string> labels;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        labels.emplace_back(TrimLabel(text.substr(start, end - start)));
        start = end + 1;
        if (end < text.size() && text[end] == kCR && start < text.size() && text[start] == kLF)
            ++start;
    }
    return labels;
}

const Subcommand kLabelCommand{"label", kSynopsis, kDescription, DeclareOptions, Label};
