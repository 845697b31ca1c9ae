// The report page in a real browser: headless Chromium draws it, and the screenshot must show
// the first row's two pictures cell for cell, crisp and square, and the confusion grid in its
// colours; and loading the page must ask the network for nothing. Skipped where Chromium is not
// installed (scripts/setup.sh test installs it).

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "batch/ReportPage.h"
#include "tests/batch/BatchRun.h"
#include "tests/batch/ReportSupport.h"
#include "tests/support/FileTexts.h"
#include "tests/support/TempDir.h"

namespace {

class ReportBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (OnPath("chromium").empty())
            GTEST_SKIP() << "chromium is not on PATH (scripts/setup.sh test installs it): the "
                            "report is not checked in a browser";
    }

    // The page in file drawn in a window of width x height CSS pixels, one device pixel each.
    QImage Screenshot(const std::string& file, int width, int height) {
        const std::string shot = dir.File("shot.png");
        const BatchRun run = RunChromium(
            dir, {"--screenshot=" + shot,
                  "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                  "file://" + file});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        QImage image(QString::fromStdString(shot));
        EXPECT_FALSE(image.isNull()) << "no screenshot: " << run.err;
        // MORVEX_KEEP_SHOT=FILE keeps the screenshot for a person to look at.
        if (const char* keep = std::getenv("MORVEX_KEEP_SHOT"))
            image.save(QString::fromLocal8Bit(keep));
        return image.convertToFormat(QImage::Format_RGB32);
    }

    // The addresses the page in file asked the network for while it loaded: the requests made
    // for a page, not those the browser makes for itself.
    std::vector<std::string> PageRequests(const std::string& file) {
        const std::string log = dir.File("net.json");
        const BatchRun run =
            RunChromium(dir, {"--host-resolver-rules=MAP * ~NOTFOUND", "--log-net-log=" + log,
                              "--screenshot=" + dir.File("net.png"), "--window-size=800,600",
                              "file://" + file});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(TempDir::Read(log)));
        EXPECT_TRUE(doc.isObject()) << "no network log";
        const int startJob = doc["constants"]["logEventTypes"]["URL_REQUEST_START_JOB"].toInt(-1);
        EXPECT_NE(startJob, -1);
        std::vector<std::string> urls;
        for (const QJsonValue event : doc["events"].toArray()) {
            const QJsonObject params = event["params"].toObject();
            // The browser's own requests (updates, accounts) come from no origin.
            if (event["type"].toInt() == startJob && params.contains("url") &&
                params["initiator"].toString() != "not an origin")
                urls.push_back(params["url"].toString().toStdString());
        }
        return urls;
    }

    TempDir dir;
};

bool IsBlack(QRgb p) {
    return qRed(p) == 0 && qGreen(p) == 0 && qBlue(p) == 0;
}
bool IsWhite(QRgb p) {
    return qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 255;
}

// A picture on the screenshot: the run of black from its top-left corner. The pictures of the
// test pages have background cells all around, and nothing else on the page is pure black.
struct Found {
    int x = -1, y = -1, width = 0, height = 0;
};
Found PictureAt(const QImage& shot, int x, int y) {
    Found f{x, y, 0, 0};
    while (x + f.width < shot.width() && IsBlack(shot.pixel(x + f.width, y)))
        ++f.width;
    while (y + f.height < shot.height() && IsBlack(shot.pixel(x, y + f.height)))
        ++f.height;
    return f;
}
// The first picture from the top, and the next one to its right.
std::vector<Found> FirstRowPictures(const QImage& shot) {
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (IsBlack(shot.pixel(x, y))) {
                const Found first = PictureAt(shot, x, y);
                for (int x2 = x + first.width; x2 < shot.width(); ++x2)
                    if (IsBlack(shot.pixel(x2, y)))
                        return {first, PictureAt(shot, x2, y)};
                return {first};
            }
    return {};
}

// Every picture on the screenshot in reading order, each found at its top-left corner.
std::vector<Found> AllPictures(const QImage& shot) {
    std::vector<Found> found;
    const auto inside = [&](int x, int y) {
        for (const Found& f : found)
            if (x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height)
                return true;
        return false;
    };
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (IsBlack(shot.pixel(x, y)) && !inside(x, y))
                found.push_back(PictureAt(shot, x, y));
    return found;
}

// Checks that the picture shows image's cells, each a square of the page's cell size.
void ExpectCells(const QImage& shot, const Found& at, const TestImage& image, const char* what) {
    const int rows = int(image.size()), cols = int(image[0].size());
    const int cell = ReportCellPixels(rows, cols);
    ASSERT_EQ(at.width, cols * cell) << what;
    ASSERT_EQ(at.height, rows * cell) << what;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            // Two pixels inside each corner and the centre of every cell: crisp, not blurred.
            for (const auto& [dx, dy] :
                 {std::pair{1, 1}, {cell / 2, cell / 2}, {cell - 2, cell - 2}}) {
                const QRgb p = shot.pixel(at.x + c * cell + dx, at.y + r * cell + dy);
                EXPECT_TRUE(image[r][c] == '1' ? IsWhite(p) : IsBlack(p))
                    << what << " cell (" << r + 1 << ", " << c + 1 << ") is "
                    << QColor(p).name().toStdString();
            }
}

QRgb Colour(const std::string& name) {
    return QColor(QString::fromStdString(name)).rgb();
}

// The first row of pixels where colour appears, or -1.
int FirstRowWith(const QImage& shot, QRgb colour) {
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                return y;
    return -1;
}

TReportCells CellsOf(const TestImage& image) {
    TReportCells cells;
    cells.Rows = uint8_t(image.size());
    cells.Cols = uint8_t(image[0].size());
    cells.Bits.assign((image.size() * image[0].size() + 63) / 64, 0);
    for (std::size_t r = 0; r < image.size(); ++r)
        for (std::size_t c = 0; c < image[r].size(); ++c)
            if (image[r][c] == '1') {
                const std::size_t k = r * cells.Cols + c;
                cells.Bits[k / 64] |= uint64_t{1} << (k % 64);
            }
    return cells;
}

const TestImage kSeven = {"00000000", "01111110", "00000110", "00001100",
                          "00011000", "00110000", "00110000", "00000000"};
const TestImage kOne = {"00000000", "00011000", "00111000", "00011000",
                        "00011000", "00011000", "00111100", "00000000"};
const TestImage kRing = {"00000000", "00111100", "01100110", "01000010",
                         "01000010", "01100110", "00111100", "00000000"};

TEST_F(ReportBrowserTest, TheFirstRowShowsTheMistakesPicturesAndTheGridItsShares) {
    // Test 1 is right; test 2, a seven taken for a one, is the first row shown.
    TReportData data;
    data.LearnFile = "learn.img";
    data.TestFile = "test.img";
    data.Measure = "Hamming distance";
    data.LearnCount = 5;
    data.TestCount = 3;
    TReportRow right;
    right.Test = 1;
    right.TestLabel = right.BestLabel = "0";
    right.TestCells = right.BestCells = CellsOf(kRing);
    right.Best = 3;
    right.Value = "Dh[3] = 0";
    TReportRow wrong;
    wrong.Test = 2;
    wrong.TestLabel = "7";
    wrong.BestLabel = "1";
    wrong.TestCells = CellsOf(kSeven);
    wrong.BestCells = CellsOf(kOne);
    wrong.Best = 5;
    wrong.Value = "Dh[5] = 14";
    wrong.Differ = true;
    // The nearest seven among the learning images: the ring's cells, 4th in the order.
    wrong.NearestRight = 4;
    wrong.NearestRightCells = CellsOf(kRing);
    wrong.NearestRightValue = "Dh[4] = 18";
    wrong.NearestRightPlace = 4;
    TReportRow seven = wrong;
    seven.Test = 3;
    seven.Differ = false;
    seven.NearestRight = 0;
    seven.BestLabel = "7";
    seven.BestCells = CellsOf(kSeven);
    data.Rows = {right, wrong, seven};
    // The labels 0, 1 and 7; row 7 is half right.
    data.Right = 2;
    data.Total = 3;
    data.MatrixLabels = {"0", "1", "7"};
    data.Matrix = {{0, 0, 1}, {2, 1, 1}, {2, 2, 1}};
    const std::string page = dir.Write("page.html", ReportPage(data));

    const QImage shot = Screenshot(page, 900, 2400);
    const std::vector<Found> pictures = FirstRowPictures(shot);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].y, pictures[1].y);
    ExpectCells(shot, pictures[0], kSeven, "test image 2");
    ExpectCells(shot, pictures[1], kOne, "learning image 5");
    // Beside them, the nearest learning image with the right label, as crisp.
    const std::vector<Found> all = AllPictures(shot);
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].x, pictures[0].x);
    EXPECT_EQ(all[1].x, pictures[1].x);
    ExpectCells(shot, all[2], kRing, "nearest right learning image 4");

    // The grid above the rows: the whole of row 0 on the diagonal, half of row 7 on each side.
    const int full = FirstRowWith(shot, Colour(MatrixCellColour(1.0, true)));
    const int halfOn = FirstRowWith(shot, Colour(MatrixCellColour(0.5, true)));
    const int halfOff = FirstRowWith(shot, Colour(MatrixCellColour(0.5, false)));
    EXPECT_GT(full, 0);
    EXPECT_GT(halfOn, full);
    EXPECT_EQ(halfOff, halfOn);
    EXPECT_LT(halfOn, pictures[0].y);
}

TEST_F(ReportBrowserTest, TheSubcommandsPageShowsItsMistakeFirstAndItsGrid) {
    // Test 2, a seven, is nearest to the one (15 cells differ, 18 from the ring): a mistake.
    const std::string learn = dir.Write("learn.img", LabelledSetText({kOne, kRing}, {"1", "0"}));
    const std::string test = dir.Write("test.img", LabelledSetText({kRing, kSeven}, {"0", "7"}));
    const std::string page = dir.File("page.html");
    const BatchRun run = RunBatch({"report", learn, test, "-o", page, "--measure", "hamming"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QImage shot = Screenshot(page, 500, 2400);
    const std::vector<Found> pictures = FirstRowPictures(shot);
    ASSERT_EQ(pictures.size(), 2u);
    ExpectCells(shot, pictures[0], kSeven, "test image 2");
    ExpectCells(shot, pictures[1], kOne, "learning image 1");
    // Rows 0 and 1 wholly on the diagonal, row 7 wholly off it, above the rows.
    const int diagonal = FirstRowWith(shot, kMatrixDiagonalColour);
    const int off = FirstRowWith(shot, kMatrixOffColour);
    EXPECT_GT(diagonal, 0);
    EXPECT_GT(off, diagonal);
    EXPECT_LT(off, pictures[0].y);
}

// A grid cell's link brings its group to the top of the window, marked as the target, with
// its first mistake below it; and the page prints.
TEST_F(ReportBrowserTest, AGridCellsLinkBringsItsGroupToTheTop) {
    // Learning: a one and a ring. Tests: sevens (nearest the one) labelled 7, so each is a
    // mistake "7 taken for 1"; then enough right rings that the group can scroll to the top.
    std::vector<TestImage> tests = {kSeven, kSeven};
    std::vector<std::string> labels = {"7", "7"};
    for (int i = 0; i < 40; ++i)
        tests.push_back(kRing), labels.push_back("0");
    const std::string learn = dir.Write("learn.img", LabelledSetText({kOne, kRing}, {"1", "0"}));
    const std::string test = dir.Write("test.img", LabelledSetText(tests, labels));
    const std::string page = dir.File("page.html");
    const BatchRun run = RunBatch({"report", learn, test, "-o", page, "--measure", "hamming"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string html = TempDir::Read(page);
    std::smatch link;
    ASSERT_TRUE(std::regex_search(html, link, std::regex("<td [^>]*><a href=\"#([^\"]+)\">2</a>")));
    // Headless Chromium draws nothing of a window it scrolled itself: the page goes in a frame
    // of the window's size, and the frame follows the link.
    const std::string frame =
        dir.Write("frame.html",
                  "<!DOCTYPE html><html lang=\"en\"><head><title>f</title></head>"
                  "<body style=\"margin: 0\"><iframe src=\"page.html#" +
                      link[1].str() +
                      "\" style=\"border: 0; width: 600px; height: 500px\" "
                      "title=\"page\"></iframe></body></html>");
    const QImage shot = Screenshot(frame, 600, 500);
    const int marked = FirstRowWith(shot, Colour("#ffd54f"));
    EXPECT_GE(marked, 0) << "the group is not marked as the link's target";
    EXPECT_LT(marked, 8) << "the group is not at the top of the window";
    const std::vector<Found> pictures = AllPictures(shot);
    ASSERT_GE(pictures.size(), 2u);
    EXPECT_GT(pictures[0].y, marked);
    ExpectCells(shot, pictures[0], kSeven, "test image 1");
    ExpectCells(shot, pictures[1], kOne, "learning image 1");

    // Printed: a PDF of its own pages.
    const std::string pdf = dir.File("page.pdf");
    const BatchRun print =
        RunChromium(dir, {"--no-pdf-header-footer", "--print-to-pdf=" + pdf, "file://" + page});
    EXPECT_EQ(print.exitCode, 0) << print.err;
    EXPECT_EQ(TempDir::Read(pdf).rfind("%PDF-", 0), 0u);
    if (!OnPath("tidy").empty()) {
        const BatchRun tidy = Tidy(page);
        EXPECT_EQ(tidy.exitCode, 0) << tidy.err;
        EXPECT_EQ(tidy.err + tidy.out, "");
    }
}

// With --k each row shows its voters: a seven labelled 1 among a one, a ring and a seven votes
// for 7 (one vote each, the nearest first), so the row is a mistake; the three voters stand in
// their order beside the test image, and the nearest 1 below them, every picture cell for cell.
TEST_F(ReportBrowserTest, AVotingRowShowsItsVotersInTheirOrder) {
    const std::string learn =
        dir.Write("learn.img", LabelledSetText({kOne, kRing, kSeven}, {"1", "0", "7"}));
    const std::string test = dir.Write("test.img", LabelledSetText({kSeven}, {"1"}));
    const std::string page = dir.File("page.html");
    const BatchRun run =
        RunBatch({"report", learn, test, "-o", page, "--measure", "hamming", "--k", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_NE(TempDir::Read(page).find("<span class=\"vote\">vote <span class=\"label\">7</span>, "
                                       "1 of 3</span>"),
              std::string::npos);
    const QImage shot = Screenshot(page, 900, 2400);
    std::vector<Found> pictures = AllPictures(shot);
    ASSERT_EQ(pictures.size(), 5u);
    // The nearest right answer has a line of its own below; the rest side by side, left to
    // right.
    std::sort(pictures.begin(), pictures.end(),
              [](const Found& a, const Found& b) { return a.y < b.y; });
    const Found nearest = pictures.back();
    pictures.pop_back();
    std::sort(pictures.begin(), pictures.end(),
              [](const Found& a, const Found& b) { return a.x < b.x; });
    for (const Found& f : pictures)
        EXPECT_LT(f.y + f.height, nearest.y);
    EXPECT_EQ(pictures[1].y, pictures[2].y);
    EXPECT_EQ(pictures[2].y, pictures[3].y);
    ExpectCells(shot, pictures[0], kSeven, "test image 1");
    ExpectCells(shot, pictures[1], kSeven, "neighbour 1, learning image 3");
    ExpectCells(shot, pictures[2], kOne, "neighbour 2, learning image 1");
    ExpectCells(shot, pictures[3], kRing, "neighbour 3, learning image 2");
    ExpectCells(shot, nearest, kOne, "nearest right learning image 1");
}

TEST_F(ReportBrowserTest, LoadingThePageAsksTheNetworkForNothing) {
    // The check itself sees what a page fetches: a style sheet, a background and a picture.
    const std::string fetching = dir.Write(
        "fetching.html",
        "<!DOCTYPE html><html lang=\"en\"><head><title>t</title>"
        "<link rel=\"stylesheet\" href=\"http://style.report.invalid/a.css\">"
        "<style>body { background: url(http://back.report.invalid/b.png); }</style></head>"
        "<body><img src=\"https://img.report.invalid/c.png\" alt=\"c\"></body></html>");
    const std::vector<std::string> fetched = PageRequests(fetching);
    EXPECT_EQ(fetched.size(), 3u);
    for (const std::string& url : fetched)
        EXPECT_NE(url.find("report.invalid"), std::string::npos) << url;

    const std::string learn = dir.Write("learn.img", SetFileText({kOne, kRing, kSeven}));
    const std::string page = dir.File("page.html");
    const BatchRun run = RunBatch({"report", learn, "-o", page});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(PageRequests(page), std::vector<std::string>{});
}

}  // namespace
