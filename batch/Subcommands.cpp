#include "batch/Subcommands.h"

#include <algorithm>

#include "batch/Check.h"
#include "batch/Classify.h"
#include "batch/Evaluate.h"
#include "batch/Export.h"
#include "batch/Import.h"
#include "batch/Label.h"
#include "batch/Report.h"
#include "batch/Split.h"

// A row names its body only in the program that runs it. morvex-batch holds every row, as it
// answers the help and the usage errors of them all; the picture program holds only its own,
// so none of the set-file subcommands' code is linked into it.
#ifdef MORVEX_IN_PICTURE_PROGRAM
#define BATCH_ROW(command, summary, run)
#define PICTURES_ROW(command, summary, run) {command, summary, TProgram::Pictures, run},
#else
#define BATCH_ROW(command, summary, run) {command, summary, TProgram::Batch, run},
#define PICTURES_ROW(command, summary, run) {command, summary, TProgram::Pictures, nullptr},
#endif

namespace {

// clang-format off
const TSubcommandRow kRows[] = {
    BATCH_ROW(kClassifyCommand, "the best learning image for every test image", RunClassify)
    BATCH_ROW(kEvaluateCommand, "how often the nearest learning image has the right label",
              RunEvaluate)
    PICTURES_ROW(kImportCommand, "pictures, or a NumPy, IDX or CSV array, to one image set file",
                 RunImport)
    PICTURES_ROW(kExportCommand,
                 "every image of a set as a PNG picture, or the set as a .npy array", RunExport)
    BATCH_ROW(kLabelCommand, "the labels of a set's images from a text file", RunLabel)
    BATCH_ROW(kCheckCommand, "the traps in image set files, found by the reader's own rules",
              RunCheck)
    BATCH_ROW(kSplitCommand, "a set shared out at random into a learning set and a test set",
              RunSplit)
    BATCH_ROW(kReportCommand, "one HTML page with every test image beside its best match",
              RunReport)
};
// clang-format on

}  // namespace

std::span<const TSubcommandRow> Subcommands() {
    return kRows;
}

const TSubcommandRow* FindSubcommand(const std::vector<std::string>& args) {
    for (const TSubcommandRow& row : kRows)
        if (!args.empty() && args.front() == row.Command.name)
            return &row;
    return nullptr;
}

std::string SubcommandList() {
    // The names in a column as wide as the longest and three blanks.
    std::size_t width = 0;
    for (const TSubcommandRow& row : kRows)
        width = std::max(width, row.Command.name.size());
    std::string list = "Subcommands:\n";
    for (const TSubcommandRow& row : kRows) {
        list += "  ";
        list += row.Command.name;
        list.append(width + 3 - row.Command.name.size(), ' ');
        list += row.Summary;
        list += '\n';
    }
    return list;
}
