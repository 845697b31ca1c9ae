// The report's pictures and texts are written without Qt, in exactly the bytes Qt gave them
// before, so that a page made today is byte for byte the page of an older morvex-batch: each is
// held here against Qt's own PNG writer and UTF-8 decoder doing what the page used to do.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QString>

#include <random>
#include <string>
#include <vector>

#include "batch/ReportPage.h"

namespace {

// The picture as Qt's PNG writer stored it: a Format_Mono image of black and white, at
// quality 100, as a data URI.
std::string QtUri(const TReportCells& cells) {
    const int width = std::max<int>(cells.Cols, 1), height = std::max<int>(cells.Rows, 1);
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    image.fill(0);
    for (int r = 1; r <= cells.Rows; ++r)
        for (int c = 1; c <= cells.Cols; ++c)
            image.setPixel(c - 1, r - 1, cells.Cell(r, c) ? 1 : 0);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(100);
    EXPECT_TRUE(writer.write(image));
    return "data:image/png;base64," + png.toBase64().toStdString();
}

// HTML text as QString made it: decoded, controls replaced, the five characters escaped.
std::string QtHtmlText(const std::string& text) {
    const QString decoded = QString::fromUtf8(text.data(), qsizetype(text.size()));
    QString safe;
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

TEST(ReportQtBytesTest, EveryPictureSizeGivesQtsPngBytes) {
    std::mt19937_64 rng(31);
    // Blank, full and random cells at every size, and an image of no cells.
    std::vector<TReportCells> all(1);
    for (int rows = 1; rows <= 50; ++rows)
        for (int cols = 1; cols <= 50; ++cols)
            for (int fill = 0; fill < 3; ++fill) {
                TReportCells cells;
                cells.Rows = uint8_t(rows);
                cells.Cols = uint8_t(cols);
                const std::size_t n = std::size_t(rows * cols);
                cells.Bits.assign((n + 63) / 64, 0);
                for (std::size_t w = 0; w < cells.Bits.size(); ++w) {
                    const uint64_t word = fill == 0 ? 0 : fill == 1 ? ~uint64_t{0} : rng();
                    const std::size_t used = std::min<std::size_t>(64, n - 64 * w);
                    cells.Bits[w] = used == 64 ? word : word & ((uint64_t{1} << used) - 1);
                }
                all.push_back(std::move(cells));
            }
    int differ = 0;
    for (const TReportCells& cells : all)
        if (ReportPictureUri(cells) != QtUri(cells) && ++differ <= 5)
            ADD_FAILURE() << int(cells.Rows) << " x " << int(cells.Cols) << " differs";
    EXPECT_EQ(differ, 0) << "of " << all.size();
}

TEST(ReportQtBytesTest, HostileTextsGiveQtsHtml) {
    // Invalid and cut UTF-8, overlongs, surrogates, past U+10FFFF, byte order marks, the
    // bidirectional and zero-width characters, C0 and C1 controls, the escaped five.
    const std::vector<std::string> pieces = {"a",
                                             "&",
                                             "<",
                                             ">",
                                             "\"",
                                             "'",
                                             "\t",
                                             "\n",
                                             "\r",
                                             std::string(1, '\0'),
                                             "\x1b",
                                             "\x7f",
                                             "\xc2\x80",
                                             "\xc2\x9f",
                                             "\xc2\xa0",
                                             "\xef\xbb\xbf",
                                             "\xe2\x80\xae",
                                             "\xe2\x80\x8b",
                                             "\xe2\x80\xa8",
                                             "\xed\xa0\x80",
                                             "\xed\xbf\xbf",
                                             "\xed\x9f\xbf",
                                             "\xee\x80\x80",
                                             "\xf0\x9f\x98\x80",
                                             "\xf4\x8f\xbf\xbf",
                                             "\xf4\x90\x80\x80",
                                             "\xc0\xaf",
                                             "\xc1\xbf",
                                             "\xe0\x80\xaf",
                                             "\xe0\x9f\xbf",
                                             "\xf0\x80\x80\xaf",
                                             "\xf0\x8f\xbf\xbf",
                                             "\xf8\x88\x80\x80\x80",
                                             "\xfc\x84\x80\x80\x80\x80",
                                             "\xff",
                                             "\xfe",
                                             "\x80",
                                             "\xbf",
                                             "\xc2",
                                             "\xe2",
                                             "\xe2\x80",
                                             "\xf0",
                                             "\xf0\x9f",
                                             "\xf0\x9f\x98",
                                             "\xef\xbf\xbe",
                                             "\xef\xbf\xbf",
                                             "\xc3\xa9",
                                             "\xe1",
                                             "\xf1\x80",
                                             "\xf5\x80\x80\x80"};
    std::vector<std::string> texts = pieces;
    // Every text of one or two bytes.
    for (int a = 0; a < 256; ++a) {
        texts.push_back(std::string(1, char(a)));
        for (int b = 0; b < 256; ++b)
            texts.push_back(std::string{char(a), char(b)});
    }
    // Pieces and random bytes side by side, where one piece's end meets the next one's start.
    std::mt19937 rng(31);
    for (int t = 0; t < 100000; ++t) {
        std::string text;
        for (int k = int(rng() % 8); k > 0; --k)
            text += rng() % 3 == 0 ? std::string(1, char(rng())) : pieces[rng() % pieces.size()];
        texts.push_back(std::move(text));
    }
    int differ = 0;
    for (const std::string& text : texts)
        if (HtmlText(text) != QtHtmlText(text) && ++differ <= 5) {
            std::string bytes;
            for (const unsigned char c : text) {
                bytes += ' ';
                bytes += std::to_string(int(c));
            }
            ADD_FAILURE() << "differs on" << bytes;
        }
    EXPECT_EQ(differ, 0) << "of " << texts.size();
}

}  // namespace
