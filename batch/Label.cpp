#include "batch/Label.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    "stay as they are, byte for byte; SET is replaced only once the new one is whole. A SET\n"
    "with a second hard link, or in a folder that takes no new file, is written in place,\n"
    "its old bytes kept in a file beside it (or in memory where none can be made there)\n"
    "until the new ones are whole, and written back should the write fail.";

void DeclareOptions(TOptionParser& p) {
    p.AddOption({"from", "The text file of the labels, one a line.", "FILE"});
    p.AddPositional("SET", "The image set file to label.");
}

int Label(const TSubcommandLine& line) {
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

    // Both files are read a buffer at a time: a set keeps only the places of its separator
    // lines, a label file only its labels, whatever their size.
    TLabelFile labels;
    if (!FileStepDone(labelFile, "reading it", [&] { labels = ReadLabelFile(labelFile); }))
        return kExitFailure;

    // From the read of the set to the rename of the relabelled copy, the set's other writers
    // (the drawing window's Append, import -o, another label) wait.
    std::optional<TFileLock> lock;
    if (!FileStepDone(setFile, "locking it", [&] {
            lock.emplace(setFile, TFileLock::kWriterWait, LockWaitNote(setFile));
        }))
        return kExitFailure;
    WarnOfLineEnds(setFile);
    std::unique_ptr<TSetSeparators> set;
    const bool read = FileStepDone(setFile, "reading it", [&] {
        set = std::make_unique<TSetSeparators>(setFile);
        // A label for every image and no more: a file that is a line short or long is most
        // likely meant for another set, and labelling by it would shift every label after.
        if (labels.Lines != set->Count())
            throw MorvexError(std::to_string(set->Count()) + " images, but " + labelFile + " has " +
                              std::to_string(labels.Lines) +
                              (labels.Lines == 1 ? " line" : " lines"));
        set->CheckLabels(labels.Labels);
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
    const bool written = FileStepDone(setFile, "writing it", [&] {
        TextWriter out(setFile, TextWriter::Mode::Replace);
        set->Relabel(labels.Labels, [&out](std::string_view bytes) { out.Write(bytes); });
        out.Close();
    });
    return written ? kExitOk : kExitFailure;
}

}  // namespace

const TSubcommand kLabelCommand{"label", kSynopsis, kDescription, DeclareOptions};

int RunLabel(const TSubcommandLine& line) {
    return Label(line);
}
