/*
 * Pins down the memory layout and whole-bank copying of the image sets: a fresh set is zero
 * throughout, cells and images are numbered from 1, and commit and fetch ignore the size in use.
 */
#include "imgsets/ImgSets.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

bool AllZero(const TImgBank& bank) {
    for (const TBinImg& img : bank.Slots)
        for (uint8_t cell : img.Cells)
            if (cell != 0)
                return false;
    return true;
}

}  // namespace

TEST(ImgSetsTest, StartsAllZero) {
    auto sets = std::make_unique<TImgSets>();
    EXPECT_EQ(sets->LSLoaded, 0);
    EXPECT_EQ(sets->TSLoaded, 0);
    EXPECT_EQ(sets->SetsChanged, 0);
    EXPECT_EQ(sets->LSCount, 0);
    EXPECT_EQ(sets->TSCount, 0);
    EXPECT_EQ(sets->Rows, 0);
    EXPECT_EQ(sets->Cols, 0);
    EXPECT_EQ(sets->CurLS, 0);
    EXPECT_EQ(sets->CurTS, 0);
    EXPECT_TRUE(AllZero(sets->WorkBank));
    EXPECT_TRUE(AllZero(sets->LSBank));
    EXPECT_TRUE(AllZero(sets->TSBank));
}

TEST(ImgSetsTest, CellsAreRowMajorWithStrideFifty) {
    TBinImg img{};
    img(2, 3) = 1;
    // The stride stays 50 whatever the size in use: row 2, column 3 is byte (2 - 1) * 50 + (3 - 1)
    // = 52.
    EXPECT_EQ(img.Cells[50 * 1 + 2], 1);
    img(50, 50) = 1;
    EXPECT_EQ(img.Cells[2499], 1);
    auto bank = std::make_unique<TImgBank>();
    (*bank)[100](1, 1) = 1;
    // Images must follow each other without padding, 2500 bytes apiece, so image 100 starts at
    // byte 247500 of the bank.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(bank.get())[2500 * 99], 1);
}

TEST(ImgSetsTest, CommitAndFetchCopyWholeBanks) {
    auto sets = std::make_unique<TImgSets>();
    sets->WorkBank[1](1, 1) = 1;
    sets->WorkBank[100](50, 50) = 1;  // beyond any count or size in use, still copied
    sets->CommitWorkBank(TS, 2);
    EXPECT_EQ(sets->TSCount, 2);
    EXPECT_EQ(sets->LSCount, 0);
    EXPECT_EQ(sets->TSBank[1](1, 1), 1);
    EXPECT_EQ(sets->TSBank[100](50, 50), 1);
    EXPECT_TRUE(AllZero(sets->LSBank));

    // Fetching the zero bank first wipes the staging cells, so the 1 found after the next fetch
    // can only come from TSBank.
    sets->FetchSetBank(LS);
    EXPECT_TRUE(AllZero(sets->WorkBank));
    sets->FetchSetBank(TS);
    EXPECT_EQ(sets->WorkBank[100](50, 50), 1);
}
