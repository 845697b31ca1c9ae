#pragma once
// The tables evaluate writes for other tools, one table a stream: each loads as it is in a
// CSV reader (Python's csv module, pandas, a spreadsheet), one header line and then rows.

#include <cstdint>
#include <string>

#include "batch/LabelFigures.h"

// A CSV field: quoted when it holds a comma, a quote or a line end; the bytes kept.
std::string CsvField(const std::string& text);

// The confusion matrix: "true\predicted" and the labels, then one row per true label, the
// images not classified in a last column where there are any. Past kMaxGridLabels labels its
// cells that hold images instead, as true,predicted,count rows (no predicted label for the
// images not classified).
std::string CsvMatrix(const TLabelFigures& figures);

// One row per label: label,count,right,predicted,recall,precision,f1, the fractions with four
// decimals and empty where they have no value.
std::string CsvLabels(const TLabelFigures& figures);

// The figures of all labels, figure,value: the accuracy (right of total), Cohen's kappa and
// the macro and weighted averages of recall, precision and F1, empty where they have no value.
std::string CsvFigures(const TLabelFigures& figures, uint32_t right, uint32_t total);
