// evaluate's CSV tables, one table a stream, as other tools load them: Python's csv module and
// pandas, where Debian's python3-pandas is installed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/batch/BatchRun.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

// The interpreter of the system, which has Debian's modules, not one a user's PATH puts first.
const char* const kPython = "/usr/bin/python3";

// Five images with labels that need quoting, each with one nearest other image under Hamming.
std::string Set() {
    return WithLabels(
        SetFileText(
            {{"110", "011"}, {"111", "001"}, {"110", "010"}, {"011", "110"}, {"011", "111"}}),
        2, {"a,b", "say \"x\"", "a,b", "c", "c"});
}

TEST(EvaluateCsvTest, EachTableGoesToItsOwnPlaceAndLoadsAsOne) {
    TempDir dir;
    const std::string set = dir.Write("set.img", Set());
    const std::string matrix = dir.File("matrix.csv"), labels = dir.File("labels.csv");
    const auto evaluate = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"evaluate", set, "--measure", "hamming"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunBatch(args);
    };

    // The tables to files: the text stays on standard output.
    BatchRun run = evaluate({"--csv-matrix", matrix, "--csv-labels", labels});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("measure: hamming\n", 0), 0u) << run.out;
    const std::string matrixCsv = TempDir::Read(matrix), labelsCsv = TempDir::Read(labels);
    EXPECT_EQ(matrixCsv.substr(0, matrixCsv.find('\n') + 1),
              "true\\predicted,\"a,b\",c,\"say \"\"x\"\"\"\n");
    EXPECT_EQ(labelsCsv.substr(0, labelsCsv.find('\n') + 1),
              "label,count,right,predicted,recall,precision,f1\n");
    // One table to standard output, alone, instead of the text.
    run = evaluate({"--csv"});
    const std::string images = dir.Write("images.csv", run.out);
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
              "image,label,learning,predicted,right,tied,label_may_change\n");
    EXPECT_EQ(evaluate({"--csv-labels", "-"}).out, labelsCsv);
    EXPECT_EQ(evaluate({"--csv-matrix", "-", "--csv-labels", labels}).out, matrixCsv);
    EXPECT_EQ(TempDir::Read(labels), labelsCsv);
    run = evaluate({"--csv", "--csv-matrix", matrix});
    EXPECT_EQ(run.out, TempDir::Read(images));

    // Two tables on standard output would be no CSV; --all has no one matrix.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--csv", "--csv-labels", "-"},
                                               {"--csv-matrix", "-", "--csv-labels", "-"},
                                               {"--csv-matrix", matrix, "--csv-labels", matrix},
                                               {"--csv-matrix="}}) {
        run = evaluate(args);
        EXPECT_EQ(run.exitCode, 2) << args[0];
        EXPECT_EQ(run.out, "");
    }
    run = RunBatch({"evaluate", set, "--all", "--csv-matrix", matrix});
    EXPECT_EQ(run.exitCode, 2);
    // A table never goes over an input.
    run = evaluate({"--csv-labels", set});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(TempDir::Read(set), Set());

    if (RunProgram(kPython, {"-c", "import csv"}).exitCode != 0)
        GTEST_SKIP() << "no Python at " << kPython;
    // Each file as Python's csv module reads it: the rows, the fields of each row and the
    // first column.
    const std::string csvModule =
        "import sys, csv\n"
        "for name in sys.argv[1:]:\n"
        "    rows = list(csv.reader(open(name, newline='')))\n"
        "    print(len(rows), sorted(set(len(r) for r in rows)), '|'.join(r[0] for r in rows))\n";
    run = RunProgram(kPython, {"-c", csvModule, images, matrix, labels});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "6 [7] image|1|2|3|4|5\n"
              "4 [4] true\\predicted|a,b|c|say \"x\"\n"
              "4 [7] label|a,b|c|say \"x\"\n");

    if (RunProgram(kPython, {"-c", "import pandas"}).exitCode != 0)
        GTEST_SKIP() << "Debian's python3-pandas is not installed (" << kPython
                     << " cannot import pandas)";
    const std::string pandas =
        "import sys, pandas\n"
        "for name in sys.argv[1:]:\n"
        "    t = pandas.read_csv(name, dtype=str, keep_default_na=False)\n"
        "    print(t.shape, list(t.columns))\n"
        "    print(list(t.iloc[:, 0]), list(t.iloc[:, -1]))\n";
    run = RunProgram(kPython, {"-c", pandas, images, matrix, labels});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "(5, 7) ['image', 'label', 'learning', 'predicted', 'right', 'tied', "
              "'label_may_change']\n"
              "['1', '2', '3', '4', '5'] ['0', '0', '0', '0', '0']\n"
              "(3, 4) ['true\\\\predicted', 'a,b', 'c', 'say \"x\"']\n"
              "['a,b', 'c', 'say \"x\"'] ['0', '0', '0']\n"
              "(3, 7) ['label', 'count', 'right', 'predicted', 'recall', 'precision', 'f1']\n"
              "['a,b', 'c', 'say \"x\"'] ['0.8000', '1.0000', '0.0000']\n");
}

}  // namespace
