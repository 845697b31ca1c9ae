#include "batch/Classify.h"

#include <charconv>
#include <string>

#include "base/Errors.h"
#include "batch/Console.h"
#include "classify/MeasureTable.h"

namespace {

// "minkowski|hamming|tanimoto", in the window's order.
QString MeasureNames() {
    QStringList names;
    for (const TMeasureRow& row : MeasureRows())
        names << QString::fromLatin1(row.OptionName);
    return names.join('|');
}

const QString kSynopsis = "classify LEARNING-SET TEST-SET [--measure " + MeasureNames() +
                          "] [--order 1|2|3] [--moments] [--test N] [--table | --csv]";
const QString kDescription = QStringLiteral(
    "Compares every test image with every learning image, as the classification window's\n"
    "Calculate does, and prints one line per test image: the best learning image and its value\n"
    "(\"test 3: learning 17, Dt =   4.2426\"). The learning set is read first, then the test\n"
    "set, whose size the learning images are compared at.");

void DeclareOptions(QCommandLineParser& p) {
    DeclareMeasureOptions(p);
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
    if (!MeasureOptions(line, &choice, &code))
        return code;
    int onlyTest = 0;
    if (!line.IntOption("test", 1, 65535, 0, &onlyTest, &code))
        return code;
    if (p.isSet("table") && p.isSet("csv"))
        return line.UsageError("--table and --csv cannot go together");
    const TOutput output = p.isSet("table") ? TOutput::Table
                           : p.isSet("csv") ? TOutput::Csv
                                            : TOutput::Summary;

    TClassifySets sets;
    const std::string testFile = Bytes(files[1]);
    if (!LoadClassifySets(Bytes(files[0]), testFile, sets))
        return kExitFailure;
    if (onlyTest > sets.Test.Count()) {
        ErrLine(testFile, "there is no test image " + std::to_string(onlyTest) +
                              ", the set holds " + std::to_string(sets.Test.Count()));
        return kExitFailure;
    }
    if (output == TOutput::Csv)
        Out("test,learning,value\n");

    // The summary needs only the best value; its one text per test image is made from it, as
    // the line's own text would have been. The rows need the values, the table the texts.
    const TLineTexts texts = output == TOutput::Table ? TLineTexts::Made : TLineTexts::Skipped;
    const TTestStep step = [&](uint16_t n, const TTestVector& test, std::string& out) {
        const std::string testNumber = std::to_string(n);
        TLineSink sink;
        if (output == TOutput::Table)
            sink = [&out](const TResultLine& result) {
                out += result.Text;
                out += "\r\n";
            };
        else if (output == TOutput::Csv)
            sink = [&out, &testNumber](const TResultLine& result) {
                out += testNumber + "," + std::to_string(result.N) + "," +
                       ShortestText(result.Value) + "\n";
            };
        double bestValue = 0.0;
        const uint16_t best = CalculateLines(test, *sets.Learn, choice, sink, texts, &bestValue);
        if (output != TOutput::Summary)
            return;
        if (sets.Learn->Count() == 0)
            out += "test " + testNumber + ": no learning image\n";
        else
            out += "test " + testNumber + ": learning " + std::to_string(best) + ", " +
                   WithoutNumber(ResultLineText(choice, best, bestValue)) + "\n";
    };
    const auto first = static_cast<uint16_t>(onlyTest ? onlyTest : 1);
    const auto last = static_cast<uint16_t>(onlyTest ? onlyTest : sets.Test.Count());
    return EachTestImage(sets, first, last, step) ? kExitFailure : kExitOk;
}

}  // namespace

void DeclareMeasureOptions(QCommandLineParser& p) {
    QString measures;
    for (const TMeasureRow& row : MeasureRows()) {
        measures += measures.isEmpty() ? "" : "; ";
        measures += QString::fromLatin1(row.OptionName) + ", " + QString::fromLatin1(row.Help);
    }
    p.addOption({"measure",
                 "The measure: " + measures + ". Default: " +
                     QString::fromLatin1(MeasureRow(TMeasure::Minkowski).OptionName) + ".",
                 MeasureNames()});
    p.addOption({"order", "The order M of the Minkowski distance: 1 (default), 2 or 3.", "1|2|3"});
    p.addOption({"moments",
                 "Compare the five shape features from moments instead of the pixels "
                 "(Minkowski only)."});
}

bool MeasureOptions(const SubcommandLine& line, TMeasureChoice* choice, int* exitCode) {
    const QCommandLineParser& p = line.Parser();
    const TMeasureRow* row = &MeasureRow(TMeasure::Minkowski);
    if (p.isSet("measure")) {
        row = FindMeasure(Bytes(p.value("measure")));
        if (row == nullptr) {
            QStringList names;
            for (const TMeasureRow& r : MeasureRows())
                names << QString::fromLatin1(r.OptionName);
            const QString last = names.takeLast();
            *exitCode = line.UsageError("--measure is " + names.join(", ") + " or " + last +
                                        ", not '" + p.value("measure") + "'");
            return false;
        }
    }
    // As in the window, the order and the moments belong to the Minkowski distance alone.
    if (!row->TakesOrder && (p.isSet("order") || p.isSet("moments"))) {
        *exitCode = line.UsageError("--order and --moments go with --measure minkowski only");
        return false;
    }
    int order = 1;
    if (!line.IntOption("order", 1, 3, 1, &order, exitCode))
        return false;
    choice->Measure = row->Measure;
    choice->M = static_cast<uint8_t>(order);
    choice->WithMoments = p.isSet("moments");
    return true;
}

bool LoadClassifySets(const std::string& learnFile, const std::string& testFile,
                      TClassifySets& sets) {
    TPackedSet learn;
    if (!FileStepDone(learnFile, [&] { LoadPackedSet(learn, learnFile); }))
        return false;
    if (!FileStepDone(testFile, [&] { LoadPackedSet(sets.Test, testFile); }))
        return false;
    const uint8_t rows = sets.Test.Rows(), cols = sets.Test.Cols();
    if (learn.Rows() != rows || learn.Cols() != cols) {
        ErrLine("warning: the learning images are " + SizeText(learn.Rows(), learn.Cols()) +
                " cells and the test images " + SizeText(rows, cols) +
                ": the learning images are compared at the test set's size, " +
                SizeText(rows, cols));
        learn = learn.Resized(rows, cols);
    }
    sets.Learn->SetImages(learn);
    return true;
}

int EachTestImage(const TClassifySets& sets, uint16_t first, uint16_t last, const TTestStep& step) {
    int failed = 0;
    TTestVector test;
    std::string out;
    for (uint32_t n = first; n <= last; ++n) {
        test.Set(sets.Test, static_cast<uint16_t>(n));
        out.clear();
        try {
            step(static_cast<uint16_t>(n), test, out);
        } catch (const MorvexError& e) {
            // The lines made before the fault are printed, as the window keeps them.
            Out(out);
            ErrLine("test " + std::to_string(n) + ": " + e.what());
            ++failed;
            continue;
        }
        Out(out);
    }
    return failed;
}

const Subcommand kClassifyCommand{"classify", kSynopsis, kDescription, DeclareOptions, Classify};
