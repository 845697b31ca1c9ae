#include "batch/Classify.h"

#include <charconv>
#include <memory>
#include <string>

#include "base/Errors.h"
#include "batch/Console.h"
#include "classify/Calculation.h"
#include "classify/ValueText.h"
#include "imgsets/ImgFile.h"
#include "imgsets/ImgSets.h"

namespace {

const QString kSynopsis = QStringLiteral(
    "classify LEARNING-SET TEST-SET [--measure minkowski|hamming|tanimoto] [--order 1|2|3] "
    "[--moments] [--test N] [--table | --csv]");
const QString kDescription = QStringLiteral(
    "Compares every test image with every learning image, as the classification window's\n"
    "Calculate does, and prints one line per test image: the best learning image and its value\n"
    "(\"test 3: learning 17, Dt =   4.2426\"). The learning set is read first, then the test\n"
    "set, whose size the learning images are compared at.");

void DeclareOptions(QCommandLineParser& p) {
    p.addOption(
        {"measure", "minkowski (default), hamming or tanimoto.", "minkowski|hamming|tanimoto"});
    p.addOption({"order", "The order M of the Minkowski distance: 1 (default), 2 or 3.", "1|2|3"});
    p.addOption({"moments",
                 "Compare the five shape features from moments instead of the pixels "
                 "(Minkowski only)."});
    p.addOption({"test", "Only test image N.", "N"});
    p.addOption({"table",
                 "For each test image, exactly the lines the classification window lists, each "
                 "ended by CR LF; with --test, the bytes its Save writes."});
    p.addOption({"csv",
                 "test,learning,value rows for every pair, the value in full precision (the "
                 "shortest text that reads back as the same number)."});
    p.addPositionalArgument("LEARNING-SET", "The learning set file.");
    p.addPositionalArgument("TEST-SET", "The test set file.");
}

enum class TOutput { Summary, Table, Csv };

// The shortest text that reads back as exactly v.
std::string ShortestText(double v) {
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return {buf, end};
}

// "Dt[17] =   4.2426" becomes "Dt =   4.2426": the window's own line for the best image,
// without its number.
std::string WithoutNumber(const std::string& line) {
    const auto open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos)
        return line;
    return line.substr(0, open) + line.substr(close + 1);
}

std::string SizeText(int rows, int cols) {
    return std::to_string(rows) + " x " + std::to_string(cols);
}

int Classify(const SubcommandLine& line) {
    int code = kExitOk;
    const QCommandLineParser& p = line.Parser();
    const QStringList files = p.positionalArguments();
    if (files.size() != 2)
        return line.UsageError("LEARNING-SET and TEST-SET are needed");

    TMeasureChoice choice;
    const QString measure = p.isSet("measure") ? p.value("measure") : QString("minkowski");
    if (measure == "hamming")
        choice.Measure = TMeasure::Hamming;
    else if (measure == "tanimoto")
        choice.Measure = TMeasure::Tanimoto;
    else if (measure != "minkowski")
        return line.UsageError("--measure is minkowski, hamming or tanimoto, not '" + measure +
                               "'");
    // As in the window, the order and the moments belong to the Minkowski distance alone.
    if (choice.Measure != TMeasure::Minkowski && (p.isSet("order") || p.isSet("moments")))
        return line.UsageError("--order and --moments go with --measure minkowski only");
    int order = 1;
    if (!line.IntOption("order", 1, 3, 1, &order, &code))
        return code;
    choice.M = static_cast<uint8_t>(order);
    choice.WithMoments = p.isSet("moments");
    int onlyTest = 0;
    if (!line.IntOption("test", 1, 65535, 0, &onlyTest, &code))
        return code;
    if (p.isSet("table") && p.isSet("csv"))
        return line.UsageError("--table and --csv cannot go together");
    const TOutput output = p.isSet("table") ? TOutput::Table
                           : p.isSet("csv") ? TOutput::Csv
                                            : TOutput::Summary;

    // The window's order: the learning set first, then the test set, whose header gives the
    // one size both are compared at.
    auto sets = std::make_unique<TImgSets>();
    const std::string learnFile = Bytes(files[0]), testFile = Bytes(files[1]);
    int learnRows = 0, learnCols = 0;
    for (const auto& [file, kind] : {std::pair{learnFile, LS}, std::pair{testFile, TS}}) {
        if (!FileStepDone(file,
                          [&, &path = file, setKind = kind] { LoadImgFile(*sets, path, setKind); }))
            return kExitFailure;
        if (kind == LS) {
            learnRows = sets->Rows;
            learnCols = sets->Cols;
        }
    }
    if (learnRows != sets->Rows || learnCols != sets->Cols)
        ErrLine("warning: the learning images are " + SizeText(learnRows, learnCols) +
                " cells and the test images " + SizeText(sets->Rows, sets->Cols) +
                ": the learning images are compared at the test set's size, " +
                SizeText(sets->Rows, sets->Cols));
    if (onlyTest > sets->TSCount) {
        ErrLine(testFile, "there is no test image " + std::to_string(onlyTest) +
                              ", the set holds " + std::to_string(sets->TSCount));
        return kExitFailure;
    }

    auto learn = std::make_unique<TLearningSet>();
    learn->SetImages(sets->LSBank, sets->LSCount, sets->Rows, sets->Cols);
    auto test = std::make_unique<TTestVector>();
    if (output == TOutput::Csv)
        Out("test,learning,value\n");

    // The summary and the rows need only the values; the summary's one text per test image is
    // made from its best value, as the line's own text would have been.
    const TLineTexts texts = output == TOutput::Table ? TLineTexts::Made : TLineTexts::Skipped;
    double values[kMaxImages];
    uint16_t made = 0;
    std::string testNumber;
    const TLineSink sink = [&](const TResultLine& result) {
        switch (output) {
            case TOutput::Summary:
                values[result.N - 1] = result.Value;
                made = result.N;
                break;
            case TOutput::Table:
                Out(result.Text + "\r\n");
                break;
            case TOutput::Csv:
                Out(testNumber + "," + std::to_string(result.N) + "," + ShortestText(result.Value) +
                    "\n");
                break;
        }
    };

    int failed = 0;
    const int first = onlyTest ? onlyTest : 1, last = onlyTest ? onlyTest : sets->TSCount;
    for (int n = first; n <= last; ++n) {
        test->Set(sets->TSBank[n], sets->Rows, sets->Cols);
        testNumber = std::to_string(n);
        made = 0;
        uint16_t best = 0;
        try {
            best = CalculateLines(*test, *learn, choice, sink, texts);
        } catch (const MorvexError& e) {
            ErrLine("test " + testNumber + ": " + e.what());
            ++failed;
            continue;
        }
        if (output != TOutput::Summary)
            continue;
        if (made == 0)
            Out("test " + testNumber + ": no learning image\n");
        else
            Out("test " + testNumber + ": learning " + std::to_string(best) + ", " +
                WithoutNumber(ResultLineText(choice, best, values[best - 1u])) + "\n");
    }
    return failed ? kExitFailure : kExitOk;
}

}  // namespace

const Subcommand kClassifyCommand{"classify", kSynopsis, kDescription, DeclareOptions, Classify};
