#include "batch/Evaluate.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "base/VisibleText.h"
#include "batch/Classify.h"
#include "batch/Console.h"
#include "batch/EvaluateCsv.h"
#include "batch/LabelFigures.h"
#include "batch/LineEnds.h"
#include "batch/SameFile.h"
#include "classify/Calculation.h"
#include "classify/MeasureTable.h"

namespace {

const std::string kSynopsis = "evaluate LEARNING-SET [TEST-SET] " + MeasureSynopsis() +
                              " [--all] [--csv] [--csv-matrix FILE] [--csv-labels FILE] [--jobs N]"
                              " [--quiet]";
const std::string kDescription =
    "How often the nearest learning image has the right label. Every image needs a label: the\n"
    "text of its separator line. With TEST-SET each test image is classified against the\n"
    "learning set; without it each learning image against all the others (hold-one-out). The\n"
    "best learning image is the classification window's, by the measure's tie rule, and its\n"
    "label is the prediction. Prints the measure, the number right (\"right: 285 of 300\n"
    "(95.00 %)\"), a table of count, right, recall and precision per label, and the confusion\n"
    "matrix (rows: true label, columns: predicted); past 100 labels, the 100 largest confusions\n"
    "instead. Control bytes in labels are shown as escapes (\"\\x1B\"); the CSV keeps them. An\n"
    "image whose calculation faults (the moments of a blank image) is not classified, counts as\n"
    "wrong and is reported.";

void DeclareOptions(TOptionParser& p) {
    DeclareMeasureOptions(p);
    p.AddOption({"all",
                 "Every measure the classification window offers, one line each with its "
                 "accuracy; the best is marked."});
    p.AddOption({"csv",
                 "One CSV table on standard output instead of the text: a row per image "
                 "(image,label,learning,predicted,right); with --all a row per measure "
                 "(measure,right,total,accuracy,best)."});
    p.AddOption({"csv-matrix",
                 "Write the confusion matrix as CSV to FILE (- for standard output, instead of "
                 "the text): a row per true label, a column per predicted one; past 100 labels "
                 "its cells that hold images, as true,predicted,count rows.",
                 "FILE"});
    p.AddOption({"csv-labels",
                 "Write the figures of each label as CSV to FILE (- for standard output, "
                 "instead of the text): label,count,right,predicted,recall,precision.",
                 "FILE"});
    DeclareRunOptions(p);
    p.AddPositional("LEARNING-SET", "The learning set file, every image labelled.");
    p.AddPositional("TEST-SET",
                    "The test set file, every image labelled; without it, hold-one-out on the "
                    "learning set.",
                    "[TEST-SET]");
}

// The measure as the command line chooses it.
std::string ChoiceName(const TMeasureChoice& c) {
    std::string name = MeasureRow(c.Measure).OptionName;
    if (MeasureRow(c.Measure).TakesOrder) {
        name += " --order " + std::to_string(c.M);
        if (c.WithMoments)
            name += " --moments";
    }
    return name;
}

// Every choice the window offers, in its order: the orders on the pixels, then with moments,
// then the measures without an order.
std::vector<TMeasureChoice> EveryChoice() {
    std::vector<TMeasureChoice> choices;
    for (const TMeasureRow& row : MeasureRows()) {
        if (!row.TakesOrder) {
            choices.push_back({row.Measure, 1, false});
            continue;
        }
        for (bool moments : {false, true})
            for (uint8_t m = 1; m <= 3; ++m)
                choices.push_back({row.Measure, m, moments});
    }
    return choices;
}

// "95.00 %", or "-" of nothing.
std::string Percent(uint32_t part, uint32_t whole) {
    if (whole == 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", 100.0 * part / whole);
    return text;
}

std::string PadLeft(const std::string& text, std::size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}
std::string PadRight(const std::string& text, std::size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// The sets of one evaluation: the test images are the learning images themselves in a
// hold-one-out.
struct TEvalSets {
    TClassifySets Sets;
    bool HoldOneOut = false;
    std::string LearnFile, TestFile;
    uint16_t TestCount() const { return Sets.Test.Count(); }
    const std::string& TestLabel(uint16_t n) const { return Sets.Test.Label(n); }
};

// False when a file could not be read or an image has no label; the error has been printed.
bool LoadEvalSets(const std::string& learnFile, const std::string& testFile, TEvalSets& eval) {
    eval.LearnFile = learnFile;
    eval.HoldOneOut = testFile.empty();
    eval.TestFile = eval.HoldOneOut ? learnFile : testFile;
    if (eval.HoldOneOut) {
        TPackedSet learn;
        if (!FileStepDone(learnFile, [&] {
                TLineEndWarning warning(learnFile);
                LoadPackedSet(learn, learnFile);
                warning.Warn();
                learn.CheckLabels();
            }))
            return false;
        eval.Sets.Learn->SetImages(learn);
        for (uint32_t n = 1; n <= learn.Count(); ++n)
            eval.Sets.LearnLabels.push_back(learn.Label(static_cast<uint16_t>(n)));
        eval.Sets.Test = std::move(learn);
    } else if (!LoadClassifySets(learnFile, testFile, eval.Sets, true)) {
        return false;
    }
    auto unlabelled = [](const std::string& file, auto label, uint32_t count) {
        for (uint32_t n = 1; n <= count; ++n)
            if (label(n).empty()) {
                ErrLine(file, "image " + std::to_string(n) +
                                  " has no label (the text of its separator line), and "
                                  "evaluate needs one on every image");
                return true;
            }
        return false;
    };
    const auto& learnLabels = eval.Sets.LearnLabels;
    if (unlabelled(
            learnFile, [&](uint32_t n) { return learnLabels[n - 1]; }, learnLabels.size()))
        return false;
    if (!eval.HoldOneOut &&
        unlabelled(
            testFile, [&](uint32_t n) { return eval.TestLabel(static_cast<uint16_t>(n)); },
            eval.TestCount()))
        return false;
    if (learnLabels.empty() || (eval.HoldOneOut && learnLabels.size() < 2)) {
        ErrLine(learnFile, eval.HoldOneOut ? "hold-one-out needs two learning images at least"
                                           : "no learning image to compare with");
        return false;
    }
    return true;
}

// What one measure gave: for test image n, the best learning image at n - 1 (0 when its
// calculation faulted) and the fault's text; the figures of its labels, the learning set's
// labels among them whether predicted or not.
struct TEvaluation {
    TMeasureChoice Choice;
    std::vector<uint16_t> Best;
    std::vector<std::string> Faults;
    TLabelFigures Figures;
    uint32_t Right = 0, Unclassified = 0;
};

TEvaluation Evaluate(const TEvalSets& eval, const TMeasureChoice& choice, const TRunOptions& run) {
    TEvaluation result;
    result.Choice = choice;
    result.Best.assign(eval.TestCount(), 0);
    result.Faults.assign(eval.TestCount(), std::string());
    // The best images are searched for many test images at once, as classify's summary does
    // (in a hold-one-out each test image leaves itself out); where the search has no answer
    // the step calculates, and reports the fault, as the window does.
    std::vector<TBestMatch> matches(eval.TestCount());
    const TChunkStep prepare = [&](uint16_t n, uint16_t count) {
        BestMatches(eval.Sets.Test, n, count, *eval.Sets.Learn, choice, &matches[n - 1u],
                    TSearchCode::Widest, {eval.HoldOneOut, nullptr});
    };
    const TTestStep step = [&](uint16_t n, TTestImage& test, std::string&) {
        // Each thread writes the slots of its own test images only.
        if (matches[n - 1u].Found) {
            result.Best[n - 1u] = matches[n - 1u].N;
            return;
        }
        try {
            result.Best[n - 1u] =
                CalculateLines(test.Cells(), *eval.Sets.Learn, choice, {}, TLineTexts::Skipped,
                               nullptr, eval.HoldOneOut ? n : uint16_t{0});
        } catch (const MorvexError& e) {
            result.Faults[n - 1u] = e.what();
        }
    };
    EachTestImage(eval.Sets, 1, eval.TestCount(), step, run, prepare);
    std::vector<TLabelPair> pairs;
    for (uint32_t n = 1; n <= eval.TestCount(); ++n) {
        const uint16_t best = result.Best[n - 1];
        pairs.push_back(
            {eval.TestLabel(static_cast<uint16_t>(n)),
             best == 0 ? std::nullopt : std::optional(eval.Sets.LearnLabels[best - 1u])});
    }
    result.Figures = LabelFigures(pairs, eval.Sets.LearnLabels);
    result.Right = result.Figures.Right;
    result.Unclassified = result.Figures.NotPredicted;
    return result;
}

// The faults of one evaluation on standard error, as classify reports them; with every
// measure, each names its measure.
void ReportFaults(const TEvaluation& e, bool nameMeasure) {
    for (std::size_t i = 0; i < e.Faults.size(); ++i)
        if (!e.Faults[i].empty())
            ErrLine((nameMeasure ? ChoiceName(e.Choice) + ": " : std::string()) + "test " +
                    std::to_string(i + 1) + ": " + e.Faults[i]);
}

std::string RightLine(const TEvaluation& e, uint32_t total) {
    return std::to_string(e.Right) + " of " + std::to_string(total) + " (" +
           Percent(e.Right, total) + ")";
}

// The largest confusions, for more labels than a grid shows: one line each, "count: true ->
// predicted", the most images first, and how many were left out.
std::string ConfusionList(const TLabelFigures& f, const std::vector<std::string>& shown,
                          const std::string& noneName) {
    const std::vector<TLabelCell> confusions = Confusions(f.Cells, f.Rows);
    const std::size_t listed = std::min(confusions.size(), kMaxGridLabels);
    std::string out = "\nconfusion matrix: " + std::to_string(f.Labels.size()) +
                      " labels, more than the " + std::to_string(kMaxGridLabels) +
                      " a grid shows; the largest confusions instead (images: true label -> "
                      "predicted)\n";
    if (confusions.empty())
        return out + "none: every image was predicted as its label\n";
    const std::size_t width = std::to_string(confusions.front().Count).size();
    for (std::size_t i = 0; i < listed; ++i) {
        const TLabelCell& c = confusions[i];
        out += PadLeft(std::to_string(c.Count), width) + ": " + shown[c.Truth] + " -> " +
               (c.Predicted == kNotClassified ? noneName : shown[c.Predicted]) + "\n";
    }
    if (listed < confusions.size())
        out += "and " + std::to_string(confusions.size() - listed) + " more, each of " +
               std::to_string(confusions[listed].Count) +
               (confusions[listed].Count == 1 ? " image" : " images") +
               " or fewer (--csv-matrix lists every cell)\n";
    return out;
}

// The per-label table and the confusion matrix of one evaluation.
void PrintOne(const TEvalSets& eval, const TEvaluation& e) {
    const uint32_t total = eval.TestCount();
    const TLabelFigures& f = e.Figures;
    const std::vector<std::string>& labels = f.Labels;
    const std::size_t k = labels.size();
    // The column past the labels holds the images not classified.
    const auto cell = [&](std::size_t t, std::size_t p) {
        return p < k ? f.Cell(t, p) : f.Rows[t].NotPredicted;
    };
    const bool unclassifiedColumn = e.Unclassified > 0;
    const std::size_t columns = k + (unclassifiedColumn ? 1 : 0);
    const std::string noneName = "not classified";

    std::string out;

    out += "measure: " + ChoiceName(e.Choice) + "\n";
    out += eval.HoldOneOut
               ? "hold-one-out on " + std::to_string(total) + " images\n"
               : std::to_string(total) + " test images against " +
                     std::to_string(eval.Sets.LearnLabels.size()) + " learning images\n";
    out += "right: " + RightLine(e, total) + "\n";
    if (e.Unclassified > 0)
        out += "not classified: " + std::to_string(e.Unclassified) + "\n";

    // Per label: test images, right, recall (right of those of the label) and precision
    // (right of those predicted as the label). Labels are shown as text a terminal does not act
    // on.
    std::vector<std::string> shown(k);
    std::size_t labelWidth = 5;
    for (std::size_t i = 0; i < k; ++i) {
        shown[i] = VisibleText(labels[i]);
        labelWidth = std::max(labelWidth, shown[i].size());
    }
    out += "\n" + PadRight("label", labelWidth) + "    count    right    recall  precision\n";
    for (std::size_t i = 0; i < k; ++i) {
        const TLabelRow& row = f.Rows[i];
        out += PadRight(shown[i], labelWidth) + PadLeft(std::to_string(row.Count), 9) +
               PadLeft(std::to_string(row.Right), 9) + PadLeft(Percent(row.Right, row.Count), 10) +
               PadLeft(Percent(row.Right, row.Predicted), 11) + "\n";
    }

    if (k > kMaxGridLabels) {
        out += ConfusionList(f, shown, noneName);
        Out(out);
        return;
    }
    // The matrix: every column as wide as its widest label or count.
    out += "\nconfusion matrix (rows: true label, columns: predicted";
    out += unclassifiedColumn ? "; last: not classified)\n" : ")\n";
    std::vector<std::size_t> width(columns);
    for (std::size_t p = 0; p < columns; ++p) {
        width[p] = p < k ? shown[p].size() : 1;
        for (std::size_t t = 0; t < k; ++t)
            width[p] = std::max(width[p], std::to_string(cell(t, p)).size());
    }
    out += std::string(labelWidth, ' ');
    for (std::size_t p = 0; p < columns; ++p)
        out += "  " + PadLeft(p < k ? shown[p] : "-", width[p]);
    out += "\n";
    for (std::size_t t = 0; t < k; ++t) {
        out += PadRight(shown[t], labelWidth);
        for (std::size_t p = 0; p < columns; ++p)
            out += "  " + PadLeft(std::to_string(cell(t, p)), width[p]);
        out += "\n";
    }
    Out(out);
}

// One row per test image: its label, its best learning image and that image's label.
std::string CsvImages(const TEvalSets& eval, const TEvaluation& e) {
    std::string out = "image,label,learning,predicted,right\n";
    for (uint32_t n = 1; n <= eval.TestCount(); ++n) {
        const uint16_t best = e.Best[n - 1];
        const std::string& label = eval.TestLabel(static_cast<uint16_t>(n));
        const std::string predicted = best ? eval.Sets.LearnLabels[best - 1u] : "";
        out += std::to_string(n) + "," + CsvField(label) + "," +
               (best ? std::to_string(best) : "") + "," + CsvField(predicted) + "," +
               (best && predicted == label ? "1" : "0") + "\n";
    }
    return out;
}

// The CSV tables asked for, each to its own place: standard output for --csv and for a FILE of
// "-", else the file, replaced once whole.
struct TCsvOutputs {
    bool Images = false;
    std::string Matrix, Labels;  // empty: not asked for

    bool ToStandardOutput() const { return Images || Matrix == "-" || Labels == "-"; }
};

// Writes the tables of one evaluation; false when a file could not be written.
bool WriteCsvTables(const TEvalSets& eval, const TEvaluation& e, const TCsvOutputs& csv) {
    const auto write = [](const std::string& file, const std::string& table) {
        if (file == "-") {
            Out(table);
            return true;
        }
        return FileStepDone(file, [&] {
            TextWriter out(file, TextWriter::Mode::Replace);
            out.Write(table);
            out.Close();
        });
    };
    bool done = true;
    if (csv.Images)
        Out(CsvImages(eval, e));
    if (!csv.Matrix.empty())
        done &= write(csv.Matrix, CsvMatrix(e.Figures));
    if (!csv.Labels.empty())
        done &= write(csv.Labels, CsvLabels(e.Figures));
    return done;
}

// One line per measure, the best (the most right; every one of them on a tie) marked.
void PrintAll(const TEvalSets& eval, const std::vector<TEvaluation>& results, bool csv) {
    const uint32_t total = eval.TestCount();
    uint32_t most = 0;
    for (const TEvaluation& e : results)
        most = std::max(most, e.Right);
    std::string out;
    if (csv) {
        out += "measure,right,total,accuracy,best\n";
        for (const TEvaluation& e : results) {
            char accuracy[32] = "";
            if (total > 0)
                std::snprintf(accuracy, sizeof accuracy, "%.4f", double(e.Right) / total);
            out += ChoiceName(e.Choice) + "," + std::to_string(e.Right) + "," +
                   std::to_string(total) + "," + accuracy + "," +
                   (total > 0 && e.Right == most ? "1" : "0") + "\n";
        }
        Out(out);
        return;
    }
    out += eval.HoldOneOut
               ? "hold-one-out on " + std::to_string(total) + " images\n"
               : std::to_string(total) + " test images against " +
                     std::to_string(eval.Sets.LearnLabels.size()) + " learning images\n";
    std::size_t nameWidth = 0;
    for (const TEvaluation& e : results)
        nameWidth = std::max(nameWidth, ChoiceName(e.Choice).size());
    for (const TEvaluation& e : results) {
        out += PadRight(ChoiceName(e.Choice), nameWidth) + "  right: " + RightLine(e, total);
        if (e.Unclassified > 0)
            out += ", not classified: " + std::to_string(e.Unclassified);
        if (total > 0 && e.Right == most)
            out += "  <- best";
        out += "\n";
    }
    Out(out);
}

int EvaluateCommand(const SubcommandLine& line) {
    int code = kExitOk;
    const TOptionParser& p = line.Parser();
    const std::vector<std::string>& files = p.Positional();
    if (files.size() < 1 || files.size() > 2)
        return line.UsageError("LEARNING-SET and at most one TEST-SET are needed");
    const bool all = p.IsSet("all");
    if (all && (p.IsSet("measure") || p.IsSet("order") || p.IsSet("moments")))
        return line.UsageError(
            "--all runs every measure: no --measure, --order or --moments "
            "with it");
    TMeasureChoice choice;
    if (!MeasureOptions(line, &choice, &code))
        return code;
    TRunOptions run;
    if (!RunOptions(line, &run, &code))
        return code;
    const bool csv = p.IsSet("csv");
    TCsvOutputs tables;
    tables.Images = csv && !all;
    tables.Matrix = p.Value("csv-matrix");
    tables.Labels = p.Value("csv-labels");
    if (all && (p.IsSet("csv-matrix") || p.IsSet("csv-labels")))
        return line.UsageError(
            "--csv-matrix and --csv-labels go with one measure: --all gives one row per "
            "measure");
    for (const char* option : {"csv-matrix", "csv-labels"})
        if (p.IsSet(option) && p.Value(option).empty())
            return line.UsageError(std::string("--") + option +
                                   " takes a FILE, or - for "
                                   "standard output");
    // Standard output holds one table, so that a CSV reader loads it as it is.
    if (int(csv) + int(tables.Matrix == "-") + int(tables.Labels == "-") > 1)
        return line.UsageError(
            "one CSV table goes to standard output: give the others a FILE each");
    if (!tables.Matrix.empty() && tables.Matrix != "-" && tables.Matrix == tables.Labels)
        return line.UsageError("--csv-matrix and --csv-labels need a FILE each");
    for (const std::string& file : {tables.Matrix, tables.Labels})
        if (!file.empty() && file != "-" && !OutputApartFromInputs(file, files))
            return kExitFailure;

    TEvalSets eval;
    if (!LoadEvalSets(files[0], files.size() == 2 ? files[1] : std::string(), eval))
        return kExitFailure;
    const std::vector<TMeasureChoice> choices =
        all ? EveryChoice() : std::vector<TMeasureChoice>{choice};
    // Taken once, before the threads share them.
    if (std::any_of(choices.begin(), choices.end(),
                    [](const TMeasureChoice& c) { return c.WithMoments; }))
        eval.Sets.Learn->TakeAllFeatures();
    std::vector<TEvaluation> results;
    bool faulted = false;
    for (const TMeasureChoice& c : choices) {
        results.push_back(Evaluate(eval, c, run));
        ReportFaults(results.back(), all);
        faulted |= results.back().Unclassified > 0;
    }
    if (all)
        PrintAll(eval, results, csv);
    else if (!tables.ToStandardOutput())
        PrintOne(eval, results.front());
    if (!all && !WriteCsvTables(eval, results.front(), tables))
        return kExitFailure;
    return faulted ? kExitFailure : kExitOk;
}

}  // namespace

const Subcommand kEvaluateCommand{"evaluate", kSynopsis, kDescription, DeclareOptions,
                                  EvaluateCommand};
