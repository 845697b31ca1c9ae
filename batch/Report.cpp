#include "batch/Report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "batch/Classify.h"
#include "classify/MeasureTable.h"
#include "classify/PixelBits.h"

namespace {

// "minkowski|hamming|tanimoto", in the window's order.
QString MeasureNames() {
    QStringList names;
    for (const TMeasureRow& row : MeasureRows())
        names << QString::fromLatin1(row.OptionName);
    return names.join('|');
}

const QString kSynopsis = "report LEARNING-SET [TEST-SET] [--measure " + MeasureNames() +
                          "] [--order 1|2|3] [--moments] -o PAGE.html [--limit N] [--jobs N] "
                          "[--quiet]";
const QString kDescription = QStringLiteral(
    "Classifies every test image as classify does and writes one HTML page that shows each\n"
    "test image beside its best learning image, with the window's value text; the page needs\n"
    "nothing but itself to be read. Without TEST-SET each learning image is classified against\n"
    "all the others (hold-one-out).");

void DeclareOptions(QCommandLineParser& p) {
    DeclareMeasureOptions(p);
    p.addOption({{"o", "output"}, "The page to write.", "PAGE.html"});
    p.addOption({"limit", "Rows shown at most (0 to 65535); default: 1000.", "N"});
    DeclareRunOptions(p);
    p.addPositionalArgument("LEARNING-SET", "The learning set file.");
    p.addPositionalArgument("TEST-SET", "The test set file (optional).", "[TEST-SET]");
}

TReportCells CellsOf(const uint64_t* bits, std::size_t words, uint8_t rows, uint8_t cols) {
    TReportCells cells;
    cells.Rows = rows;
    cells.Cols = cols;
    cells.Bits.assign(bits, bits + words);
    return cells;
}

// What one test image gave, kept by its own thread until the page is made.
struct TOutcome {
    uint16_t Best = 0;
    double Value = 0.0;
    std::string Error;
};

// A label as a number, for the sorting of labels that all are numbers; "inf" and "nan" are
// words here, and would not sort.
bool AsNumber(const std::string& label, double* value) {
    const char* end = label.data() + label.size();
    const auto [ptr, ec] = std::from_chars(label.data(), end, *value);
    return ec == std::errc() && ptr == end && std::isfinite(*value);
}

int Report(const SubcommandLine& line) {
    int code = kExitOk;
    const QCommandLineParser& p = line.Parser();
    const QStringList files = p.positionalArguments();
    if (files.isEmpty() || files.size() > 2)
        return line.UsageError("LEARNING-SET and at most one TEST-SET are needed");
    if (!p.isSet("output") || p.value("output").isEmpty())
        return line.UsageError("-o PAGE.html is needed");
    TMeasureChoice choice;
    if (!MeasureOptions(line, &choice, &code))
        return code;
    int limit = 1000;
    if (!line.IntOption("limit", 0, 65535, 1000, &limit, &code))
        return code;
    TRunOptions run;
    if (!RunOptions(line, &run, &code))
        return code;

    const std::string learnFile = Bytes(files[0]);
    const bool holdOneOut = files.size() == 1;
    TClassifySets sets;
    if (holdOneOut) {
        // The learning set is its own test set: each image is compared with all the others.
        if (!FileStepDone(learnFile, [&] { LoadPackedSet(sets.Test, learnFile); }))
            return kExitFailure;
        sets.Learn->SetImages(sets.Test);
    } else if (!LoadClassifySets(learnFile, Bytes(files[1]), sets)) {
        return kExitFailure;
    }
    std::vector<std::string> learnLabels, testLabels;
    if (!FileStepDone(learnFile, [&] { learnLabels = ReadSetLabels(learnFile); }))
        return kExitFailure;
    if (holdOneOut)
        testLabels = learnLabels;
    else if (!FileStepDone(Bytes(files[1]), [&] { testLabels = ReadSetLabels(Bytes(files[1])); }))
        return kExitFailure;
    // An empty label is an image without one.
    const auto label = [](const std::vector<std::string>& labels,
                          uint16_t n) -> std::optional<std::string> {
        if (n >= 1 && n <= labels.size() && !labels[n - 1u].empty())
            return labels[n - 1u];
        return std::nullopt;
    };
    if (choice.WithMoments)
        sets.Learn->TakeAllFeatures();

    std::vector<TOutcome> outcomes(sets.Test.Count());
    const TTestStep step = [&](uint16_t n, const TTestVector& test, std::string&) {
        TOutcome& o = outcomes[n - 1u];
        try {
            if (holdOneOut)
                o.Best = BestLeavingOut(test, *sets.Learn, choice, n, &o.Value);
            else if (sets.Learn->Count() != 0)
                o.Best =
                    CalculateLines(test, *sets.Learn, choice, {}, TLineTexts::Skipped, &o.Value);
        } catch (const MorvexError& e) {
            o.Best = 0;
            o.Error = e.what();
            throw;  // for its error line
        }
    };
    const int failed = EachTestImage(sets, 1, sets.Test.Count(), step, run);

    TReportData data;
    data.LearnFile = learnFile;
    data.TestFile = holdOneOut ? std::string() : Bytes(files[1]);
    data.Measure = MeasureTitle(choice);
    data.LearnCount = sets.Learn->Count();
    data.TestCount = sets.Test.Count();
    data.Limit = static_cast<uint32_t>(limit);
    data.Rows.resize(sets.Test.Count());
    const uint8_t rows = sets.Test.Rows(), cols = sets.Test.Cols();
    for (uint16_t n = 1; n <= sets.Test.Count(); ++n) {
        TReportRow& row = data.Rows[n - 1u];
        const TOutcome& o = outcomes[n - 1u];
        row.Test = n;
        row.TestLabel = label(testLabels, n);
        row.TestCells = CellsOf(sets.Test.Bits(n), sets.Test.Words(), rows, cols);
        row.Error = o.Error;
        row.Best = o.Best;
        if (o.Best != 0) {
            row.BestCells = CellsOf(sets.Learn->Bits(o.Best), sets.Learn->Stride(), rows, cols);
            row.Value = ResultLineText(choice, o.Best, o.Value);
            row.BestLabel = label(learnLabels, o.Best);
        }
    }
    AddLabelFigures(data);

    const std::string pageFile = Bytes(p.value("output"));
    const std::string page = ReportPage(data);
    if (!FileStepDone(pageFile, [&] {
            TextWriter writer(pageFile, TextWriter::Mode::Replace);
            writer.Write(page);
            writer.Close();
        }))
        return kExitFailure;
    return failed ? kExitFailure : kExitOk;
}

}  // namespace

uint16_t BestLeavingOut(const TTestVector& test, const TLearningSet& learn,
                        const TMeasureChoice& choice, uint16_t leftOut, double* bestValue) {
    const TMeasureRow& row = MeasureRow(choice.Measure);
    uint16_t best = 0;
    double value = 0.0;
    const auto consider = [&](uint16_t n, double v) {
        if (best == 0 || Better(row.Best, v, value)) {
            best = n;
            value = v;
        }
    };
    if (choice.WithMoments || !test.Binary() || !learn.Binary()) {
        // Every feature is taken before the first line, the image's own included, so its own
        // fault is the calculation's as classify meets it.
        CalculateLines(
            test, learn, choice,
            [&](const TResultLine& line) {
                if (line.N != leftOut)
                    consider(line.N, line.Value);
            },
            TLineTexts::Skipped);
    } else {
        // The packed counts of the images before and after the one left out, so that the pair
        // of an image with itself is never formed (two blank images fault under Tanimoto).
        constexpr uint32_t kBlock = 512;
        uint32_t counts[kBlock];
        const uint16_t words = PixelWords(learn.VecLen());
        for (const auto& [from, to] : {std::pair<uint32_t, uint32_t>{1, leftOut - 1u},
                                       std::pair<uint32_t, uint32_t>{leftOut + 1u, learn.Count()}})
            for (uint32_t first = from; first <= to; first += kBlock) {
                const uint32_t k = std::min(kBlock, to - first + 1);
                const auto n0 = static_cast<uint16_t>(first);
                if (row.Counts == TBitCount::Common)
                    CountCommonBits(test.Bits().Words, learn.Bits(n0), learn.Stride(), k, words,
                                    counts);
                else
                    CountDifferingBits(test.Bits().Words, learn.Bits(n0), learn.Stride(), k, words,
                                       counts);
                for (uint32_t i = 0; i < k; ++i) {
                    const auto n = static_cast<uint16_t>(first + i);
                    consider(
                        n, row.FromCounts(counts[i], test.SetCount(), learn.SetCount(n), choice.M));
                }
            }
    }
    if (best != 0 && bestValue != nullptr)
        *bestValue = value;
    return best;
}

std::vector<std::string> ReadSetLabels(const std::string& fileName) {
    // The reader's steps, keeping the separator lines instead of the cells.
    TextReader in(fileName);
    const std::optional<int32_t> count = in.ReadInteger(), rows = in.ReadInteger(),
                                 cols = in.ReadInteger();
    in.SkipLine();
    if (!count || !rows || !cols)
        throw InOutError(InOutError::kInvalidNumber);
    const auto n = static_cast<uint16_t>(*count);
    const auto r8 = static_cast<uint8_t>(*rows), c8 = static_cast<uint8_t>(*cols);
    std::vector<std::string> labels(n);
    char cells[256];
    for (uint16_t i = 1; i <= n; ++i) {
        std::string line;
        for (char ch; (ch = in.Peek()) != kEndMark && ch != kCR;)
            line += in.Read();
        in.SkipLine();
        const std::size_t first = line.find_first_not_of(" \t\n");
        if (first != std::string::npos)
            line = line.substr(first, line.find_last_not_of(" \t\n") - first + 1);
        else
            line.clear();
        if (line.size() > kMaxLabelBytes)
            throw MorvexError("the label of image " + std::to_string(i) + " is longer than " +
                              std::to_string(kMaxLabelBytes) + " bytes");
        labels[i - 1u] = std::move(line);
        for (int r = 1; r <= r8; ++r) {
            in.Read(cells, c8);
            in.SkipLine();
        }
    }
    in.Close();
    return labels;
}

std::string MeasureTitle(const TMeasureChoice& choice) {
    switch (choice.Measure) {
        case TMeasure::Hamming:
            return "Hamming distance";
        case TMeasure::Tanimoto:
            return "Tanimoto similarity";
        case TMeasure::Minkowski:
            break;
    }
    return "Minkowski distance, M = " + std::to_string(choice.M) +
           (choice.WithMoments ? ", on moments" : ", on pixels");
}

void AddLabelFigures(TReportData& data) {
    std::vector<std::string> labels;
    uint32_t total = 0, right = 0;
    for (TReportRow& row : data.Rows) {
        row.Differ = row.TestLabel && row.BestLabel && *row.TestLabel != *row.BestLabel;
        if (!row.TestLabel)
            continue;
        ++total;
        labels.push_back(*row.TestLabel);
        if (row.BestLabel) {
            labels.push_back(*row.BestLabel);
            right += *row.TestLabel == *row.BestLabel ? 1 : 0;
        }
    }
    if (total == 0)
        return;
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    const bool numbers = std::all_of(labels.begin(), labels.end(), [](const std::string& l) {
        double v;
        return AsNumber(l, &v);
    });
    if (numbers)
        std::stable_sort(labels.begin(), labels.end(),
                         [](const std::string& a, const std::string& b) {
                             double x = 0, y = 0;
                             AsNumber(a, &x);
                             AsNumber(b, &y);
                             return x < y;
                         });
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < labels.size(); ++i)
        index[labels[i]] = i;

    const std::size_t n = labels.size();
    data.Right = right;
    data.Total = total;
    data.MatrixLabels = labels;
    data.Matrix.assign(n * n, 0);
    std::vector<uint32_t> count(n, 0), predicted(n, 0);
    for (const TReportRow& row : data.Rows) {
        if (!row.TestLabel)
            continue;
        const std::size_t t = index[*row.TestLabel];
        ++count[t];
        if (!row.BestLabel)
            continue;
        const std::size_t b = index[*row.BestLabel];
        ++data.Matrix[t * n + b];
        ++predicted[b];
    }
    data.Labels.clear();
    for (std::size_t i = 0; i < n; ++i) {
        TReportLabel l;
        l.Label = labels[i];
        l.Count = count[i];
        l.Right = data.Matrix[i * n + i];
        if (count[i])
            l.Recall = double(l.Right) / count[i];
        if (predicted[i])
            l.Precision = double(l.Right) / predicted[i];
        data.Labels.push_back(l);
    }
}

const Subcommand kReportCommand{"report", kSynopsis, kDescription, DeclareOptions, Report};
