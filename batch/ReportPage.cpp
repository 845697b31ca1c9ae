#include "batch/ReportPage.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Dark text on a light ground; the pictures keep the windows' white figure on black. The rows
// stand side by side as far as the window is wide and wrap inside themselves when it is
// narrow; a printed page keeps a row whole and its colours.
constexpr const char* kStyle = R"(
:root { color-scheme: light; }
body { margin: 1em; font-family: sans-serif; color: #1a1a1a; background: #fbfbf8;
  line-height: 1.4; }
h1 { font-size: 1.4em; margin: 0 0 .5em; }
h2 { font-size: 1.15em; margin: 1.2em 0 .4em; }
dl.facts { display: grid; grid-template-columns: max-content auto; gap: .1em 1em; margin: 0; }
dl.facts dt { font-weight: bold; }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
table { border-collapse: collapse; margin: .3em 0; }
th, td { border: 1px solid #b8b8b0; padding: .15em .5em; text-align: right; }
thead th { background: #ecece6; }
table.matrix td { min-width: 2em; text-align: center; }
table.matrix td.none { color: #8a8a84; }
caption { text-align: left; padding-bottom: .2em; }
.scroll { overflow-x: auto; }
img { display: block; background: #000; image-rendering: pixelated; }
ol.rows { list-style: none; margin: 0; padding: 0; display: grid; gap: .5em;
  grid-template-columns: repeat(auto-fill, minmax(min(100%, 26em), 1fr)); }
li.row { display: flex; flex-wrap: wrap; align-items: center; gap: .4em 1.2em;
  padding: .5em; background: #fff; border: 1px solid #d0d0c8; border-radius: 4px; }
li.wrong { background: #fbe9e7; border-color: #b71c1c; border-left-width: .35em; }
figure { margin: 0; }
figcaption { font-size: .9em; margin-top: .2em; }
code.value { white-space: pre; font-size: 1em; }
.mark { color: #b71c1c; font-weight: bold; }
p.left-out { font-style: italic; }
@media print {
  body { background: #fff; margin: 0; }
  li.row { break-inside: avoid; }
  img, table.matrix td, li.wrong { print-color-adjust: exact; -webkit-print-color-adjust: exact; }
  .scroll { overflow: visible; }
}
)";

std::string Number(uint64_t n) {
    return std::to_string(n);
}

std::string Percent(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", fraction * 100.0);
    return text;
}

// The picture of an image: one pixel a cell, background black and figure white as the windows
// draw them, as a PNG data URI.
std::string PictureUri(const TReportCells& cells) {
    QImage image(std::max<int>(cells.Cols, 1), std::max<int>(cells.Rows, 1), QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    image.fill(0);
    for (int r = 1; r <= cells.Rows; ++r)
        for (int c = 1; c <= cells.Cols; ++c)
            if (cells.Cell(r, c))
                image.setPixel(c - 1, r - 1, 1);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + png.toBase64().toStdString();
}

void Picture(std::string& page, const TReportCells& cells, const std::string& alt) {
    const int cell = ReportCellPixels(cells.Rows, cells.Cols);
    page += "<img src=\"" + PictureUri(cells) + "\" width=\"" +
            Number(std::max<int>(cells.Cols, 1) * cell) + "\" height=\"" +
            Number(std::max<int>(cells.Rows, 1) * cell) + "\" alt=\"" + alt + "\">";
}

// "3" or "3 (seven)": an image's number and, where it has one, its label.
std::string Caption(const char* kind, uint32_t n, const std::optional<std::string>& label) {
    std::string text = std::string(kind) + " " + Number(n);
    if (label)
        text += " (" + HtmlText(*label) + ")";
    return text;
}

void Facts(std::string& page, const TReportData& data) {
    page += "<dl class=\"facts\">\n<dt>Learning set</dt><dd>" + HtmlText(data.LearnFile) + ", " +
            Number(data.LearnCount) + " images</dd>\n<dt>Test set</dt><dd>";
    if (data.TestFile.empty())
        page += "none: each learning image against all the others (hold-one-out)";
    else
        page += HtmlText(data.TestFile) + ", " + Number(data.TestCount) + " images";
    page += "</dd>\n<dt>Measure</dt><dd>" + HtmlText(data.Measure) + "</dd>\n";
    if (data.Right)
        page += "<dt>Accuracy</dt><dd>right: " + Number(*data.Right) + " of " + Number(data.Total) +
                " (" + Percent(data.Total ? double(*data.Right) / data.Total : 0.0) + ")</dd>\n";
    if (data.Ties)
        page += "<dt>Ties</dt><dd>ties: " + HtmlText(*data.Ties) + "</dd>\n";
    page += "</dl>\n";
}

void LabelTable(std::string& page, const TReportData& data) {
    if (data.Labels.empty())
        return;
    page +=
        "<h2>Labels</h2>\n<div class=\"scroll\"><table>\n<thead><tr><th>label</th>"
        "<th>count</th><th>right</th><th>recall</th><th>precision</th></tr></thead>\n"
        "<tbody>\n";
    for (const TReportLabel& l : data.Labels)
        page += "<tr><th>" + HtmlText(l.Label) + "</th><td>" + Number(l.Count) + "</td><td>" +
                Number(l.Right) + "</td><td>" +
                (l.Recall ? Percent(*l.Recall) : std::string("&ndash;")) + "</td><td>" +
                (l.Precision ? Percent(*l.Precision) : std::string("&ndash;")) + "</td></tr>\n";
    page += "</tbody>\n</table></div>\n";
}

// Too many labels for a grid: the largest confusions as a table of their own.
void ConfusionList(std::string& page, const TReportData& data) {
    const std::vector<TLabelCell> confusions = Confusions(data.Matrix);
    const std::size_t listed = std::min(confusions.size(), kMaxGridLabels);
    page += "<h2>Largest confusions</h2>\n<p>" + Number(data.MatrixLabels.size()) +
            " labels are more than the " + Number(kMaxGridLabels) +
            " a confusion matrix shows: the largest confusions instead";
    if (listed < confusions.size())
        page += ", " + Number(listed) + " of " + Number(confusions.size());
    page += ".</p>\n";
    if (confusions.empty()) {
        page += "<p>None: every image was predicted as its label.</p>\n";
        return;
    }
    page +=
        "<div class=\"scroll\"><table class=\"confusions\">\n<thead><tr><th>images</th>"
        "<th>true label</th><th>predicted</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < listed; ++i) {
        const TLabelCell& c = confusions[i];
        page += "<tr><td>" + Number(c.Count) + "</td><td>" + HtmlText(data.MatrixLabels[c.Truth]) +
                "</td><td>" + HtmlText(data.MatrixLabels[c.Predicted]) + "</td></tr>\n";
    }
    page += "</tbody>\n</table></div>\n";
}

void ConfusionGrid(std::string& page, const TReportData& data) {
    const std::size_t n = data.MatrixLabels.size();
    if (n == 0)
        return;
    if (n > kMaxGridLabels) {
        ConfusionList(page, data);
        return;
    }
    std::vector<uint64_t> rowTotals(n, 0);
    for (const TLabelCell& c : data.Matrix)
        rowTotals[c.Truth] += c.Count;
    page +=
        "<h2>Confusion matrix</h2>\n<div class=\"scroll\"><table class=\"matrix\">\n"
        "<caption>rows: true label, columns: predicted label; each cell shaded by its "
        "share of its row</caption>\n<thead><tr><th>true \\ predicted</th>";
    for (const std::string& label : data.MatrixLabels)
        page += "<th scope=\"col\">" + HtmlText(label) + "</th>";
    page += "</tr></thead>\n<tbody>\n";
    for (std::size_t r = 0; r < n; ++r) {
        const uint64_t rowTotal = rowTotals[r];
        page += "<tr><th scope=\"row\">" + HtmlText(data.MatrixLabels[r]) + "</th>";
        for (std::size_t c = 0; c < n; ++c) {
            const uint32_t count = CellCount(data.Matrix, r, c);
            const double share = rowTotal ? double(count) / double(rowTotal) : 0.0;
            page += std::string(count ? "<td" : "<td class=\"none\"") +
                    " style=\"background-color: " + MatrixCellColour(share, r == c) + "\">" +
                    Number(count) + "</td>";
        }
        page += "</tr>\n";
    }
    page += "</tbody>\n</table></div>\n";
}

void Row(std::string& page, const TReportRow& row) {
    const bool wrong = row.Differ || !row.Error.empty();
    page += wrong ? "<li class=\"row wrong\">" : "<li class=\"row\">";
    page += "<figure>";
    Picture(page, row.TestCells, "test image " + Number(row.Test));
    page += "<figcaption>" + Caption("test", row.Test, row.TestLabel) + "</figcaption></figure>";
    if (row.Best != 0) {
        page += "<figure>";
        Picture(page, row.BestCells, "learning image " + Number(row.Best));
        page += "<figcaption>" + Caption("learning", row.Best, row.BestLabel) +
                "</figcaption></figure>";
        page += "<code class=\"value\">" + HtmlText(row.Value) + "</code>";
    }
    if (!row.Error.empty())
        page += "<span class=\"mark\">not classified: " + HtmlText(row.Error) + "</span>";
    else if (row.Best == 0)
        page += "<span class=\"mark\">no learning image</span>";
    if (row.Differ)
        page += "<span class=\"mark\">&#x2717; labels differ</span>";
    page += "</li>\n";
}

}  // namespace

int ReportCellPixels(int rows, int cols) {
    // About 112 CSS pixels for the longer side: 14 a cell at 8 x 8, 4 at 28 x 28, 2 at 50 x 50.
    const int longer = std::max({rows, cols, 1});
    return std::clamp(112 / longer, 2, 16);
}

std::string MatrixCellColour(double share, bool diagonal) {
    const uint32_t full = diagonal ? kMatrixDiagonalColour : kMatrixOffColour;
    share = std::clamp(share, 0.0, 1.0);
    char text[8];
    int channel[3];
    for (int i = 0; i < 3; ++i) {
        const int to = int(full >> (16 - 8 * i) & 0xff);
        channel[i] = int(std::lround(255.0 + share * (to - 255.0)));
    }
    std::snprintf(text, sizeof text, "#%02x%02x%02x", channel[0], channel[1], channel[2]);
    return text;
}

std::string HtmlText(const std::string& text) {
    const QString decoded = QString::fromUtf8(text.data(), qsizetype(text.size()));
    QString safe;
    safe.reserve(decoded.size());
    for (const QChar ch : decoded) {
        const char16_t u = ch.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || (u >= 0x7f && u < 0xa0))
            safe += QChar(0xfffd);
        else if (u == '&')
            safe += QStringLiteral("&amp;");
        else if (u == '<')
            safe += QStringLiteral("&lt;");
        else if (u == '>')
            safe += QStringLiteral("&gt;");
        else if (u == '"')
            safe += QStringLiteral("&quot;");
        else if (u == '\'')
            safe += QStringLiteral("&#39;");
        else
            safe += ch;
    }
    return safe.toUtf8().toStdString();
}

std::string ReportPage(const TReportData& data) {
    const std::string against =
        data.TestFile.empty() ? HtmlText(data.LearnFile) + ", hold-one-out"
                              : HtmlText(data.TestFile) + " against " + HtmlText(data.LearnFile);
    std::string page;
    page.reserve(4096 + data.Rows.size() * 600);
    page +=
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Morvex report: " +
        against + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    page += "<header>\n<h1>Morvex report: " + against + "</h1>\n";
    Facts(page, data);
    page += "</header>\n<main>\n";
    LabelTable(page, data);
    ConfusionGrid(page, data);

    // The mistakes first, each part in test order.
    std::vector<const TReportRow*> order;
    order.reserve(data.Rows.size());
    for (const TReportRow& row : data.Rows)
        order.push_back(&row);
    std::stable_partition(order.begin(), order.end(),
                          [](const TReportRow* row) { return row->Differ || !row->Error.empty(); });
    const std::size_t shown = std::min<std::size_t>(order.size(), data.Limit);
    const std::size_t wrong =
        std::size_t(std::count_if(order.begin(), order.end(), [](const TReportRow* row) {
            return row->Differ || !row->Error.empty();
        }));

    page += "<h2>Test images</h2>\n<p>" + Number(order.size()) + " test images";
    if (wrong)
        page += ", the " + Number(wrong) + " wrong or not classified first";
    page += ".</p>\n";
    if (shown) {
        page += "<ol class=\"rows\">\n";
        for (std::size_t i = 0; i < shown; ++i)
            Row(page, *order[i]);
        page += "</ol>\n";
    }
    if (shown < order.size())
        page += "<p class=\"left-out\">" + Number(order.size() - shown) + " of " +
                Number(order.size()) + " rows left out (--limit " + Number(data.Limit) + ").</p>\n";
    page += "</main>\n</body>\n</html>\n";
    return page;
}
