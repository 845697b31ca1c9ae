/*
 * Turns pairs of true and predicted labels into the counts and scores of a classification, and
 * formats such figures as text. LabelFigures drives the work: it orders the distinct labels
 * through SortedLabels, counts by position in that order, then hands the filled rows to
 * AddAverages. From there on a label is an index, so Rows, Cells and the list made by Confusions
 * are meaningful only beside the Labels of the same result.
 */
#include "batch/LabelFigures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

namespace {

// The value of text as a number, when the whole of it is one; "inf" and "nan" are words here,
// and would not sort.
bool AsNumber(const std::string& text, double* value) {
    if (text.empty())
        return false;
    // Not strtod: the locale must not decide what a number is.
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, *value);
    // The number must end where the text does, so "3a" is a word, and so is a value too large for
    // a double.
    return error == std::errc() && stop == end && std::isfinite(*value);
}

// The macro and weighted averages of the rows' figures, and Cohen's kappa.
void AddAverages(TLabelFigures& f) {
    struct TSum {
        double Macro = 0, Weighted = 0, Weight = 0;
        std::size_t Labels = 0;
        // A missing value is left out of both averages rather than taken as 0. Recalls of 1.0 over
        // 3 images and 0.5 over 1 give a macro average of 0.75 and a weighted one of 3.5 / 4 =
        // 0.875.
        void Add(const std::optional<double>& value, uint32_t count) {
            if (!value)
                return;
            Macro += *value, ++Labels;
            Weighted += *value * count, Weight += count;
        }
        void Put(std::optional<double>& macro, std::optional<double>& weighted) const {
            if (Labels)
                macro = Macro / double(Labels);
            if (Weight > 0)
                weighted = Weighted / Weight;
        }
    } recall, precision, f1;
    // Expected agreement by chance: the sum over labels of row total times column total.
    double chance = 0;
    for (const TLabelRow& row : f.Rows) {
        recall.Add(row.Recall, row.Count);
        precision.Add(row.Precision, row.Count);
        f1.Add(row.F1, row.Count);
        // Multiplied as doubles, so that large counts cannot wrap round.
        chance += double(row.Count) * row.Predicted;
    }
    recall.Put(f.Macro.Recall, f.Weighted.Recall);
    precision.Put(f.Macro.Precision, f.Weighted.Precision);
    f1.Put(f.Macro.F1, f.Weighted.F1);
    if (f.Total == 0)
        return;
    const double total = f.Total;
    const double observed = f.Right / total, expected = chance / (total * total);
    // Kappa stays unset when chance alone explains everything, as when all images have one label
    // and all are given it; the division would be by 0. With 4 images, 3 right, row totals 2 and 2
    // and column totals 3 and 1, chance is 8 / 16 and kappa (0.75 - 0.5) / 0.5 = 0.5.
    if (expected < 1.0)
        f.Kappa = (observed - expected) / (1.0 - expected);
}

}  // namespace

// Duplicates go by text, so "1" and "1.0" both stay. The order is by value only if every label is
// a number (2, 9, 10); a single word among them leaves all in byte order (10, 2, 9, cat).
std::vector<std::string> SortedLabels(std::vector<std::string> labels) {
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    std::vector<std::pair<double, std::string>> numbers;
    for (const std::string& l : labels) {
        double v;
        if (!AsNumber(l, &v))
            return labels;
        numbers.emplace_back(v, l);
    }
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 0; i < numbers.size(); ++i)
        labels[i] = numbers[i].second;
    return labels;
}

// Labels in also get a row even when no pair has them; such a row has no recall, precision or F1,
// and so does not weigh on the averages.
TLabelFigures LabelFigures(const std::vector<TLabelPair>& pairs,
                           const std::vector<std::string>& also) {
    // The distinct labels gathered first: sorting every image's label would cost more than the
    // search itself does on many cores.
    std::set<std::string> distinct(also.begin(), also.end());
    for (const TLabelPair& pair : pairs) {
        distinct.insert(pair.Truth);
        if (pair.Predicted)
            distinct.insert(*pair.Predicted);
    }
    TLabelFigures f;
    f.Labels = SortedLabels(std::vector<std::string>(distinct.begin(), distinct.end()));
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < f.Labels.size(); ++i)
        index[f.Labels[i]] = i;

    const std::size_t k = f.Labels.size();
    f.Rows.resize(k);
    for (std::size_t i = 0; i < k; ++i)
        f.Rows[i].Label = f.Labels[i];
    // The cells that occur, counted by sorting the pairs' indices: a matrix of every label by
    // every label would take gigabytes where each image has a label of its own.
    std::vector<std::pair<std::size_t, std::size_t>> predicted;
    predicted.reserve(pairs.size());
    for (const TLabelPair& pair : pairs) {
        const std::size_t t = index[pair.Truth];
        ++f.Total;
        ++f.Rows[t].Count;
        // An image without a prediction still counts in Total and in its true label's row, so it
        // lowers recall and kappa, but it adds to no column and no cell.
        if (!pair.Predicted) {
            ++f.NotPredicted;
            ++f.Rows[t].NotPredicted;
            continue;
        }
        const std::size_t p = index[*pair.Predicted];
        predicted.emplace_back(t, p);
        ++f.Rows[p].Predicted;
        f.Right += t == p ? 1 : 0;
    }
    std::sort(predicted.begin(), predicted.end());
    // Sorting has put equal pairs side by side, so comparing with the last cell is enough: (0,0),
    // (0,1), (0,1) become two cells, counted 1 and 2. The cells come out in the order CellCount
    // searches by.
    for (const auto& [t, p] : predicted)
        if (!f.Cells.empty() && f.Cells.back().Truth == t && f.Cells.back().Predicted == p)
            ++f.Cells.back().Count;
        else
            f.Cells.push_back({t, p, 1});
    for (const TLabelCell& cell : f.Cells)
        if (cell.Truth == cell.Predicted)
            f.Rows[cell.Truth].Right = cell.Count;
    for (std::size_t i = 0; i < k; ++i) {
        TLabelRow& row = f.Rows[i];
        if (row.Count)
            row.Recall = double(row.Right) / row.Count;
        if (row.Predicted)
            row.Precision = double(row.Right) / row.Predicted;
        // This form needs only one of the two totals: a label that occurs but is never predicted
        // has no precision, yet gets an F1 of 0.
        if (row.Count + row.Predicted)
            row.F1 = 2.0 * row.Right / (double(row.Count) + row.Predicted);
    }
    AddAverages(f);
    return f;
}

// Needs cells sorted by truth, then predicted, as LabelFigures leaves them; the result of
// Confusions is in another order. A pair that never occurred gives 0.
uint32_t CellCount(const std::vector<TLabelCell>& cells, std::size_t truth, std::size_t predicted) {
    const auto at = std::lower_bound(cells.begin(), cells.end(), std::pair(truth, predicted),
                                     [](const TLabelCell& cell, const auto& place) {
                                         return std::pair(cell.Truth, cell.Predicted) < place;
                                     });
    return at != cells.end() && at->Truth == truth && at->Predicted == predicted ? at->Count : 0;
}

std::vector<TLabelCell> Confusions(const std::vector<TLabelCell>& cells,
                                   const std::vector<TLabelRow>& rows) {
    std::vector<TLabelCell> confusions;
    for (const TLabelCell& cell : cells)
        if (cell.Truth != cell.Predicted)
            confusions.push_back(cell);
    // Here kNotClassified takes the place of a label index, so test for it before looking up a
    // row.
    for (std::size_t t = 0; t < rows.size(); ++t)
        if (rows[t].NotPredicted)
            confusions.push_back({t, kNotClassified, rows[t].NotPredicted});
    std::sort(confusions.begin(), confusions.end(), [](const TLabelCell& a, const TLabelCell& b) {
        if (a.Count != b.Count)
            return a.Count > b.Count;
        // Equal counts fall back on label order, which keeps the list the same from run to run.
        return std::pair(a.Truth, a.Predicted) < std::pair(b.Truth, b.Predicted);
    });
    return confusions;
}

std::string UnlabelledImageText(uint32_t n) {
    return "image " + std::to_string(n) +
           " has no label (the text of its separator line), and evaluate needs one on every "
           "image";
}

// Takes a value already in percent: 97.5 gives "97.50 %".
std::string PercentText(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", percent);
    return text;
}

std::string FractionText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}
