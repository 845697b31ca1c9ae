#include "batch/Evaluate.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "base/VisibleText.h"
#include "batch/ClassifyingSteps.h"
#include "batch/Console.h"
#include "batch/EvaluateCsv.h"
#include "batch/LabelFigures.h"
#include "batch/SameFile.h"
#include "classify/Calculation.h"
#include "classify/MeasureTable.h"

namespace {

const std::string kSynopsis =
    "evaluate LEARNING-SET [TEST-SET] " + MeasureSynopsis() +
    " [--k N,...] [--ties order|vote] [--all] [--csv] [--csv-matrix FILE] [--csv-labels FILE]"
    " [--csv-figures FILE] [--jobs N] [--quiet]";
const std::string kDescription =
    "How often the nearest learning image has the right label. Every image needs a label: the\n"
    "text of its separator line. With TEST-SET each test image is classified against the\n"
    "learning set; without it each learning image against all the others (hold-one-out). The\n"
    "best learning image is the classification window's, by the measure's tie rule, and its\n"
    "label is the prediction. Prints the measure, the number right (\"right: 285 of 300\n"
    "(95.00 %)\"), Cohen's kappa, a table of count, right, recall, precision and F1 per label,\n"
    "their macro (each label alike) and weighted (by count) averages, and the confusion matrix\n"
    "(rows: true label, columns: predicted) with its totals; past 100 labels, the 100 largest\n"
    "confusions instead. Control bytes in labels are shown as escapes (\"\\x1B\"); the CSV\n"
    "keeps them. An image whose calculation faults (the moments of a blank image) is not\n"
    "classified, counts as wrong and is reported. After the right: line, \"ties:\" says how\n"
    "many test images are tied at the deciding place, for how many another order of the\n"
    "learning images with equal values gives another label, and the fewest and the most right\n"
    "over every such order, each test image taken alone.";

void DeclareOptions(TOptionParser& p) {
    DeclareMeasureOptions(p);
    p.AddOption({"k",
                 std::string("The k nearest learning images vote (1 to 100 each; default 1); a "
                             "list (1,3,5) gives one right: line and its ties: line per k, and "
                             "with --all a table of the measures by k. ") +
                     kNeighboursHelp,
                 "N,..."});
    DeclareTiesOption(p);
    p.AddOption({"all",
                 "Every measure the classification window offers, one line each with its "
                 "accuracy and the fewest to the most right over every order of equal values; "
                 "the best is marked, \"<- best whatever the ties\" where no order gives another "
                 "measure as many right, else \"<- best by the tie rule\"."});
    p.AddOption({"csv",
                 "One CSV table on standard output instead of the text: a row per image "
                 "(image,label,learning,predicted,right,tied,label_may_change; with several k a "
                 "first column k); with --all a row per measure and k: its right, total, "
                 "accuracy, best mark, fewest and most right over every order, and k."});
    p.AddOption({"csv-matrix",
                 "Write the confusion matrix as CSV to FILE (- for standard output, instead of "
                 "the text): a row per true label, a column per predicted one; past 100 labels "
                 "its cells that hold images, as true,predicted,count rows.",
                 "FILE"});
    p.AddOption({"csv-labels",
                 "Write the figures of each label as CSV to FILE (- for standard output, "
                 "instead of the text): label,count,right,predicted,recall,precision,f1.",
                 "FILE"});
    p.AddOption({"csv-figures",
                 "Write the figures of all labels as CSV to FILE (- for standard output, "
                 "instead of the text): figure,value rows of the accuracy, Cohen's kappa and "
                 "the macro and weighted averages of recall, precision and F1.",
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
    // Order 2 with moments appends " --order 2 --moments" to the option name. A measure without an
    // order gets neither part, so the 1 that EveryChoice fills in for its M never shows.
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
        // Each measure with an order gives six choices: orders 1, 2, 3 on the pixels, then 1, 2, 3
        // with moments. PrintAll prints its lines in this same order.
        for (bool moments : {false, true})
            for (uint8_t m = 1; m <= 3; ++m)
                choices.push_back({row.Measure, m, moments});
    }
    return choices;
}

// "95.00 %", or "-" of nothing.
std::string Percent(uint32_t part, uint32_t whole) {
    return whole == 0 ? "-" : PercentText(100.0 * part / whole);
}

// "95.00 %" of a fraction, or "-" of none.
std::string Percent(const std::optional<double>& fraction) {
    return fraction ? PercentText(100.0 * *fraction) : "-";
}

// "0.9512", or none's text.
std::string Fraction(const std::optional<double>& value, const char* none = "") {
    return value ? FractionText(*value) : none;
}

std::string PadLeft(const std::string& text, std::size_t width) {
    // The sizes are unsigned, so they are compared before they are subtracted: 12 characters in a
    // width of 9 would otherwise ask for a huge run of spaces. Text that is too long is returned
    // whole, not cut.
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}
std::string PadRight(const std::string& text, std::size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// The sets of one evaluation: the test images are the learning images themselves in a
// hold-one-out.
struct TEvalSets {
    // Sets.LearnLabels[n - 1] is the label of learning image n, whereas test labels stay in the
    // packed set and are asked for by the number itself.
    TClassifySets Sets;
    bool HoldOneOut = false;
    std::string LearnFile, TestFile;
    uint16_t TestCount() const { return Sets.Test.Count(); }
    const std::string& TestLabel(uint16_t n) const { return Sets.Test.Label(n); }
};

// False when a file could not be read or an image has no label; the error has been printed.
bool LoadEvalSets(const std::string& learnFile, const std::string& testFile, TEvalSets& eval,
                  unsigned threads) {
    eval.LearnFile = learnFile;
    eval.HoldOneOut = testFile.empty();
    eval.TestFile = eval.HoldOneOut ? learnFile : testFile;
    if (eval.HoldOneOut) {
        if (!LoadHoldOneOutSet(learnFile, eval.Sets, threads))
            return false;
    } else if (!LoadClassifySets(learnFile, testFile, eval.Sets, true, threads)) {
        return false;
    }
    auto unlabelled = [](const std::string& file, auto label, uint32_t count) {
        for (uint32_t n = 1; n <= count; ++n)
            if (label(n).empty()) {
                ErrLine(file, UnlabelledImageText(n));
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

// What one measure gave at one k: for test image n, at n - 1, the learning image shown for its
// answer (the nearest voter of the winning label; 0 when its calculation faulted), the
// predicted label, and whether it is tied and another order could change the label; the fault
// texts; the figures of its labels, the learning set's labels among them whether predicted or
// not; and the fewest and the most right over every order of the images with equal values.
struct TEvaluation {
    TMeasureChoice Choice;
    uint16_t K = 1;
    std::vector<uint16_t> Best;
    std::vector<std::optional<std::string>> Predicted;
    std::vector<uint8_t> Tied, MayChange;
    std::vector<std::string> Faults;
    TLabelFigures Figures;
    uint32_t Right = 0, Unclassified = 0;
    uint32_t TiedCount = 0, Changing = 0, Fewest = 0, Most = 0;
};

// The k nearest of near, found for a k at least as large.
TNearest Prefix(const TNearest& near, uint16_t k) {
    TNearest p;
    p.Cut = near.Near.size() < k;
    const std::size_t take = std::min<std::size_t>(k, near.Near.size());
    p.Near.assign(near.Near.begin(), near.Near.begin() + static_cast<std::ptrdiff_t>(take));
    if (take == 0)
        return p;
    const double v = p.Near.back().Value;
    for (std::size_t i = take; i < near.Near.size(); ++i)
        if (near.Near[i].Value == v)
            p.Beyond.push_back(near.Near[i]);
    if (near.Near.back().Value == v)
        p.Beyond.insert(p.Beyond.end(), near.Beyond.begin(), near.Beyond.end());
    return p;
}

// One evaluation for every k of ks: one search of the most, its first k for each.
std::vector<TEvaluation> Evaluate(const TEvalSets& eval, const TMeasureChoice& choice,
                                  const std::vector<uint16_t>& ks, TTieRule ties,
                                  const TRunOptions& run) {
    const uint16_t most = *std::max_element(ks.begin(), ks.end());
    const uint16_t testCount = eval.TestCount();
    std::vector<TNearest> found(testCount);
    std::vector<uint8_t> searched(testCount, 0);
    std::vector<std::string> faults(testCount);
    // The nearest images are searched for many test images at once, as classify's summary
    // does (in a hold-one-out each test image leaves itself out); where the search has no
    // answer the step calculates, and reports the fault, as the window does.
    const TChunkStep prepare = [&](uint16_t n, uint16_t count) {
        NearestMatches(eval.Sets.Test, n, count, *eval.Sets.Learn, choice, most,
                       TLeaveOut{.Itself = eval.HoldOneOut}, &found[n - 1u], &searched[n - 1u]);
    };
    const TLabelRanks ranks = RankLabels(eval.Sets.LearnLabels);
    const TBestRule rule = MeasureRow(choice.Measure).Best;
    std::vector<TEvaluation> results(ks.size());
    for (std::size_t i = 0; i < ks.size(); ++i) {
        TEvaluation& result = results[i];
        result.Choice = choice;
        result.K = ks[i];
        result.Best.assign(testCount, 0);
        result.Predicted.assign(testCount, std::nullopt);
        result.Tied.assign(testCount, 0);
        result.MayChange.assign(testCount, 0);
    }
    // Whether each k's answer is right in every order, and in some (bit 0 and bit 1).
    std::vector<uint8_t> ranges(ks.size() * testCount, 0);
    // Each k's vote of test image n, on the thread that found its nearest.
    auto vote = [&](uint16_t n) {
        const std::string& truth = eval.TestLabel(n);
        for (std::size_t i = 0; i < ks.size(); ++i) {
            TEvaluation& result = results[i];
            const TNearest near = Prefix(found[n - 1u], ks[i]);
            const TVote v = VoteOf(near, ranks.Rank, rule, ties);
            for (const auto* list : {&near.Near, &near.Beyond})
                for (const TNeighbour& x : *list)
                    if (result.Best[n - 1u] == 0 && ranks.Rank[x.N - 1u] == v.Label)
                        result.Best[n - 1u] = x.N;  // the winner's nearest voter
            result.Predicted[n - 1u] = ranks.Labels[v.Label];
            result.Tied[n - 1u] = near.IsTied();
            result.MayChange[n - 1u] = v.MayChange();
            bool anyRight = false, allRight = true;
            for (const uint32_t r : v.Possible) {
                anyRight |= ranks.Labels[r] == truth;
                allRight &= ranks.Labels[r] == truth;
            }
            ranges[i * testCount + n - 1u] = static_cast<uint8_t>(allRight | anyRight << 1);
        }
    };
    const TTestStep step = [&](uint16_t n, TTestImage& test, std::string&) {
        // Each thread writes the slots of its own test images only.
        if (!searched[n - 1u]) {
            try {
                FindNearest(test.Cells(), *eval.Sets.Learn, choice, most,
                            eval.HoldOneOut ? n : uint16_t{0}, found[n - 1u]);
                searched[n - 1u] = 1;
            } catch (const MorvexError& e) {
                faults[n - 1u] = e.what();
                return;
            }
        }
        if (!found[n - 1u].Near.empty())
            vote(n);
        found[n - 1u] = TNearest{};
    };
    EachTestImage(eval.Sets, 1, testCount, step, run, prepare);

    auto figures = [&](std::size_t i) {
        TEvaluation& result = results[i];
        result.Faults = faults;
        std::vector<TLabelPair> pairs;
        for (uint32_t n = 1; n <= testCount; ++n) {
            pairs.push_back({eval.TestLabel(static_cast<uint16_t>(n)), result.Predicted[n - 1u]});
            result.TiedCount += result.Tied[n - 1u];
            result.Changing += result.MayChange[n - 1u];
            result.Fewest += ranges[i * testCount + n - 1u] & 1;
            result.Most += ranges[i * testCount + n - 1u] >> 1;
        }
        result.Figures = LabelFigures(pairs, eval.Sets.LearnLabels);
        result.Right = result.Figures.Right;
        result.Unclassified = result.Figures.NotPredicted;
    };
    // Each k's figures are its own, and counting the labels of every test image takes about
    // as long as a search on many processors: with several k they are counted side by side,
    // on as many threads as the run has jobs (those that can be made), the first fault
    // passed on.
    std::atomic<std::size_t> next{0};
    std::exception_ptr fault;
    std::mutex faultLock;
    auto work = [&] {
        try {
            for (std::size_t i; (i = next++) < ks.size();)
                figures(i);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(faultLock);
            if (!fault)
                fault = std::current_exception();
            next = ks.size();
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min<std::size_t>(ks.size(), std::max(1, run.Jobs)) - 1;
    for (std::size_t t = 0; t < wanted; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& h : helpers)
        h.join();
    if (fault)
        std::rethrow_exception(fault);
    return results;
}

// The faults of one evaluation on standard error, as classify reports them; with every
// measure, each names its measure.
void ReportFaults(const TEvaluation& e, bool nameMeasure) {
    // Runs in image order, so the lines do not depend on which thread met its fault first.
    for (std::size_t i = 0; i < e.Faults.size(); ++i)
        if (!e.Faults[i].empty())
            ErrLine((nameMeasure ? ChoiceName(e.Choice) + ": " : std::string()) + "test " +
                    std::to_string(i + 1) + ": " + e.Faults[i]);
}

// " --k 3 --ties vote" as far as they differ from the window's one nearest image.
std::string NeighboursName(uint16_t k, TTieRule ties) {
    return (k > 1 ? " --k " + std::to_string(k) : std::string()) +
           (ties == TTieRule::Vote ? " --ties vote" : "");
}

// "ties: 851 tied, label may change for 84; right over every order: 1651 to 1730".
std::string TiesLine(const TEvaluation& e, TTieRule ties) {
    std::string line = "ties: " + std::to_string(e.TiedCount) + " tied, ";
    if (ties == TTieRule::Vote)
        return line + "each with every image at the deciding value voting; no order changes " +
               "the answer";
    return line + "label may change for " + std::to_string(e.Changing) +
           "; right over every order: " + std::to_string(e.Fewest) + " to " +
           std::to_string(e.Most);
}

// Images not classified remain in total and so lower the percentage.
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

// The lines that open an evaluation: the measure, the images, the right ones, the ties, the
// images not classified and Cohen's kappa.
std::string SummaryLines(const TEvalSets& eval, const TEvaluation& e, TTieRule ties) {
    const uint32_t total = eval.TestCount();
    std::string out;
    out += "measure: " + ChoiceName(e.Choice) + NeighboursName(e.K, ties) + "\n";
    out += eval.HoldOneOut
               ? "hold-one-out on " + std::to_string(total) + " images\n"
               : std::to_string(total) + " test images against " +
                     std::to_string(eval.Sets.LearnLabels.size()) + " learning images\n";
    out += "right: " + RightLine(e, total) + "\n";
    out += TiesLine(e, ties) + "\n";
    if (e.Unclassified > 0)
        out += "not classified: " + std::to_string(e.Unclassified) + "\n";
    out += "Cohen's kappa: " + Fraction(e.Figures.Kappa, "-") + "\n";
    return out;
}

// Per label: test images, right, recall (right of those of the label) and precision (right of
// those predicted as the label); then the averages over the labels where each figure has a
// value: macro weighs each label alike, weighted by its count.
std::string LabelTable(const TLabelFigures& f, const std::vector<std::string>& shown,
                       std::size_t labelWidth) {
    std::string out;
    out += "\n" + PadRight("label", labelWidth) +
           "    count    right    recall  precision        F1\n";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const TLabelRow& row = f.Rows[i];
        out += PadRight(shown[i], labelWidth) + PadLeft(std::to_string(row.Count), 9) +
               PadLeft(std::to_string(row.Right), 9) + PadLeft(Percent(row.Right, row.Count), 10) +
               PadLeft(Percent(row.Right, row.Predicted), 11) + PadLeft(Percent(row.F1), 10) + "\n";
    }
    out +=
        "\naverage" + PadLeft("recall", 12) + PadLeft("precision", 11) + PadLeft("F1", 10) + "\n";
    for (const auto& [name, a] :
         {std::pair("macro   ", &f.Macro), std::pair("weighted", &f.Weighted)})
        out += name + PadLeft(Percent(a->Recall), 11) + PadLeft(Percent(a->Precision), 11) +
               PadLeft(Percent(a->F1), 10) + "\n";
    return out;
}

// The confusion matrix, every column as wide as its widest label or count; the column past the
// labels holds the images not classified, where there are any. The last column and the last
// row are the totals: a row's images, a column's predictions.
std::string ConfusionMatrix(const TEvaluation& e, uint32_t total,
                            const std::vector<std::string>& shown, std::size_t labelWidth) {
    const TLabelFigures& f = e.Figures;
    const std::size_t k = shown.size();
    const auto cell = [&](std::size_t t, std::size_t p) {
        return p < k ? f.Cell(t, p) : f.Rows[t].NotPredicted;
    };
    const bool unclassifiedColumn = e.Unclassified > 0;
    const std::size_t columns = k + (unclassifiedColumn ? 1 : 0);
    std::string out;
    out += "\nconfusion matrix (rows: true label, columns: predicted";
    out += unclassifiedColumn ? "; last: not classified)\n" : ")\n";
    const auto columnTotal = [&](std::size_t p) {
        return p < k ? f.Rows[p].Predicted : p == k && unclassifiedColumn ? e.Unclassified : total;
    };
    const std::string totalName = "total";
    std::vector<std::size_t> width(columns + 1);
    for (std::size_t p = 0; p <= columns; ++p) {
        width[p] = p < k ? shown[p].size() : p < columns ? 1 : totalName.size();
        width[p] = std::max(width[p], std::to_string(columnTotal(p)).size());
        for (std::size_t t = 0; t < k; ++t)
            width[p] = std::max(width[p], std::to_string(cell(t, p)).size());
    }
    out += std::string(labelWidth, ' ');
    for (std::size_t p = 0; p <= columns; ++p)
        out += "  " + PadLeft(p < k ? shown[p] : p < columns ? "-" : totalName, width[p]);
    out += "\n";
    for (std::size_t t = 0; t < k; ++t) {
        out += PadRight(shown[t], labelWidth);
        for (std::size_t p = 0; p < columns; ++p)
            out += "  " + PadLeft(std::to_string(cell(t, p)), width[p]);
        out += "  " + PadLeft(std::to_string(f.Rows[t].Count), width[columns]) + "\n";
    }
    out += PadRight(totalName, labelWidth);
    for (std::size_t p = 0; p <= columns; ++p)
        out += "  " + PadLeft(std::to_string(columnTotal(p)), width[p]);
    out += "\n";
    return out;
}

// The per-label table and the confusion matrix of one evaluation, or for more labels than a
// grid shows the list of the largest confusions. Labels are shown as text a terminal does not
// act on.
void PrintOne(const TEvalSets& eval, const TEvaluation& e, TTieRule ties) {
    const TLabelFigures& f = e.Figures;
    const std::size_t k = f.Labels.size();
    std::vector<std::string> shown(k);
    std::size_t labelWidth = 5;
    for (std::size_t i = 0; i < k; ++i) {
        shown[i] = VisibleText(f.Labels[i]);
        labelWidth = std::max(labelWidth, shown[i].size());
    }
    std::string out = SummaryLines(eval, e, ties) + LabelTable(f, shown, labelWidth);
    out += k > kMaxGridLabels ? ConfusionList(f, shown, "not classified")
                              : ConfusionMatrix(e, eval.TestCount(), shown, labelWidth);
    Out(out);
}

// One row per test image: its label, its best learning image, the label predicted, whether
// it is right, and how much of it a tie decided; with several k one row per k and image, k
// first.
std::string CsvImages(const TEvalSets& eval, const std::vector<TEvaluation>& byK) {
    const bool several = byK.size() > 1;
    std::string out = std::string(several ? "k," : "") +
                      "image,label,learning,predicted,right,tied,label_may_change\n";
    for (const TEvaluation& e : byK)
        for (uint32_t n = 1; n <= eval.TestCount(); ++n) {
            const uint16_t best = e.Best[n - 1];
            const std::string& label = eval.TestLabel(static_cast<uint16_t>(n));
            const std::string predicted = e.Predicted[n - 1].value_or("");
            out += (several ? std::to_string(e.K) + "," : std::string()) + std::to_string(n) + "," +
                   CsvField(label) + "," + (best ? std::to_string(best) : "") + "," +
                   CsvField(predicted) + "," + (best && predicted == label ? "1" : "0") + "," +
                   (e.Tied[n - 1] ? "1" : "0") + "," + (e.MayChange[n - 1] ? "1" : "0") + "\n";
        }
    return out;
}

// The CSV tables asked for, each to its own place: standard output for --csv and for a FILE of
// "-", else the file, replaced once whole.
struct TCsvOutputs {
    bool Images = false;
    std::string Matrix, Labels, Figures;  // empty: not asked for

    bool ToStandardOutput() const {
        return Images || Matrix == "-" || Labels == "-" || Figures == "-";
    }
};

// Writes the tables of one evaluation; false when a file could not be written.
bool WriteCsvTables(const TEvalSets& eval, const std::vector<TEvaluation>& byK,
                    const TCsvOutputs& csv) {
    const TEvaluation& e = byK.front();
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
        Out(CsvImages(eval, byK));
    if (!csv.Matrix.empty())
        done &= write(csv.Matrix, CsvMatrix(e.Figures));
    if (!csv.Labels.empty())
        done &= write(csv.Labels, CsvLabels(e.Figures));
    if (!csv.Figures.empty())
        done &= write(csv.Figures, CsvFigures(e.Figures, e.Right, eval.TestCount()));
    return done;
}

// The mark of each evaluation among those of its k: the most right is the best, "whatever the
// ties" where its fewest over every order are at least every other's most, else "by the tie
// rule"; none elsewhere.
std::vector<std::string> BestMarks(const std::vector<TEvaluation>& results, uint32_t total) {
    std::vector<std::string> marks(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        uint32_t most = 0, othersMost = 0;
        for (std::size_t j = 0; j < results.size(); ++j)
            if (results[j].K == results[i].K) {
                most = std::max(most, results[j].Right);
                if (j != i)
                    othersMost = std::max(othersMost, results[j].Most);
            }
        if (total == 0 || results[i].Right != most)
            continue;
        marks[i] = results[i].Fewest >= othersMost ? "whatever the ties" : "by the tie rule";
    }
    return marks;
}

// One line per measure, the best (the most right; every one of them on a tie) marked; with
// several k a table of the measures by k.
void PrintAll(const TEvalSets& eval, const std::vector<TEvaluation>& results,
              const std::vector<uint16_t>& ks, TTieRule ties, bool csv) {
    const uint32_t total = eval.TestCount();
    const std::vector<std::string> marks = BestMarks(results, total);
    std::string out;
    if (csv) {
        out += "measure,right,total,accuracy,best,fewest,most,k\n";
        for (std::size_t i = 0; i < results.size(); ++i) {
            const TEvaluation& e = results[i];
            char accuracy[32] = "";
            if (total > 0)
                std::snprintf(accuracy, sizeof accuracy, "%.4f", double(e.Right) / total);
            out += ChoiceName(e.Choice) + "," + std::to_string(e.Right) + "," +
                   std::to_string(total) + "," + accuracy + "," + (marks[i].empty() ? "0" : "1") +
                   "," + std::to_string(e.Fewest) + "," + std::to_string(e.Most) + "," +
                   std::to_string(e.K) + "\n";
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
    if (ks.size() == 1) {
        if (ks.front() > 1 || ties == TTieRule::Vote)
            out += "k: " + std::to_string(ks.front()) + NeighboursName(1, ties) + "\n";
        for (std::size_t i = 0; i < results.size(); ++i) {
            const TEvaluation& e = results[i];
            out += PadRight(ChoiceName(e.Choice), nameWidth) + "  right: " + RightLine(e, total);
            if (e.Unclassified > 0)
                out += ", not classified: " + std::to_string(e.Unclassified);
            out += ", every order: " + std::to_string(e.Fewest) + " to " + std::to_string(e.Most);
            if (!marks[i].empty())
                out += "  <- best " + marks[i];
            out += "\n";
        }
        Out(out);
        return;
    }
    // Right (fewest to most over every order) for each measure and k; "*" marks the best
    // whatever the ties, "~" the best by the tie rule.
    if (ties == TTieRule::Vote)
        out += "ties: vote\n";
    std::vector<std::string> cells(results.size());
    std::size_t width = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const TEvaluation& e = results[i];
        cells[i] = std::to_string(e.Right) + " (" + std::to_string(e.Fewest) + "-" +
                   std::to_string(e.Most) + ")" +
                   (marks[i].empty()                  ? "  "
                    : marks[i] == "whatever the ties" ? " *"
                                                      : " ~");
        width = std::max(width, cells[i].size());
    }
    out += PadRight("right of " + std::to_string(total), nameWidth);
    // Each line without the blanks its last column would end in.
    auto endLine = [&out] {
        out.erase(out.find_last_not_of(' ') + 1);
        out += "\n";
    };
    for (const uint16_t k : ks)
        out += "  " + PadRight("k = " + std::to_string(k), width);
    endLine();
    for (std::size_t i = 0; i < results.size(); i += ks.size()) {
        out += PadRight(ChoiceName(results[i].Choice), nameWidth);
        for (std::size_t j = 0; j < ks.size(); ++j)
            out += "  " + PadRight(cells[i + j], width);
        endLine();
    }
    out +=
        "(fewest-most right over every order of equal values; * best whatever the ties, ~ best "
        "by the tie rule only)\n";
    Out(out);
}

// The --k list: numbers from 1 to 100 by commas, each once.
bool KList(const TSubcommandLine& line, std::vector<uint16_t>* ks, int* exitCode) {
    const TOptionParser& p = line.Parser();
    ks->assign(1, 1);
    if (!p.IsSet("k"))
        return true;
    ks->clear();
    const std::string text = p.Value("k");
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        int k = 0;
        if (!ParseInt(std::string_view(text).substr(from, comma - from), &k) || k < 1 || k > 100 ||
            std::find(ks->begin(), ks->end(), k) != ks->end()) {
            *exitCode = line.UsageError(
                "--k is a list of numbers from 1 to 100 by commas, each once, not '" + text + "'");
            return false;
        }
        ks->push_back(static_cast<uint16_t>(k));
        if (comma == text.size())
            return true;
        from = comma + 1;
    }
}

int EvaluateCommand(const TSubcommandLine& line) {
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
    std::vector<uint16_t> ks;
    if (!KList(line, &ks, &code))
        return code;
    TTieRule ties = TTieRule::Order;
    if (!TiesOption(line, &ties, &code))
        return code;
    TRunOptions run;
    if (!RunOptions(line, &run, &code))
        return code;
    const bool csv = p.IsSet("csv");
    TCsvOutputs tables;
    tables.Images = csv && !all;
    tables.Matrix = p.Value("csv-matrix");
    tables.Labels = p.Value("csv-labels");
    tables.Figures = p.Value("csv-figures");
    const bool labelTables =
        p.IsSet("csv-matrix") || p.IsSet("csv-labels") || p.IsSet("csv-figures");
    if (all && labelTables)
        return line.UsageError(
            "--csv-matrix, --csv-labels and --csv-figures go with one measure: --all gives one "
            "row per measure");
    if (ks.size() > 1 && labelTables)
        return line.UsageError(
            "--csv-matrix, --csv-labels and --csv-figures go with one k: give --k one number");
    for (const char* option : {"csv-matrix", "csv-labels", "csv-figures"})
        if (p.IsSet(option) && p.Value(option).empty())
            return line.UsageError(std::string("--") + option +
                                   " takes a FILE, or - for "
                                   "standard output");
    // Standard output holds one table, so that a CSV reader loads it as it is.
    if (int(csv) + int(tables.Matrix == "-") + int(tables.Labels == "-") +
            int(tables.Figures == "-") >
        1)
        return line.UsageError(
            "one CSV table goes to standard output: give the others a FILE each");
    {
        const std::string* named[] = {&tables.Matrix, &tables.Labels, &tables.Figures};
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = i + 1; j < 3; ++j)
                if (!named[i]->empty() && *named[i] != "-" && *named[i] == *named[j])
                    return line.UsageError(
                        "--csv-matrix, --csv-labels and --csv-figures need a FILE each");
    }
    for (const std::string& file : {tables.Matrix, tables.Labels, tables.Figures})
        if (!file.empty() && file != "-" && !OutputApartFromInputs(file, files))
            return kExitFailure;

    TEvalSets eval;
    if (!LoadEvalSets(files[0], files.size() == 2 ? files[1] : std::string(), eval,
                      static_cast<unsigned>(run.Jobs)))
        return kExitFailure;
    const std::vector<TMeasureChoice> choices =
        all ? EveryChoice() : std::vector<TMeasureChoice>{choice};
    // Taken once, before the threads share them.
    if (std::any_of(choices.begin(), choices.end(),
                    [](const TMeasureChoice& c) { return c.WithMoments; }))
        eval.Sets.Learn->TakeAllFeatures();
    std::vector<TEvaluation> results;
    bool faulted = false;
    const TActivity doing(eval.TestFile, "evaluating its images");
    for (const TMeasureChoice& c : choices) {
        std::vector<TEvaluation> byK = Evaluate(eval, c, ks, ties, run);
        ReportFaults(byK.front(), all);
        faulted |= byK.front().Unclassified > 0;
        for (TEvaluation& e : byK)
            results.push_back(std::move(e));
    }
    if (all) {
        PrintAll(eval, results, ks, ties, csv);
    } else if (tables.ToStandardOutput()) {
        // A table in place of the text.
    } else if (ks.size() == 1) {
        PrintOne(eval, results.front(), ties);
    } else {
        // One right: line and its ties: line per k.
        const uint32_t total = eval.TestCount();
        std::string out = "measure: " + ChoiceName(choice) + NeighboursName(1, ties) + "\n";
        out += eval.HoldOneOut
                   ? "hold-one-out on " + std::to_string(total) + " images\n"
                   : std::to_string(total) + " test images against " +
                         std::to_string(eval.Sets.LearnLabels.size()) + " learning images\n";
        for (const TEvaluation& e : results)
            out += "k = " + std::to_string(e.K) + ", right: " + RightLine(e, total) + "\n" +
                   "k = " + std::to_string(e.K) + ", " + TiesLine(e, ties) + "\n";
        Out(out);
    }
    if (!all && !WriteCsvTables(eval, results, tables))
        return kExitFailure;
    return faulted ? kExitFailure : kExitOk;
}

}  // namespace

const TSubcommand kEvaluateCommand{"evaluate", kSynopsis, kDescription, DeclareOptions};

int RunEvaluate(const TSubcommandLine& line) {
    return EvaluateCommand(line);
}
