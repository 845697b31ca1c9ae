// The label figures that evaluate prints and report shows, from the pairs alone.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "batch/LabelFigures.h"

namespace {

// A pair without a prediction counts for its label but stands in no cell; a label only
// predicted has a precision and no recall; a label named only beside the pairs (a learning
// label never predicted) has a row of zeros and neither.
TEST(LabelFiguresTest, RowsMatrixAndTotalsKeepTheUnpredictedOutOfTheCells) {
    const std::vector<TLabelPair> pairs = {
        {"2", "2"}, {"2", "10"}, {"2", std::nullopt}, {"10", "10"}, {"10", "7"}, {"10", "10"},
    };
    const TLabelFigures f = LabelFigures(pairs, {"30", "2"});
    EXPECT_EQ(f.Labels, (std::vector<std::string>{"2", "7", "10", "30"}));
    // Only the cells that hold images, row by row: (2, 2), (2, 10), (10, 7), (10, 10).
    EXPECT_EQ(f.Cells, (std::vector<TLabelCell>{{0, 0, 1}, {0, 2, 1}, {2, 1, 1}, {2, 2, 2}}));
    EXPECT_EQ(f.Cell(2, 2), 2u);
    EXPECT_EQ(f.Cell(1, 1), 0u);
    EXPECT_EQ(f.Cell(3, 0), 0u);
    EXPECT_EQ(f.Total, 6u);
    EXPECT_EQ(f.Right, 3u);
    EXPECT_EQ(f.NotPredicted, 1u);

    ASSERT_EQ(f.Rows.size(), 4u);
    const TLabelRow& two = f.Rows[0];
    EXPECT_EQ(two.Count, 3u);
    EXPECT_EQ(two.Right, 1u);
    EXPECT_EQ(two.NotPredicted, 1u);
    EXPECT_EQ(two.Predicted, 1u);
    EXPECT_DOUBLE_EQ(two.Recall.value_or(-1), 1.0 / 3);
    EXPECT_DOUBLE_EQ(two.Precision.value_or(-1), 1.0);
    const TLabelRow& seven = f.Rows[1];
    EXPECT_EQ(seven.Count, 0u);
    EXPECT_FALSE(seven.Recall);
    EXPECT_DOUBLE_EQ(seven.Precision.value_or(-1), 0.0);
    const TLabelRow& ten = f.Rows[2];
    EXPECT_EQ(ten.Count, 3u);
    EXPECT_EQ(ten.Right, 2u);
    EXPECT_DOUBLE_EQ(ten.Recall.value_or(-1), 2.0 / 3);
    EXPECT_DOUBLE_EQ(ten.Precision.value_or(-1), 2.0 / 3);
    const TLabelRow& thirty = f.Rows[3];
    EXPECT_EQ(thirty.Count, 0u);
    EXPECT_EQ(thirty.Predicted, 0u);
    EXPECT_FALSE(thirty.Recall);
    EXPECT_FALSE(thirty.Precision);
}

// The confusions, the most images first and equal counts in the order of the labels, the
// images not classified after the cells of their row; the diagonal is none.
TEST(LabelFiguresTest, ConfusionsComeLargestFirstAndTakeTheUnclassifiedWhereAsked) {
    const std::vector<TLabelPair> pairs = {
        {"b", "a"}, {"c", "a"}, {"c", "a"},          {"a", "a"},          {"a", "a"},
        {"a", "a"}, {"a", "b"}, {"b", std::nullopt}, {"b", std::nullopt}, {"c", std::nullopt},
    };
    const TLabelFigures f = LabelFigures(pairs);
    EXPECT_EQ(Confusions(f.Cells), (std::vector<TLabelCell>{{2, 0, 2}, {0, 1, 1}, {1, 0, 1}}));
    EXPECT_EQ(
        Confusions(f.Cells, f.Rows),
        (std::vector<TLabelCell>{
            {1, kNotClassified, 2}, {2, 0, 2}, {0, 1, 1}, {1, 0, 1}, {2, kNotClassified, 1}}));
}

TEST(LabelFiguresTest, NoPairsNoFigures) {
    const TLabelFigures f = LabelFigures({});
    EXPECT_TRUE(f.Labels.empty());
    EXPECT_TRUE(f.Rows.empty());
    EXPECT_EQ(f.Total, 0u);
    EXPECT_FALSE(f.Kappa);
    EXPECT_FALSE(f.Macro.Recall);
    EXPECT_FALSE(f.Weighted.F1);
}

// Kappa where chance alone explains everything has no value; where the predictions are the
// opposite of the truth it is below 0. A label only named beside the pairs takes no part in
// the averages.
TEST(LabelFiguresTest, KappaAndAveragesAtTheirEdges) {
    const TLabelFigures one = LabelFigures({{"a", "a"}, {"a", "a"}}, {"b"});
    EXPECT_FALSE(one.Kappa);
    EXPECT_DOUBLE_EQ(one.Macro.Recall.value_or(-1), 1.0);
    EXPECT_DOUBLE_EQ(one.Macro.F1.value_or(-1), 1.0);
    const TLabelFigures swapped = LabelFigures({{"a", "b"}, {"b", "a"}});
    EXPECT_DOUBLE_EQ(swapped.Kappa.value_or(2), -1.0);
    EXPECT_DOUBLE_EQ(swapped.Weighted.Precision.value_or(-1), 0.0);
    // All predicted as one label of two: kappa 0, precision of the other undefined.
    const TLabelFigures flat = LabelFigures({{"a", "a"}, {"b", "a"}, {"b", "a"}});
    EXPECT_DOUBLE_EQ(flat.Kappa.value_or(2), 0.0);
    EXPECT_DOUBLE_EQ(flat.Macro.Precision.value_or(-1), 1.0 / 3);
    EXPECT_DOUBLE_EQ(flat.Weighted.Precision.value_or(-1), 1.0 / 3);
    EXPECT_DOUBLE_EQ(flat.Rows[1].F1.value_or(-1), 0.0);
    EXPECT_DOUBLE_EQ(flat.Macro.F1.value_or(-1), (0.5 + 0.0) / 2);
}

}  // namespace
