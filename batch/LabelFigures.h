#pragma once
// The figures of a classification with labels, as evaluate prints them and a report shows them:
// the accuracy, Cohen's kappa, one row per label (count, right, recall, precision, F1), their
// macro and weighted averages and the confusion matrix, all from the pairs of a true label and
// the label predicted for it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One classified image: its true label and the label of its best match, none when it was not
// classified or its match has no label.
struct TLabelPair {
    std::string Truth;
    std::optional<std::string> Predicted;
};

// One label: Count images truly have it, Right of them were predicted as it, NotPredicted of
// them got no prediction, Predicted images in all were predicted as it. Recall and precision
// are fractions from 0 to 1; recall has no value for a label no image truly has, precision none
// for a label never predicted. F1, the harmonic mean of the two, is 2 Right / (Count +
// Predicted): 0 for a label that has images and is never predicted, no value for a label that
// neither has images nor is predicted.
struct TLabelRow {
    std::string Label;
    uint32_t Count = 0;
    uint32_t Right = 0;
    uint32_t NotPredicted = 0;
    uint32_t Predicted = 0;
    std::optional<double> Recall;
    std::optional<double> Precision;
    std::optional<double> F1;
};

// Recall, precision and F1 averaged over the labels where each has a value: macro gives every
// such label the same weight, weighted gives each its Count (its images). None where no label
// has a value (or, weighted, no image counts).
struct TLabelAverages {
    std::optional<double> Recall, Precision, F1;
};

// One cell of the confusion matrix that holds images: Count images of the true label Truth
// were predicted as the label Predicted, both indices into the figures' Labels. Predicted is
// kNotClassified for a true label's images that got no prediction.
struct TLabelCell {
    std::size_t Truth = 0;
    std::size_t Predicted = 0;
    uint32_t Count = 0;
    bool operator==(const TLabelCell&) const = default;
};
constexpr std::size_t kNotClassified = SIZE_MAX;

// Past this many labels a confusion matrix is no grid a person reads (3 000 labels are nine
// million cells): its largest confusions are listed instead.
constexpr std::size_t kMaxGridLabels = 100;

// The count of cell (truth, predicted) among cells, which are in the order of LabelFigures's
// Cells; 0 for a cell that is not among them.
uint32_t CellCount(const std::vector<TLabelCell>& cells, std::size_t truth, std::size_t predicted);

struct TLabelFigures {
    // Every label once, in the order of SortedLabels.
    std::vector<std::string> Labels;
    // The cells of the confusion matrix that hold images, by true label and then predicted
    // label: no more than there are pairs, whatever the number of labels. The pairs without a
    // prediction are in no cell.
    std::vector<TLabelCell> Cells;
    std::vector<TLabelRow> Rows;
    uint32_t Total = 0;  // the pairs
    uint32_t Right = 0;  // the pairs whose prediction is their true label
    uint32_t NotPredicted = 0;
    TLabelAverages Macro, Weighted;
    // Cohen's kappa: the agreement of the predictions with the truth beyond what chance gives
    // with the same row and column totals, (observed - expected) / (1 - expected), the images
    // not classified counting as a prediction of no label. None where chance alone agrees
    // fully (a single label on both sides) or there are no pairs.
    std::optional<double> Kappa;

    uint32_t Cell(std::size_t truth, std::size_t predicted) const {
        return CellCount(Cells, truth, predicted);
    }
};

// The confusions among cells, those off the diagonal, and, where rows are given, a cell
// predicted as kNotClassified for every label with images not classified: the most images
// first, equal counts in the order of the true label and then of the predicted one.
std::vector<TLabelCell> Confusions(const std::vector<TLabelCell>& cells,
                                   const std::vector<TLabelRow>& rows = {});

// The figures of pairs. The labels are those of the pairs and the ones in also, which take part
// even where no pair names them (the labels of a learning set never predicted).
TLabelFigures LabelFigures(const std::vector<TLabelPair>& pairs,
                           const std::vector<std::string>& also = {});

// The labels in the order the figures list them: as numbers when every one is a number (equal
// numbers by their text), otherwise as text, byte by byte. Each label once.
std::vector<std::string> SortedLabels(std::vector<std::string> labels);

// The figures as evaluate and the report write them: a percentage with two decimals ("95.00
// %"), and a fraction or kappa with four ("0.9512").
std::string PercentText(double percent);
std::string FractionText(double value);

// Why a set with image n unlabelled is refused where labels are counted: "image 3 has no
// label (the text of its separator line), and evaluate needs one on every image".
std::string UnlabelledImageText(uint32_t n);
