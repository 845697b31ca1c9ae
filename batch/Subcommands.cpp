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

// A body is named only in the program that runs it.
#ifdef MORVEX_IN_PICTURE_PROGRAM
#define BATCH(run) nullptr
#define PICTURES(run) run
#else
#define BATCH(run) run
#define PICTURES(run) nullptr
#endif

namespace {

const TSubcommandRow kRows[] = {
    {kClassifyCommand, "the best learning image for every test image", TProgram::Batch,
     BATCH(RunClassify)},
    {kEvaluateCommand, "how often the nearest learning image has the right label", TProgram::Batch,
     BATCH(RunEvaluate)},
    {kImportCommand, "pictures, or a NumPy, IDX or CSV array, to one image set file",
     TProgram::Pictures, PICTURES(RunImport)},
    {kExportCommand, "every image of a set as a PNG picture, or the set as a .npy array",
     TProgram::Pictures, PICTURES(RunExport)},
    {kLabelCommand, "the labels of a set's images from a text file", TProgram::Batch,
     BATCH(RunLabel)},
    {kCheckCommand, "the traps in image set files, found by the reader's own rules",
     TProgram::Batch, BATCH(RunCheck)},
    {kSplitCommand, "a set shared out at random into a learning set and a test set",
     TProgram::Batch, BATCH(RunSplit)},
    {kReportCommand, "one HTML page with every test image beside its best match",
     TProgram::Pictures, PICTURES(RunReport)},
};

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
