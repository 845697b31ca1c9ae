#include "batch/ReportPage.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <new>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/VisibleText.h"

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
p.legend { max-width: 48em; }
h3 { font-size: 1em; margin: 1em 0 .4em; padding: .15em .3em; }
section.group:target > h3 { background: #ffd54f; }
span.label { white-space: pre; }
.escape { font-family: monospace; color: #4a148c; background: #ede7f6; border-radius: 2px; }
table.matrix a { display: block; color: inherit; }
.total { font-weight: bold; background: #f0f0ea; }
tfoot th { text-align: left; }
div.nearest { flex-basis: 100%; display: flex; align-items: center; gap: .4em 1.2em; }
div.why { display: flex; flex-direction: column; gap: .2em; }
.place { font-size: .9em; }
p.top { margin: .3em 0 0; font-size: .9em; }
@media print {
  body { background: #fff; margin: 0; }
  li.row { break-inside: avoid; }
  h3 { break-after: avoid; }
  img, table.matrix td, li.wrong { print-color-adjust: exact; -webkit-print-color-adjust: exact; }
  .scroll { overflow: visible; }
  p.top { display: none; }
  a { color: inherit; text-decoration: none; }
}
)";

// What a page of voting rows adds: each row a line of its own, its voters side by side.
constexpr const char* kVotingStyle = R"(
ol.rows { grid-template-columns: 1fr; }
div.voters { display: flex; flex-wrap: wrap; align-items: flex-start; gap: .4em 1em; }
span.vote { flex-basis: 100%; font-weight: bold; }
span.more { align-self: center; font-style: italic; }
)";

std::string Number(uint64_t n) {
    return std::to_string(n);
}

std::string Percent(double fraction) {
    return PercentText(fraction * 100.0);
}

std::string Percent(const std::optional<double>& fraction) {
    return fraction ? Percent(*fraction) : std::string("&ndash;");
}

// "1 image", "20 images".
std::string Images(uint64_t n) {
    return Number(n) + (n == 1 ? " image" : " images");
}

// "1st", "2nd", "3rd", "11th", "22nd".
std::string Ordinal(uint32_t n) {
    const uint32_t tens = n % 100, ones = n % 10;
    const char* suffix = tens >= 11 && tens <= 13 ? "th"
                         : ones == 1              ? "st"
                         : ones == 2              ? "nd"
                         : ones == 3              ? "rd"
                                                  : "th";
    return Number(n) + suffix;
}

// Byte b (from 0) of row r (from 0) of a picture of cells: its cells 8b to 8b + 7, the first
// in the top bit as a PNG of one bit a pixel holds them, the cells past the row's end 0.
uint8_t RowByte(const TReportCells& cells, int r, int b) {
    // Bit k of the cells' words is bit k % 64 of word k / 64: the first cell in the lowest bit.
    static constexpr auto kReversed = [] {
        std::array<uint8_t, 256> table{};
        for (int v = 0; v < 256; ++v)
            for (int i = 0; i < 8; ++i)
                if (v >> i & 1)
                    table[std::size_t(v)] |= uint8_t(0x80 >> i);
        return table;
    }();
    const int left = cells.Cols - 8 * b;
    if (left <= 0)
        return 0;
    const std::size_t k = std::size_t(r) * cells.Cols + std::size_t(8 * b);
    const std::size_t word = k / 64, shift = k % 64;
    uint64_t bits = word < cells.Bits.size() ? cells.Bits[word] >> shift : 0;
    if (shift > 56 && word + 1 < cells.Bits.size())
        bits |= cells.Bits[word + 1] << (64 - shift);
    if (left < 8)
        bits &= (uint64_t{1} << left) - 1;
    return kReversed[bits & 0xff];
}

// The PNG of a picture, appended to png: one bit a pixel through a palette of black (0) and
// white (1), every row unfiltered, the data stored as it is (deflate at level 0: the pictures
// are small enough that packing them costs more time than the bytes it saves are worth), and a
// resolution of 3937 pixels a metre (100 dpi). Those choices are the page's bytes as they have
// always been; libpng fits the deflate window to the little data itself. rows holds the packed
// rows one after the other. False where libpng could not have its memory.
bool AppendPng(std::string& png, int width, int height, const uint8_t* rows) {
    struct TCalls {
        static void Write(png_structp p, png_bytep data, std::size_t size) {
            static_cast<std::string*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<const char*>(data), size);
        }
        static void Flush(png_structp) {}
        static void Error(png_structp p, png_const_charp) { png_longjmp(p, 1); }
        static void Warning(png_structp, png_const_charp) {}
    };
    png_structp p =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, TCalls::Error, TCalls::Warning);
    if (p == nullptr)
        return false;
    png_infop info = png_create_info_struct(p);
    // Nothing in this frame that has a destructor: libpng's errors come back by longjmp.
    if (info == nullptr || setjmp(png_jmpbuf(p)) != 0) {
        png_destroy_write_struct(&p, &info);
        return false;
    }
    png_set_write_fn(p, &png, TCalls::Write, TCalls::Flush);
    png_set_compression_level(p, 0);
    // Stored data needs no hash of the strings seen: the least memory level keeps zlib from
    // clearing 64 kB of hash for every picture, and stores the same bytes.
    png_set_compression_mem_level(p, 1);
    png_set_IHDR(p, info, png_uint_32(width), png_uint_32(height), 1, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
    png_set_PLTE(p, info, palette, 2);
    png_set_pHYs(p, info, 3937, 3937, PNG_RESOLUTION_METER);
    png_write_info(p, info);
    const std::size_t stride = std::size_t(width + 7) / 8;
    for (int r = 0; r < height; ++r)
        png_write_row(p, rows + std::size_t(r) * stride);
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return true;
}

// Base64 with padding, appended to out.
void AppendBase64(std::string& out, const std::string& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t n = bytes.size();
    std::size_t at = out.size();
    out.resize(at + (n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 |
                           uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        out[at++] = kDigits[v >> 18];
        out[at++] = kDigits[v >> 12 & 63];
        out[at++] = kDigits[v >> 6 & 63];
        out[at++] = kDigits[v & 63];
    }
    if (i < n) {
        const bool two = i + 1 < n;
        const uint32_t v =
            uint32_t(uint8_t(bytes[i])) << 16 | (two ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0);
        out[at++] = kDigits[v >> 18];
        out[at++] = kDigits[v >> 12 & 63];
        out[at++] = two ? kDigits[v >> 6 & 63] : '=';
        out[at++] = '=';
    }
}

// The pictures as PNGs, one writer a thread, its buffers kept from picture to picture.
class TPngWriter {
public:
    // The picture of an image: one pixel a cell, background black and figure white as the
    // windows draw them, as a PNG data URI.
    std::string Uri(const TReportCells& cells) {
        const int width = std::max<int>(cells.Cols, 1), height = std::max<int>(cells.Rows, 1);
        const int stride = (width + 7) / 8;
        rows_.resize(std::size_t(stride) * std::size_t(height));
        for (int r = 0; r < height; ++r)
            for (int b = 0; b < stride; ++b)
                rows_[std::size_t(r) * std::size_t(stride) + std::size_t(b)] =
                    r < cells.Rows ? RowByte(cells, r, b) : uint8_t{0};
        png_.clear();
        if (!AppendPng(png_, width, height, rows_.data()))
            throw std::bad_alloc();
        static constexpr std::string_view kPrefix = "data:image/png;base64,";
        std::string uri;
        uri.reserve(kPrefix.size() + (png_.size() + 2) / 3 * 4);
        uri.append(kPrefix);
        AppendBase64(uri, png_);
        return uri;
    }

private:
    std::vector<uint8_t> rows_;
    std::string png_;
};

// The pictures of a page, each distinct one encoded once (a learning image that is many test
// images' best is one picture), on as many threads as the page may use: the encoding is most
// of the time a page takes to make.
class TPictures {
public:
    void Want(const TReportCells& cells) {
        const auto [at, added] = index_.emplace(Key(cells), wanted_.size());
        if (added)
            wanted_.push_back(&cells);
        // The page asks again for the very cells it wanted: found by their place, not by
        // their bits.
        of_.push_back({&cells, at->second});
    }
    void Encode(unsigned threads) {
        std::sort(of_.begin(), of_.end(),
                  [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
        uris_.assign(wanted_.size(), std::string());
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            TPngWriter writer;
            for (std::size_t i; (i = next.fetch_add(1)) < wanted_.size();)
                uris_[i] = writer.Uri(*wanted_[i]);
        };
        // A thread is worth its start for some dozens of pictures only.
        threads = std::clamp<unsigned>(threads, 1, unsigned(wanted_.size() / 32 + 1));
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(work);
        work();
        for (std::thread& t : pool)
            t.join();
    }
    // The bytes of every picture's URI.
    std::size_t Bytes() const {
        std::size_t bytes = 0;
        for (const std::string& uri : uris_)
            bytes += uri.size();
        return bytes;
    }
    const std::string& Uri(const TReportCells& cells) const {
        const auto at = std::lower_bound(
            of_.begin(), of_.end(), &cells,
            [](const auto& o, const TReportCells* c) { return std::less<>()(o.first, c); });
        return uris_[at != of_.end() && at->first == &cells ? at->second : index_.at(Key(cells))];
    }

private:
    static std::string Key(const TReportCells& cells) {
        std::string key{char(cells.Rows), char(cells.Cols)};
        key.append(reinterpret_cast<const char*>(cells.Bits.data()),
                   cells.Bits.size() * sizeof(uint64_t));
        return key;
    }
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::pair<const TReportCells*, std::size_t>> of_;  // sorted by Encode
    std::vector<const TReportCells*> wanted_;
    std::vector<std::string> uris_;
};

void Picture(std::string& page, const TPictures& pictures, const TReportCells& cells,
             const std::string& alt) {
    const int cell = ReportCellPixels(cells.Rows, cells.Cols);
    page.append("<img src=\"").append(pictures.Uri(cells)).append("\" width=\"");
    page.append(Number(std::max<int>(cells.Cols, 1) * cell)).append("\" height=\"");
    page.append(Number(std::max<int>(cells.Rows, 1) * cell)).append("\" alt=\"");
    page.append(alt).append("\">");
}

// "3" or "3 (seven)": an image's number and, where it has one, its label.
std::string Caption(const char* kind, uint32_t n, const std::optional<std::string>& label) {
    std::string text = std::string(kind) + " " + Number(n);
    if (label)
        text += " (" + HtmlLabel(*label) + ")";
    return text;
}

// The place of each label and the sections rows fall into: the mistakes by their two labels,
// the rows not classified, each label's right rows, and the rows without a label.
struct TLayout {
    std::map<std::string, std::size_t> Index;  // a label's place in MatrixLabels
    // A section of rows, in the page's order of sections.
    struct TSection {
        std::string Id;
        std::string Title;  // markup
        std::size_t Truth = kNotClassified, Predicted = kNotClassified;
        bool Mistakes = false;
        std::vector<const TReportRow*> Rows;
    };
    std::vector<TSection> Groups;      // the mistakes and the rows not classified
    std::vector<TSection> LabelRight;  // per label with test images, its right rows
    TSection Unlabelled;
    std::map<std::pair<std::size_t, std::size_t>, std::string> GroupIds;  // by (truth, pred.)
};

bool NotClassified(const TReportRow& row) {
    return !row.Error.empty() || row.Best == 0;
}

std::string GroupId(std::size_t truth, std::size_t predicted) {
    return "g-" + Number(truth) + "-" + Number(predicted);
}

TLayout Layout(const TReportData& data) {
    TLayout l;
    for (std::size_t i = 0; i < data.MatrixLabels.size(); ++i)
        l.Index[data.MatrixLabels[i]] = i;
    std::map<std::pair<std::size_t, std::size_t>, std::vector<const TReportRow*>> mistakes;
    std::vector<const TReportRow*> none;
    std::vector<std::vector<const TReportRow*>> right(data.MatrixLabels.size());
    for (const TReportRow& row : data.Rows) {
        // A row whose best learning image has no label counts in the figures as one not
        // classified, and stands with them.
        if (NotClassified(row) || (row.TestLabel && !row.BestLabel))
            none.push_back(&row);
        else if (row.Differ)
            mistakes[{l.Index.at(*row.TestLabel), l.Index.at(*row.BestLabel)}].push_back(&row);
        else if (row.TestLabel && l.Index.count(*row.TestLabel))
            right[l.Index.at(*row.TestLabel)].push_back(&row);
        else
            l.Unlabelled.Rows.push_back(&row);
    }
    for (auto& [cell, rows] : mistakes) {
        TLayout::TSection s;
        s.Id = GroupId(cell.first, cell.second);
        s.Title = HtmlLabel(data.MatrixLabels[cell.first]) + " taken for " +
                  HtmlLabel(data.MatrixLabels[cell.second]) + ": " + Images(rows.size());
        s.Truth = cell.first;
        s.Predicted = cell.second;
        s.Mistakes = true;
        s.Rows = std::move(rows);
        l.GroupIds[cell] = s.Id;
        l.Groups.push_back(std::move(s));
    }
    if (!none.empty()) {
        TLayout::TSection s;
        s.Id = "g-none";
        s.Title = "Not classified: " + Images(none.size());
        s.Rows = std::move(none);
        l.Groups.push_back(std::move(s));
    }
    // The largest group first; equal ones in the order of their true and predicted labels,
    // the rows not classified after the mistakes of their size.
    std::stable_sort(l.Groups.begin(), l.Groups.end(),
                     [](const TLayout::TSection& a, const TLayout::TSection& b) {
                         return a.Rows.size() > b.Rows.size();
                     });
    for (std::size_t t = 0; t < right.size(); ++t) {
        if (t >= data.Labels.size() || data.Labels[t].Count == 0)
            continue;
        TLayout::TSection s;
        s.Id = "label-" + Number(t);
        s.Truth = t;
        s.Title = HtmlLabel(data.MatrixLabels[t]) + ": " + Number(data.Labels[t].Right) + " of " +
                  Images(data.Labels[t].Count) + " right";
        s.Rows = std::move(right[t]);
        l.LabelRight.push_back(std::move(s));
    }
    l.Unlabelled.Id = "unlabelled";
    l.Unlabelled.Title = data.Labels.empty()
                             ? "Test images"
                             : "Without a label: " + Images(l.Unlabelled.Rows.size());
    return l;
}

void Facts(std::string& page, const TReportData& data) {
    page += "<dl class=\"facts\">\n";
    const auto file = [&](const TReportFile& f) {
        return HtmlText(f.Name) + ": " + Images(f.Images) + " of " + Number(data.ImageRows) +
               " &times; " + Number(data.ImageCols) + " cells, " + Number(f.Bytes) + " bytes";
    };
    if (!data.Files.empty())
        page += "<dt>Learning set</dt><dd>" + file(data.Files[0]) + "</dd>\n";
    else
        page += "<dt>Learning set</dt><dd>" + HtmlText(data.LearnFile) + ", " +
                Images(data.LearnCount) + "</dd>\n";
    page += "<dt>Test set</dt><dd>";
    if (data.TestFile.empty())
        page += "none: each learning image against all the others (hold-one-out)";
    else if (data.Files.size() > 1)
        page += file(data.Files[1]);
    else
        page += HtmlText(data.TestFile) + ", " + Images(data.TestCount);
    page += "</dd>\n<dt>Measure</dt><dd>" + HtmlText(data.Measure) + "</dd>\n";
    if (data.Voting()) {
        page += "<dt>Vote</dt><dd>k = " + Number(data.K) +
                ", ties: " + (data.VoteTies ? "vote" : "order");
        if (data.KCutTo)
            page += "; k cut to " + Number(data.KCutTo) + ": fewer learning images to compare with";
        page += "</dd>\n";
    }
    if (data.Right) {
        page += "<dt>Accuracy</dt><dd>right: " + Number(*data.Right) + " of " + Number(data.Total) +
                " (" + Percent(data.Total ? double(*data.Right) / data.Total : 0.0) + ")";
        if (data.NotClassified)
            page += ", " + Number(data.NotClassified) + " not classified";
        page += "</dd>\n<dt>Cohen&rsquo;s kappa</dt><dd>";
        if (data.Kappa) {
            page += FractionText(*data.Kappa);
        } else {
            page += "&ndash; (one label only: chance alone agrees)";
        }
        page += "</dd>\n";
    }
    if (data.Ties)
        page += "<dt>Ties</dt><dd>" + HtmlText(*data.Ties) + "</dd>\n";
    if (!data.CommandLine.empty())
        page += "<dt>Command</dt><dd><code>" + HtmlText(data.CommandLine) + "</code></dd>\n";
    if (!data.Version.empty())
        page += "<dt>Made by</dt><dd>Morvex " + HtmlText(data.Version) + "</dd>\n";
    page += "</dl>\n";
}

// How the nearest images vote, in the words of the rule chosen.
std::string VoteLegend(const TReportData& data) {
    const std::string k = Number(data.K);
    std::string text =
        " Each row shows a test image&rsquo;s vote and its voters in that order, "
        "the nearest first, each with its value. ";
    if (data.VoteTies)
        text += "Every learning image at least as near as the " + Ordinal(data.K) + " votes (--k " +
                k +
                " --ties vote), so no order of the images in the files changes the answer; "
                "each gives its label one vote, most votes win, and a vote tie goes to the "
                "label whose voters are nearer in sum (" +
                std::string(data.Similarity ? "the larger sum of similarities"
                                            : "the smaller sum of distances") +
                "), then to the label first in label order.";
    else
        text += "The first " + k + " in that order vote (--k " + k +
                "); each gives its label one vote, most votes win, and a vote tie goes to the "
                "tied label whose nearest voter comes first. &ldquo;tied 4&rdquo; says that "
                "four learning images share the " +
                Ordinal(data.K) +
                "&rsquo;s value, so that another order of equal values could have chosen "
                "others.";
    if (data.KCutTo)
        text += " Fewer learning images than k were there to compare with: k was cut to " +
                Number(data.KCutTo) + ", and all of them voted.";
    return text;
}

void Legend(std::string& page, const TReportData& data) {
    if (data.Voting()) {
        page += std::string("<p class=\"legend\">Values: ") +
                (data.Similarity ? "a similarity, the larger the nearer; of equal values the "
                                   "last learning image comes first."
                                 : "a distance, the smaller the nearer; of equal values the "
                                   "first learning image comes first.") +
                VoteLegend(data);
        if (!data.Labels.empty())
            page +=
                " A row marked &#x2717; is a mistake: the vote went to another label. Beside it "
                "stands the nearest learning image with the test image&rsquo;s own label, with "
                "its place among all the learning images in that order. The mistakes come "
                "first, grouped by their two labels, the largest group first; a cell of the "
                "confusion matrix leads to its group, a label to its rows.";
        page += "</p>\n";
        return;
    }
    page +=
        "<p class=\"legend\">Each row shows a test image beside its best learning image and "
        "the value between them: " +
        std::string(data.Similarity
                        ? "a similarity, the larger the nearer; of equal values the last "
                          "learning image wins."
                        : "a distance, the smaller the nearer; of equal values the first "
                          "learning image wins.");
    if (!data.Labels.empty())
        page +=
            " A row marked &#x2717; is a mistake: the best learning image has another label. "
            "Beside it stands the nearest learning image with the test image&rsquo;s own "
            "label, with its place among all the learning images in that order (1st would "
            "have been right). The mistakes come first, grouped by their two labels, the "
            "largest group first; a cell of the confusion matrix leads to its group, a "
            "label to its rows.";
    page += "</p>\n";
}

void LabelTable(std::string& page, const TReportData& data) {
    if (data.Labels.empty())
        return;
    page +=
        "<h2>Labels</h2>\n<div class=\"scroll\"><table class=\"labels\">\n<thead><tr>"
        "<th>label</th><th>count</th><th>right</th><th>recall</th><th>precision</th>"
        "<th>F1</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < data.Labels.size(); ++i) {
        const TReportLabel& l = data.Labels[i];
        const std::string label = HtmlLabel(l.Label);
        page += "<tr><th>" +
                (l.Count ? "<a href=\"#label-" + Number(i) + "\">" + label + "</a>" : label) +
                "</th><td>" + Number(l.Count) + "</td><td>" + Number(l.Right) + "</td><td>" +
                Percent(l.Recall) + "</td><td>" + Percent(l.Precision) + "</td><td>" +
                Percent(l.F1) + "</td></tr>\n";
    }
    page += "</tbody>\n<tfoot>\n";
    for (const auto& [name, a] :
         {std::pair("macro average", &data.Macro), std::pair("weighted average", &data.Weighted)})
        page += std::string("<tr><th colspan=\"3\">") + name + "</th><td>" + Percent(a->Recall) +
                "</td><td>" + Percent(a->Precision) + "</td><td>" + Percent(a->F1) + "</td></tr>\n";
    page +=
        "</tfoot>\n</table></div>\n<p class=\"legend\">Recall: the share of a label&rsquo;s "
        "images predicted as it; precision: the share of the images predicted as a label that "
        "have it; F1: their harmonic mean. The macro average weighs every label alike, the "
        "weighted average by its count, each over the labels where the figure has a value.</p>\n";
}

// Too many labels for a grid: the largest confusions as a table of their own.
void ConfusionList(std::string& page, const TReportData& data, const TLayout& layout) {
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
        const auto id = layout.GroupIds.find({c.Truth, c.Predicted});
        const std::string count = Number(c.Count);
        page += "<tr><td>" +
                (id != layout.GroupIds.end() ? "<a href=\"#" + id->second + "\">" + count + "</a>"
                                             : count) +
                "</td><td>" + HtmlLabel(data.MatrixLabels[c.Truth]) + "</td><td>" +
                HtmlLabel(data.MatrixLabels[c.Predicted]) + "</td></tr>\n";
    }
    page += "</tbody>\n</table></div>\n";
}

void ConfusionGrid(std::string& page, const TReportData& data, const TLayout& layout) {
    const std::size_t n = data.MatrixLabels.size();
    if (n == 0)
        return;
    if (n > kMaxGridLabels) {
        ConfusionList(page, data, layout);
        return;
    }
    const bool noneColumn = data.NotClassified > 0 && data.Labels.size() == n;
    page +=
        "<h2>Confusion matrix</h2>\n<div class=\"scroll\"><table class=\"matrix\">\n"
        "<caption>rows: true label, columns: predicted label; each cell shaded by its "
        "share of its row, each confusion a link to its images</caption>\n<thead><tr><th>true "
        "\\ predicted</th>";
    for (const std::string& label : data.MatrixLabels)
        page += "<th scope=\"col\">" + HtmlLabel(label) + "</th>";
    if (noneColumn)
        page += "<th scope=\"col\">not classified</th>";
    page += "<th scope=\"col\" class=\"total\">total</th></tr></thead>\n<tbody>\n";
    std::vector<uint64_t> columnTotals(n, 0);
    uint64_t all = 0;
    for (std::size_t r = 0; r < n; ++r) {
        uint64_t rowTotal = 0;
        for (std::size_t c = 0; c < n; ++c)
            rowTotal += CellCount(data.Matrix, r, c);
        const uint32_t none = noneColumn ? data.Labels[r].NotPredicted : 0;
        rowTotal += none;
        all += rowTotal;
        page += "<tr><th scope=\"row\">" + HtmlLabel(data.MatrixLabels[r]) + "</th>";
        for (std::size_t c = 0; c < n; ++c) {
            const uint32_t count = CellCount(data.Matrix, r, c);
            columnTotals[c] += count;
            const double share = rowTotal ? double(count) / double(rowTotal) : 0.0;
            std::string shown = Number(count);
            const auto id = layout.GroupIds.find({r, c});
            if (count && r != c && id != layout.GroupIds.end())
                shown = "<a href=\"#" + id->second + "\">" + shown + "</a>";
            page += std::string(count ? "<td" : "<td class=\"none\"") +
                    " style=\"background-color: " + MatrixCellColour(share, r == c) + "\">" +
                    shown + "</td>";
        }
        if (noneColumn)
            page += std::string(none ? "<td" : "<td class=\"none\"") +
                    " style=\"background-color: " +
                    MatrixCellColour(rowTotal ? double(none) / double(rowTotal) : 0.0, false) +
                    "\">" + (none ? "<a href=\"#g-none\">" + Number(none) + "</a>" : "0") + "</td>";
        page += "<td class=\"total\">" + Number(rowTotal) + "</td></tr>\n";
    }
    page += "</tbody>\n<tfoot><tr><th scope=\"row\" class=\"total\">total</th>";
    for (std::size_t c = 0; c < n; ++c)
        page += "<td class=\"total\">" + Number(columnTotals[c]) + "</td>";
    if (noneColumn)
        page += "<td class=\"total\">" + Number(data.NotClassified) + "</td>";
    page += "<td class=\"total\">" + Number(all) + "</td></tr></tfoot>\n</table></div>\n";
}

// The vote of a row and the pictures of its voters, each with its number, label and value.
void Voters(std::string& page, const TPictures& pictures, const TReportRow& row) {
    page += "<div class=\"voters\"><span class=\"vote\">";
    if (row.VoteLabel)
        page += "vote " +
                (row.VoteLabel->empty() ? std::string("(none)") : HtmlLabel(*row.VoteLabel)) +
                ", " + Number(row.Votes) + " of " + Number(row.Voters);
    else
        page += Number(row.Voters) + " nearest";
    page += HtmlText(row.VoteNote) + "</span>";
    for (std::size_t i = 0; i < row.Neighbours.size(); ++i) {
        const TReportNeighbour& v = row.Neighbours[i];
        page += "<figure>";
        Picture(page, pictures, v.Cells,
                "learning image " + Number(v.N) + ", neighbour " + Number(i + 1));
        page += "<figcaption>" + Caption("learning", v.N, v.Label) + "<br><code class=\"value\">" +
                HtmlText(v.Value) + "</code></figcaption></figure>";
    }
    if (row.MoreVoters)
        page += "<span class=\"more\">and " + Number(row.MoreVoters) +
                " more voters at the last one&rsquo;s value</span>";
    page += "</div>";
}

void Row(std::string& page, const TPictures& pictures, const TReportRow& row, bool voting) {
    const bool wrong = row.Differ || !row.Error.empty();
    page += wrong ? "<li class=\"row wrong\">" : "<li class=\"row\">";
    page += "<figure>";
    Picture(page, pictures, row.TestCells, "test image " + Number(row.Test));
    page += "<figcaption>" + Caption("test", row.Test, row.TestLabel) + "</figcaption></figure>";
    if (voting && row.Best != 0) {
        Voters(page, pictures, row);
    } else if (row.Best != 0) {
        page += "<figure>";
        Picture(page, pictures, row.BestCells, "learning image " + Number(row.Best));
        page += "<figcaption>" + Caption("learning", row.Best, row.BestLabel) +
                "</figcaption></figure>";
        page += "<code class=\"value\">" + HtmlText(row.Value) + "</code>";
    }
    if (!row.Error.empty())
        page += "<span class=\"mark\">not classified: " + HtmlText(row.Error) + "</span>";
    else if (row.Best == 0)
        page += "<span class=\"mark\">no learning image</span>";
    if (row.Differ) {
        // A line of its own: the nearest learning image with the right label beside the mark,
        // its value and its place.
        const std::string label = HtmlLabel(*row.TestLabel);
        page += "<div class=\"nearest\">";
        if (row.NearestRight != 0) {
            page += "<figure>";
            Picture(page, pictures, row.NearestRightCells,
                    "nearest right learning image " + Number(row.NearestRight));
            page += "<figcaption>nearest " + label + ": learning " + Number(row.NearestRight) +
                    "</figcaption></figure>";
        }
        page += "<div class=\"why\"><span class=\"mark\">&#x2717; labels differ</span>";
        if (row.NearestRight != 0)
            page += "<code class=\"value\">" + HtmlText(row.NearestRightValue) +
                    "</code><span class=\"place\">the nearest " + label + " is " +
                    Ordinal(row.NearestRightPlace) + "</span>";
        else
            page += "<span class=\"place\">no learning image has the label " + label + "</span>";
        page += "</div></div>";
    }
    page += "</li>\n";
}

// One section of rows, as many as budget still allows; says how many it left out.
void Section(std::string& page, const TPictures& pictures, const TLayout::TSection& s,
             const std::string& extra, std::size_t& budget, uint32_t limit, bool voting) {
    page += "<section class=\"group\" id=\"" + s.Id + "\">\n<h3>" + s.Title + "</h3>\n" + extra;
    const std::size_t shown = std::min(budget, s.Rows.size());
    budget -= shown;
    if (shown) {
        page += "<ol class=\"rows\">\n";
        for (std::size_t i = 0; i < shown; ++i)
            Row(page, pictures, *s.Rows[i], voting);
        page += "</ol>\n";
    }
    if (shown < s.Rows.size())
        page += "<p class=\"left-out\">" + Number(s.Rows.size() - shown) +
                " of this group&rsquo;s " + Images(s.Rows.size()) + " left out (--limit " +
                Number(limit) + ").</p>\n";
    page += "<p class=\"top\"><a href=\"#top\">back to the top</a></p>\n</section>\n";
}

}  // namespace

std::string HtmlLabel(const std::string& label) {
    std::string shown = "<span class=\"label\">";
    const auto escape = [&](const std::string& text) {
        shown += "<span class=\"escape\">" + HtmlText(text) + "</span>";
    };
    for (std::size_t i = 0; i < label.size();) {
        const auto lead = static_cast<unsigned char>(label[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const std::string one = label.substr(i, length);
        const std::string visible = VisibleText(one);
        if (visible != one) {
            // A control or a character VisibleText writes as \\u takes its whole sequence; a
            // byte that starts no valid sequence is escaped alone and the next one looked at.
            const bool whole = length == 1 || visible.rfind("\\u", 0) == 0;
            escape(whole ? visible : VisibleText(label.substr(i, 1)));
            i += whole ? length : 1;
            continue;
        }
        char32_t cp = lead;
        if (length > 1) {
            cp = lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k)
                cp = cp << 6 | (static_cast<unsigned char>(label[i + k]) & 0x3F);
        }
        // What reorders the text around it or is not seen: the bidirectional marks, embeddings,
        // overrides and isolates, the zero-width characters and the soft hyphen.
        const bool hidden = cp == 0xAD || cp == 0x61C || cp == 0x180E ||
                            (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
                            (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
                            (cp >= 0xFFF9 && cp <= 0xFFFB);
        if (hidden) {
            char text[16];
            std::snprintf(text, sizeof text, "\\u%04X", unsigned(cp));
            escape(text);
        } else {
            shown += HtmlText(one);
        }
        i += length;
    }
    return shown + "</span>";
}

std::string ShellLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty())
            line += ' ';
        const bool plain =
            !word.empty() && word.find_first_not_of(
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                 "0123456789_@%+=:,./-") == std::string::npos;
        if (plain) {
            line += word;
            continue;
        }
        // Shown as the page shows labels, the escapes as $'...' writes them.
        const std::string label = HtmlLabel(word);
        const bool escaped = label.find("class=\"escape\"") != std::string::npos;
        if (!escaped) {
            line += '\'';
            for (char ch : word)
                line += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
            line += '\'';
            continue;
        }
        line += "$'";
        for (std::size_t i = 0; i < word.size();) {
            const auto lead = static_cast<unsigned char>(word[i]);
            std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            const std::string one = word.substr(i, length);
            const std::string shownOne = HtmlLabel(one);
            char text[16];
            if (one == "\\" || one == "'") {
                line += "\\" + one;
            } else if (shownOne.find("class=\"escape\"") == std::string::npos) {
                line += one;
            } else if (VisibleText(one) == one || VisibleText(one).rfind("\\u", 0) == 0) {
                // A character that is whole but hides or moves text: by its code point.
                char32_t cp = lead & (0x7F >> length);
                for (std::size_t k = 1; k < length; ++k)
                    cp = cp << 6 | (static_cast<unsigned char>(word[i + k]) & 0x3F);
                std::snprintf(text, sizeof text, "\\u%04X", unsigned(cp));
                line += length == 1 ? VisibleText(one) : std::string(text);
            } else {
                std::snprintf(text, sizeof text, "\\x%02X", unsigned(lead));
                line += text;
                length = 1;
            }
            i += length;
        }
        line += '\'';
    }
    return line;
}

std::string ReportPictureUri(const TReportCells& cells) {
    return TPngWriter().Uri(cells);
}

int ReportCellPixels(int rows, int cols) {
    // About 112 CSS pixels for the longer side: 14 a cell at 8 x 8, 4 at 28 x 28, 2 at 50 x 50.
    const int longer = std::max({rows, cols, 1});
    // The division drops the remainder, and the clamp catches both ends: 4 x 4 cells would get 28
    // and are held to 16, while 200 cells would get 0 and still get 2. The 1 in the maximum above
    // keeps an empty image from dividing by zero.
    return std::clamp(112 / longer, 2, 16);
}

std::string MatrixCellColour(double share, bool diagonal) {
    const uint32_t full = diagonal ? kMatrixDiagonalColour : kMatrixOffColour;
    // Keeps each channel between the full colour and 255, thus two hex digits, so that "#rrggbb"
    // and its terminator just fill the eight characters of text.
    share = std::clamp(share, 0.0, 1.0);
    char text[8];
    int channel[3];
    for (int i = 0; i < 3; ++i) {
        const int to = int(full >> (16 - 8 * i) & 0xff);
        // A straight line from white to the full colour. Share 0.5 on the diagonal takes red from
        // 255 towards 124, giving 189.5, rounded to 190; the whole cell becomes "#bee2bf".
        channel[i] = int(std::lround(255.0 + share * (to - 255.0)));
    }
    std::snprintf(text, sizeof text, "#%02x%02x%02x", channel[0], channel[1], channel[2]);
    return text;
}

namespace {

// The character text holds at at, and how many bytes it takes; a byte that does not start a
// whole, shortest and valid UTF-8 sequence (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF, a cut sequence) is one U+FFFD of one byte, so the bytes
// after it are read anew.
std::pair<char32_t, std::size_t> Utf8At(std::string_view text, std::size_t at) {
    const uint8_t lead = uint8_t(text[at]);
    if (lead < 0x80)
        return {lead, 1};
    int follow = 0;
    uint8_t low = 0x80, high = 0xbf;
    char32_t c = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        follow = 1;
        c = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        follow = 2;
        c = lead & 0x0f;
        low = lead == 0xe0 ? 0xa0 : 0x80;   // no overlong
        high = lead == 0xed ? 0x9f : 0xbf;  // no surrogate
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        follow = 3;
        c = lead & 0x07;
        low = lead == 0xf0 ? 0x90 : 0x80;   // no overlong
        high = lead == 0xf4 ? 0x8f : 0xbf;  // none past U+10FFFF
    } else {
        return {0xfffd, 1};
    }
    for (int k = 1; k <= follow; ++k) {
        if (at + std::size_t(k) >= text.size())
            return {0xfffd, 1};
        const uint8_t next = uint8_t(text[at + std::size_t(k)]);
        if (next < low || next > high)
            return {0xfffd, 1};
        low = 0x80;
        high = 0xbf;
        c = c << 6 | (next & 0x3f);
    }
    return {c, std::size_t(follow) + 1};
}

}  // namespace

std::string HtmlText(const std::string& text) {
    std::string safe;
    safe.reserve(text.size());
    // A byte order mark at the very start is no part of the text.
    std::size_t at = text.starts_with("\xef\xbb\xbf") ? 3 : 0;
    while (at < text.size()) {
        const auto [c, length] = Utf8At(text, at);
        at += length;
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7f && c < 0xa0))
            AppendUtf8(safe, 0xfffd);
        else if (c == '&')
            safe += "&amp;";
        else if (c == '<')
            safe += "&lt;";
        else if (c == '>')
            safe += "&gt;";
        else if (c == '"')
            safe += "&quot;";
        else if (c == '\'')
            safe += "&#39;";
        else
            AppendUtf8(safe, c);
    }
    return safe;
}

std::string ReportPage(const TReportData& data) {
    const std::string against =
        data.TestFile.empty() ? HtmlText(data.LearnFile) + ", hold-one-out"
                              : HtmlText(data.TestFile) + " against " + HtmlText(data.LearnFile);
    const TLayout layout = Layout(data);
    const std::size_t total = data.Rows.size();

    // The rows in the page's order, as many as the limit shows; their pictures are encoded
    // first, all at once.
    std::vector<const TLayout::TSection*> sections;
    for (const TLayout::TSection& s : layout.Groups)
        sections.push_back(&s);
    for (const TLayout::TSection& s : layout.LabelRight)
        sections.push_back(&s);
    if (!layout.Unlabelled.Rows.empty())
        sections.push_back(&layout.Unlabelled);
    TPictures pictures;
    std::size_t budget = std::min<std::size_t>(total, data.Limit);
    for (const TLayout::TSection* s : sections) {
        const std::size_t shown = std::min(budget, s->Rows.size());
        for (std::size_t i = 0; i < shown; ++i) {
            const TReportRow& row = *s->Rows[i];
            pictures.Want(row.TestCells);
            if (row.Best && !data.Voting())
                pictures.Want(row.BestCells);
            for (const TReportNeighbour& v : row.Neighbours)
                pictures.Want(v.Cells);
            if (row.Differ && row.NearestRight)
                pictures.Want(row.NearestRightCells);
        }
        budget -= shown;
    }
    pictures.Encode(data.Threads);

    std::string page;
    // Room for it all at once: the pictures are most of it, a picture used twice is there
    // twice, and room never written takes no memory.
    page.reserve(16384 + data.Rows.size() * 1024 + 2 * pictures.Bytes());
    page +=
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Morvex report: " +
        against + "</title>\n<style>" + kStyle + (data.Voting() ? kVotingStyle : "") +
        "</style>\n</head>\n<body>\n";
    page += "<header id=\"top\">\n<h1>Morvex report: " + against + "</h1>\n";
    Facts(page, data);
    Legend(page, data);
    page += "</header>\n<main>\n";
    LabelTable(page, data);
    ConfusionGrid(page, data, layout);

    budget = std::min<std::size_t>(total, data.Limit);
    std::size_t wrong = 0;
    for (const TLayout::TSection& s : layout.Groups)
        wrong += s.Rows.size();
    page += "<h2>Test images</h2>\n<p>" + Number(total) + " test images";
    if (wrong)
        page += ", the " + Number(wrong) + " wrong or not classified first, in groups";
    page += ".</p>\n";
    if (!layout.Groups.empty()) {
        page += "<h2>Mistakes</h2>\n";
        for (const TLayout::TSection& s : layout.Groups)
            Section(page, pictures, s, "", budget, data.Limit, data.Voting());
    }
    if (!layout.LabelRight.empty()) {
        page += "<h2>By label</h2>\n";
        for (const TLayout::TSection& s : layout.LabelRight) {
            // Where the label's other images are: its groups of mistakes.
            std::string links;
            for (const TLayout::TSection& g : layout.Groups) {
                const bool mine =
                    g.Mistakes
                        ? g.Truth == s.Truth
                        : std::any_of(g.Rows.begin(), g.Rows.end(), [&](const TReportRow* row) {
                              return row->TestLabel &&
                                     *row->TestLabel == data.MatrixLabels[s.Truth];
                          });
                if (!mine)
                    continue;
                links += std::string(links.empty() ? "" : ", ") + "<a href=\"#" + g.Id + "\">" +
                         (g.Mistakes ? "taken for " + HtmlLabel(data.MatrixLabels[g.Predicted])
                                     : std::string("not classified")) +
                         "</a>";
            }
            Section(page, pictures, s, links.empty() ? "" : "<p>Its mistakes: " + links + ".</p>\n",
                    budget, data.Limit, data.Voting());
        }
    }
    if (!layout.Unlabelled.Rows.empty())
        Section(page, pictures, layout.Unlabelled, "", budget, data.Limit, data.Voting());
    const std::size_t shown = std::min<std::size_t>(total, data.Limit);
    if (shown < total)
        page += "<p class=\"left-out\">" + Number(total - shown) + " of " + Number(total) +
                " rows left out (--limit " + Number(data.Limit) + ").</p>\n";
    page += "</main>\n</body>\n</html>\n";
    return page;
}
