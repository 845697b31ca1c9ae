// morvex-batch on sets at the limits, run as the user runs it: every subcommand on sets of
// 65 535 images (the most a set file's count holds), and evaluate and report on sets with more
// distinct labels than a confusion matrix can show as a grid.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/batch/BatchRun.h"
#include "tests/support/FileTexts.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kMost = 65535;

// A set of count images of 1 x bits cells, each after its label line: image n holds the binary
// digits of picture(n) and is labelled label(n).
std::string LabelledSet(int count, int bits, const std::function<int(int)>& picture,
                        const std::function<std::string(int)>& label) {
    std::string text = SetFileHeader(count, 1, bits);
    for (int n = 1; n <= count; ++n) {
        text += label(n) + "\r\n";
        for (int b = bits - 1; b >= 0; --b)
            text += (picture(n) >> b & 1) ? '1' : '0';
        text += "\r\n";
    }
    return text;
}

std::size_t Lines(const std::string& text) {
    return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

std::string LastLine(const std::string& text) {
    const std::size_t end = text.empty() ? 0 : text.size() - 1;
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1);
}

// Under a limit of 4 GB, so that a run that asks for a matrix of every label by every label
// (17 GB at 65 535 labels) fails at once instead of taking the machine's memory: of address
// space, or under AddressSanitizer, which reserves terabytes of address space for itself, of
// any one allocation.
BatchRun Limited(const std::vector<std::string>& args) {
#ifdef MORVEX_SANITIZED
    std::string script =
        "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_allocation_size_mb=4000\"; "
        "exec \"$B\"";
#else
    std::string script = "ulimit -v 4000000; exec \"$B\"";
#endif
    for (const std::string& a : args)
        script += " '" + a + "'";
    return RunShell(script);
}

// Each subcommand on 65 535 images of 1 x 1 cells ends as it should. The 8-byte set "-1 1 1"
// CR LF is one: its count is taken as 65 535, its missing images as all figure.
TEST(LargeSetsTest, EverySubcommandEndsWellOn65535Images) {
    // The 65 535 pictures of export and import on a tmpfs: on a disk, each picture's durable
    // replacing write costs a minute in all.
    SmallDisk disk(std::size_t{1} << 30);
    if (!disk.Active())
        GTEST_SKIP() << disk.Why();
    const std::string eight = disk.Write("eight.img", "-1 1 1\r\n");
    // Every image labelled by its own number, half of them a figure cell: each is matched to
    // another image than itself (hold-one-out) or the last of its kind, so that almost every
    // image is a confusion of its own.
    const std::string labelled = disk.Write(
        "labelled.img",
        LabelledSet(
            kMost, 1, [](int n) { return n % 2; }, [](int n) { return std::to_string(n); }));
    std::string lines;
    for (int n = 1; n <= kMost; ++n)
        lines += std::string("l") + std::to_string(n) + "\n";
    const std::string labels = disk.Write("labels.txt", lines);
    const std::string relabelled = disk.Write("relabelled.img", SetFileText(kMost, 1, 1, {}));
    const std::string page = disk.File("page.html"), pictures = disk.File("pictures"),
                      back = disk.File("back.img");

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::function<void(const BatchRun&)> shape;
        // Every test image ties with tens of thousands of learning images, each looked at for
        // the ties line: seconds here, many minutes under the sanitizer.
        bool everyImageTies = false;
    };
    const Case cases[] = {
        {{"classify", eight, eight, "--jobs", "4"},
         0,
         [](const BatchRun& r) {
             EXPECT_EQ(Lines(r.out), std::size_t(kMost));
             EXPECT_EQ(LastLine(r.out).rfind("test 65535: learning ", 0), 0u) << LastLine(r.out);
         },
         true},
        {{"classify", eight, eight, "--test", "65535", "--table"},
         0,
         [](const BatchRun& r) { EXPECT_EQ(Lines(r.out), std::size_t(kMost)); }},
        {{"evaluate", labelled, "--measure", "hamming", "--jobs", "4"},
         0,
         [](const BatchRun& r) {
             EXPECT_NE(r.out.find("hold-one-out on 65535 images\n"), std::string::npos);
             EXPECT_NE(r.out.find("confusion matrix: 65535 labels, more than the 100 a grid "
                                  "shows; the largest confusions instead"),
                       std::string::npos);
             // The header with kappa and the ties line, a line a label, the averages, the list
             // of 100 and its end.
             EXPECT_EQ(Lines(r.out), 5u + 2 + kMost + 4 + 2 + 100 + 1);
         },
         true},
        {{"evaluate", labelled, labelled, "--csv", "--jobs", "4"},
         0,
         [](const BatchRun& r) {
             // The header and a row an image.
             EXPECT_EQ(
                 r.out.rfind("image,label,learning,predicted,right,tied,label_may_change\n", 0),
                 0u);
             EXPECT_EQ(Lines(r.out), 1u + kMost);
             EXPECT_EQ(LastLine(r.out).rfind("65535,65535,", 0), 0u) << LastLine(r.out);
         },
         true},
        {{"evaluate", labelled, labelled, "--csv-matrix", "-", "--jobs", "4"},
         0,
         [](const BatchRun& r) {
             // A cell a label: each image matched to one learning image.
             EXPECT_EQ(r.out.rfind("true,predicted,count\n", 0), 0u);
             EXPECT_EQ(Lines(r.out), 1u + kMost);
         },
         true},
        {{"label", relabelled, "--from", labels},
         0,
         [&](const BatchRun& r) {
             EXPECT_EQ(r.out, "");
             const BatchRun last = RunBatch({"classify", eight, relabelled, "--test", "65535"});
             EXPECT_EQ(last.out.rfind("test 65535 (l65535): learning ", 0), 0u) << last.out;
         }},
        {{"check", labelled},
         0,
         [&](const BatchRun& r) {
             EXPECT_EQ(r.out, labelled + ": ok for morvex-batch, 65535 images of 1 x 1\n" +
                                  labelled + ": line 1: note: the windows open at most 100 " +
                                  "images, not this file's 65535\n");
         }},
        {{"check", eight},
         1,
         [&](const BatchRun& r) {
             EXPECT_NE(r.out.find("images 1 to 65535 read as all figure"), std::string::npos);
         }},
        {{"export", labelled, pictures, "--scale", "1"},
         0,
         [&](const BatchRun&) {
             std::vector<std::string> names;
             for (const auto& e : std::filesystem::directory_iterator(pictures))
                 names.push_back(e.path().filename().string());
             std::sort(names.begin(), names.end());
             // A picture an image, and the labels beside them.
             ASSERT_EQ(names.size(), std::size_t(kMost) + 1);
             EXPECT_EQ(names.front(), "00001.png");
             EXPECT_EQ(names[kMost - 1], "65535.png");
             EXPECT_EQ(names.back(), "labels.txt");
         }},
        {{"import", pictures, "--rows", "1", "--cols", "1", "--threshold", "127", "-o", back},
         0,
         [&](const BatchRun&) {
             const std::string text = TempDir::Read(back);
             EXPECT_EQ(text.rfind("65535 1 1\r\n\r\n1\r\n\r\n0\r\n", 0), 0u) << text.substr(0, 40);
             EXPECT_EQ(LastLine(text), "1\r\n");
         }},
        {{"report", eight, eight, "-o", page, "--jobs", "4"},
         0,
         [&](const BatchRun&) {
             const std::string html = TempDir::Read(page);
             EXPECT_NE(html.find("65535 test images."), std::string::npos);
             EXPECT_NE(html.find("64535 of 65535 rows left out"), std::string::npos);
         },
         true},
        {{"report", labelled, "-o", page, "--jobs", "4"},
         0,
         [&](const BatchRun&) {
             const std::string html = TempDir::Read(page);
             EXPECT_NE(html.find("<h2>Largest confusions</h2>"), std::string::npos);
             EXPECT_EQ(html.find("<table class=\"matrix\">"), std::string::npos);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
#ifdef MORVEX_SANITIZED
        if (c.everyImageTies)
            continue;
#endif
        const BatchRun run = Limited(c.args);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.substr(0, 2000);
        if (run.exitCode == c.exitCode)
            c.shape(run);
    }
}

// 3 000 images, each labelled by a number of its own, classified against themselves with a
// few mistakes planted: 3 test images of picture 2000 labelled 1000, and one test image of
// picture n + 1 labelled n for n from 1 to 150.
std::string ThousandsTest(int labels) {
    std::vector<std::pair<int, int>> images;  // picture, label
    for (int n = 1; n <= labels; ++n)
        images.emplace_back(n, n);
    for (int i = 0; i < 3; ++i)
        images.emplace_back(2000, 1000);
    for (int n = 1; n <= 150; ++n)
        images.emplace_back(n + 1, n);
    return LabelledSet(
        int(images.size()), 12, [&](int n) { return images[std::size_t(n - 1)].first; },
        [&](int n) { return std::to_string(images[std::size_t(n - 1)].second); });
}

// Past 100 labels the matrix is no grid: evaluate lists the largest confusions, the most images
// first and equal counts in the order of the labels, and says how many it left out; its CSV
// gives every cell that holds images; report's page lists them as a table. 100 labels still
// make a grid.
TEST(LargeSetsTest, PastAHundredLabelsTheLargestConfusionsAreListed) {
    TempDir dir;
    const auto identity = [](int n) { return n; };
    const auto number = [](int n) { return std::to_string(n); };
    const std::string learn = dir.Write("learn.img", LabelledSet(3000, 12, identity, number));
    const std::string test = dir.Write("test.img", ThousandsTest(3000));

    const BatchRun text = Limited({"evaluate", learn, test, "--measure", "hamming"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("right: 3000 of 3153 (95.15 %)\n"), std::string::npos);
    const std::size_t list = text.out.find(
        "\nconfusion matrix: 3000 labels, more than the 100 a "
        "grid shows; the largest confusions instead (images: "
        "true label -> predicted)\n");
    ASSERT_NE(list, std::string::npos) << text.out.substr(0, 400);
    std::string expected = "3: 1000 -> 2000\n";
    for (int n = 1; n <= 99; ++n)
        expected += "1: " + std::to_string(n) + " -> " + std::to_string(n + 1) + "\n";
    expected += "and 51 more, each of 1 image or fewer (--csv-matrix lists every cell)\n";
    EXPECT_EQ(text.out.substr(text.out.find('\n', list + 1) + 1), expected);
    EXPECT_EQ(Lines(text.out), 5u + 2 + 3000 + 4 + 2 + 100 + 1);

    const BatchRun csv =
        Limited({"evaluate", learn, test, "--measure", "hamming", "--csv-matrix", "-"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("true,predicted,count\n1,1,1\n1,2,1\n2,2,1\n2,3,1\n", 0), 0u)
        << csv.out.substr(0, 100);
    EXPECT_NE(csv.out.find("\n1000,1000,1\n1000,2000,3\n1001,1001,1\n"), std::string::npos);
    EXPECT_EQ(LastLine(csv.out), "3000,3000,1\n");

    const std::string page = dir.File("page.html");
    const BatchRun report = Limited({"report", learn, test, "--measure", "hamming", "-o", page});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    const std::string html = TempDir::Read(page);
    EXPECT_NE(html.find("<h2>Largest confusions</h2>\n<p>3000 labels are more than the 100 a "
                        "confusion matrix shows: the largest confusions instead, 100 of 151.</p>"),
              std::string::npos);
    // Each confusion leads to its group of mistakes.
    EXPECT_NE(html.find("<tbody>\n<tr><td><a href=\"#g-999-1999\">3</a></td><td><span "
                        "class=\"label\">1000</span></td><td><span class=\"label\">2000</span>"
                        "</td></tr>\n<tr><td><a href=\"#g-0-1\">1</a></td>"),
              std::string::npos);
    EXPECT_NE(html.find("<section class=\"group\" id=\"g-999-1999\">"), std::string::npos);
    EXPECT_EQ(html.find("<table class=\"matrix\">"), std::string::npos);
    EXPECT_LT(html.size(), std::size_t(2) << 20);

    // The edge: 100 labels make a grid, 101 a list.
    for (const int labels : {100, 101}) {
        SCOPED_TRACE(labels);
        const std::string few = dir.Write("few.img", LabelledSet(labels, 12, identity, number));
        const std::string fewTest = dir.Write(
            "fewtest.img", LabelledSet(
                               labels + 3, 12, [&](int n) { return n <= labels ? n : 2; },
                               [&](int n) { return std::to_string(n <= labels ? n : 1); }));
        const BatchRun run = RunBatch({"evaluate", few, fewTest, "--measure", "hamming"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        if (labels == 100) {
            EXPECT_NE(run.out.find("\nconfusion matrix (rows: true label, columns: predicted)\n"),
                      std::string::npos);
        } else {
            EXPECT_EQ(run.out.substr(run.out.find("\nconfusion matrix:")),
                      "\nconfusion matrix: 101 labels, more than the 100 a grid shows; the "
                      "largest confusions instead (images: true label -> predicted)\n"
                      "3: 1 -> 2\n");
        }
    }
}

}  // namespace
