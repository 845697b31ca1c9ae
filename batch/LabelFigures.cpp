#include "batch/LabelFigures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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
    return error == std::errc() && stop == end && std::isfinite(*value);
}

}  // namespace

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
    f.Matrix.assign(k * k, 0);
    f.Rows.resize(k);
    for (std::size_t i = 0; i < k; ++i)
        f.Rows[i].Label = f.Labels[i];
    for (const TLabelPair& pair : pairs) {
        const std::size_t t = index[pair.Truth];
        ++f.Total;
        ++f.Rows[t].Count;
        if (!pair.Predicted) {
            ++f.NotPredicted;
            ++f.Rows[t].NotPredicted;
            continue;
        }
        const std::size_t p = index[*pair.Predicted];
        ++f.Matrix[t * k + p];
        ++f.Rows[p].Predicted;
        f.Right += t == p ? 1 : 0;
    }
    for (std::size_t i = 0; i < k; ++i) {
        TLabelRow& row = f.Rows[i];
        row.Right = f.Cell(i, i);
        if (row.Count)
            row.Recall = double(row.Right) / row.Count;
        if (row.Predicted)
            row.Precision = double(row.Right) / row.Predicted;
    }
    return f;
}
