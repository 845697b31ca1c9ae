// Every row of the measure table against its measure written as it is defined: the values and
// lines of the calculation, its best image, and the whole-table searches on every code. A row
// is found here by its option name; a row with no reference fails, so a new measure comes with
// its definition.

#include "classify/MeasureTable.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Errors.h"
#include "classify/BestIndex.h"
#include "classify/Calculation.h"
#include "classify/Measures.h"
#include "classify/Neighbours.h"
#include "classify/ValueText.h"
#include "imgsets/PackedSet.h"
#include "tests/classify/ReferenceMeasures.h"

namespace {

// The value of test image a against learning image b, n cells of 0 and 1, at order m; throws
// where the definition gives none.
using ReferenceValue = double (*)(const uint8_t* a, const uint8_t* b, uint16_t n, uint8_t m);

struct Reference {
    std::string_view name;  // the row's option name
    ReferenceValue value;
    std::string (*line)(uint16_t n, double value);
    // The best of values 1 to n: the first smallest or the last largest.
    uint16_t (*best)(const double* values, uint16_t n);
};

double MinkowskiOfBytes(const uint8_t* a, const uint8_t* b, uint16_t n, uint8_t m) {
    const std::vector<double> x(a, a + n), w(b, b + n);
    return MinkowskiDist(x.data(), w.data(), n, m);
}

double HammingOfBytes(const uint8_t* a, const uint8_t* b, uint16_t n, uint8_t) {
    return HammingDistByElement(a, b, n);
}

double TanimotoOfBytes(const uint8_t* a, const uint8_t* b, uint16_t n, uint8_t) {
    return TanimotoSimByElement(a, b, n);
}

std::string CountLine(uint16_t n, double value) {
    return DhLine(n, static_cast<uint16_t>(value));
}

const Reference kReferences[] = {
    {"minkowski", MinkowskiOfBytes, DtLine, IndexOfMinReal},
    {"hamming", HammingOfBytes, CountLine, IndexOfMinReal},
    {"tanimoto", TanimotoOfBytes, DtLine, IndexOfMaxReal},
};

const Reference* ReferenceOf(const TMeasureRow& row) {
    for (const Reference& r : kReferences)
        if (r.name == row.OptionName)
            return &r;
    return nullptr;
}

// The choices a row offers: every order, on the pixels, for a measure that takes it.
std::vector<TMeasureChoice> PixelChoices(const TMeasureRow& row) {
    if (!row.TakesOrder)
        return {{row.Measure, 1, false}};
    return {{row.Measure, 1, false}, {row.Measure, 2, false}, {row.Measure, 3, false}};
}

TEST(MeasureTableTest, EveryRowHasItsOwnNamesAndIsFoundByThem) {
    std::set<std::string> names, buttons, titles;
    for (const TMeasureRow& row : MeasureRows()) {
        SCOPED_TRACE(row.OptionName);
        EXPECT_EQ(&MeasureRow(row.Measure), &row);
        EXPECT_EQ(FindMeasure(row.OptionName), &row);
        EXPECT_NE(ReferenceOf(row), nullptr) << "no definition to check the row against";
        EXPECT_NE(std::string(row.Help), "");
        EXPECT_TRUE(names.insert(row.OptionName).second);
        EXPECT_TRUE(buttons.insert(row.WindowButton).second);
        EXPECT_TRUE(titles.insert(row.Title).second);
        EXPECT_EQ(CountSearch(row.Counts).Counts, row.Counts);
    }
    EXPECT_EQ(FindMeasure("no such measure"), nullptr);
}

// Random images at a few sizes, blank ones and repeated ones among them, so that equal values
// and 0 / 0 both occur: every line, value and best is the definition's, by the calculation and
// by each search.
TEST(MeasureTableTest, EveryRowGivesItsDefinitionsValuesLinesAndBest) {
    std::mt19937 rng(34);
    auto learn = std::make_unique<TLearningSet>();
    auto packedLearn = std::make_unique<TLearningSet>();
    auto img = std::make_unique<TBinImg>();
    for (int round = 0; round < 12; ++round) {
        const auto rows = static_cast<uint8_t>(round < 2 ? 50 : 1 + rng() % 12);
        const auto cols = static_cast<uint8_t>(round < 2 ? 50 : 1 + rng() % 12);
        const auto count = static_cast<uint16_t>(1 + rng() % 40);
        const auto len = static_cast<uint16_t>(rows * cols);
        // Image 0 is the test image; images 1 to count the learning ones.
        std::vector<std::vector<uint8_t>> cells(count + 1u, std::vector<uint8_t>(len));
        for (auto& c : cells) {
            const unsigned density = rng() % 4 == 0 ? 0 : rng() % 101;
            for (uint8_t& cell : c)
                cell = (rng() % 100) < density;
        }
        for (uint16_t n = 2; n <= count; ++n)
            if (rng() % 3 == 0)
                cells[n] = cells[1 + rng() % (n - 1)];  // equal values
        TPackedSet tests, set;
        tests.Reset(1, rows, cols);
        set.Reset(count, rows, cols);
        auto bank = std::make_unique<TImgBank>();
        for (uint16_t n = 0; n <= count; ++n) {
            *img = TBinImg{};
            for (int k = 0; k < len; ++k)
                (*img)(k / cols + 1, k % cols + 1) = cells[n][k];
            if (n == 0)
                tests.Pack(1, *img);
            else {
                set.Pack(n, *img);
                (*bank)[n] = *img;
            }
        }
        learn->SetImages(*bank, count, rows, cols);
        packedLearn->SetImages(set);
        TTestVector test;
        test.Set(tests, 1);

        for (const TMeasureRow& row : MeasureRows()) {
            const Reference* ref = ReferenceOf(row);
            ASSERT_NE(ref, nullptr) << row.OptionName;
            for (const TMeasureChoice& choice : PixelChoices(row)) {
                SCOPED_TRACE(testing::Message() << "round " << round << ", " << row.OptionName
                                                << " M = " << int(choice.M) << ", " << int(rows)
                                                << " x " << int(cols) << ", " << count);
                std::vector<double> want;
                bool faults = false;
                try {
                    for (uint16_t n = 1; n <= count; ++n)
                        want.push_back(ref->value(cells[0].data(), cells[n].data(), len, choice.M));
                } catch (const InvalidFloatOpError&) {
                    faults = true;
                }
                std::vector<std::string> lines;
                std::vector<double> values;
                const TLineSink sink = [&](const TResultLine& l) {
                    lines.push_back(l.Text);
                    values.push_back(l.Value);
                };
                uint16_t best = 0;
                if (faults) {
                    EXPECT_THROW(CalculateLines(test, *learn, choice, sink), InvalidFloatOpError);
                } else {
                    best = CalculateLines(test, *learn, choice, sink);
                    EXPECT_EQ(best, ref->best(want.data(), count));
                }
                // The lines before a fault are the definition's too.
                ASSERT_EQ(values.size(), want.size());
                for (uint16_t n = 1; n <= want.size(); ++n) {
                    ASSERT_EQ(std::bit_cast<uint64_t>(values[n - 1u]),
                              std::bit_cast<uint64_t>(want[n - 1u]))
                        << "image " << n;
                    ASSERT_EQ(lines[n - 1u], ref->line(n, want[n - 1u]));
                }

                for (TSearchCode code :
                     {TSearchCode::Widest, TSearchCode::Avx2, TSearchCode::Portable}) {
                    SCOPED_TRACE(SearchCodeName(code));
                    TBestMatch found;
                    BestMatches(tests, 1, 1, *packedLearn, choice, &found, code);
                    std::vector<TNearest> near(1);
                    std::vector<uint8_t> searched(1);
                    NearestMatches(tests, 1, 1, *packedLearn, choice, 1, {}, near.data(),
                                   searched.data(), code);
                    if (faults) {
                        EXPECT_FALSE(found.Found);
                        EXPECT_FALSE(searched[0]);
                        continue;
                    }
                    EXPECT_TRUE(found.Found);
                    EXPECT_EQ(found.N, best);
                    EXPECT_EQ(std::bit_cast<uint64_t>(found.Value),
                              std::bit_cast<uint64_t>(want[best - 1u]));
                    ASSERT_TRUE(searched[0]);
                    ASSERT_EQ(near[0].Near.size(), 1u);
                    EXPECT_EQ(near[0].Near[0].N, best);
                    // Beyond the k-th: every other image with the best's value.
                    std::size_t tied = 0;
                    for (uint16_t n = 1; n <= count; ++n)
                        tied += n != best && want[n - 1u] == want[best - 1u];
                    EXPECT_EQ(near[0].Beyond.size(), tied);
                }
            }
        }
    }
}

}  // namespace
