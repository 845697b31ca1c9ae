/*
 * Builds the CSV texts as whole strings in memory, with no file access and no counting of its own:
 * the figures come ready in a TLabelFigures. Label texts pass through CsvField, since they may
 * hold commas or quotes, while numbers and fixed headings are appended bare. Fractions go through
 * one helper that turns a missing value into an empty field.
 */
#include "batch/EvaluateCsv.h"

#include <cstdio>
#include <optional>
#include <string>

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    // A quote inside the field is doubled: a"b becomes "a""b".
    for (char ch : text) {
        quoted += ch;
        if (ch == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

std::string CsvMatrix(const TLabelFigures& f) {
    const std::vector<std::string>& labels = f.Labels;
    const std::size_t k = labels.size();
    std::string out;
    if (k > kMaxGridLabels) {
        // Too many labels for a grid: the cells that hold images, by true label, the images
        // not classified last in their row.
        out += "true,predicted,count\n";
        std::size_t c = 0;
        for (std::size_t t = 0; t < k; ++t) {
            // c runs through Cells once over all labels, so the cells must be sorted by Truth: one
            // out of order would stop c there and drop every cell after it.
            for (; c < f.Cells.size() && f.Cells[c].Truth == t; ++c)
                out += CsvField(labels[t]) + "," + CsvField(labels[f.Cells[c].Predicted]) + "," +
                       std::to_string(f.Cells[c].Count) + "\n";
            if (f.Rows[t].NotPredicted)
                out += CsvField(labels[t]) + ",," + std::to_string(f.Rows[t].NotPredicted) + "\n";
        }
        return out;
    }
    // Decided once for the whole table, so that the header and every row have the same number of
    // fields.
    const bool unclassifiedColumn = f.NotPredicted > 0;
    out += "true\\predicted";
    for (const std::string& l : labels) {
        out += ',';
        out += CsvField(l);
    }
    if (unclassifiedColumn)
        out += ",not classified";
    out += "\n";
    for (std::size_t t = 0; t < k; ++t) {
        out += CsvField(labels[t]);
        for (std::size_t p = 0; p < k; ++p) {
            out += ',';
            out += std::to_string(f.Cell(t, p));
        }
        if (unclassifiedColumn) {
            out += ',';
            out += std::to_string(f.Rows[t].NotPredicted);
        }
        out += "\n";
    }
    return out;
}

namespace {

std::string Fraction(const std::optional<double>& value) {
    // An empty field keeps "no value" apart from a true 0.
    return value ? FractionText(*value) : "";
}

}  // namespace

std::string CsvLabels(const TLabelFigures& f) {
    std::string out = "label,count,right,predicted,recall,precision,f1\n";
    for (const TLabelRow& row : f.Rows)
        out += CsvField(row.Label) + "," + std::to_string(row.Count) + "," +
               std::to_string(row.Right) + "," + std::to_string(row.Predicted) + "," +
               Fraction(row.Recall) + "," + Fraction(row.Precision) + "," + Fraction(row.F1) + "\n";
    return out;
}

std::string CsvFigures(const TLabelFigures& f, uint32_t right, uint32_t total) {
    // With a total of 0 the accuracy is left empty instead of dividing by zero; 3 right of 4 gives
    // 0.75.
    return "figure,value\naccuracy," +
           Fraction(total ? std::optional(double(right) / total) : std::nullopt) + "\nkappa," +
           Fraction(f.Kappa) + "\nmacro recall," + Fraction(f.Macro.Recall) + "\nmacro precision," +
           Fraction(f.Macro.Precision) + "\nmacro f1," + Fraction(f.Macro.F1) +
           "\nweighted recall," + Fraction(f.Weighted.Recall) + "\nweighted precision," +
           Fraction(f.Weighted.Precision) + "\nweighted f1," + Fraction(f.Weighted.F1) + "\n";
}
