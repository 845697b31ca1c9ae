#pragma once
// The image store: the learning set and the test set, their one shared size, their counts and
// the image each set stands at. Fixed arrays only; nothing is allocated per image or per read.

#include <cstdint>
#include <cstring>

constexpr int kMaxImages = 100;
constexpr int kMaxRows = 50;
constexpr int kMaxCols = 50;
constexpr int kImgStride = kMaxCols;  // bytes from one row of a TBinImg to the next

// Set kind: which of the two sets a routine works on.
using TSetKind = uint8_t;
constexpr TSetKind LS = 0;  // learning set
constexpr TSetKind TS = 1;  // test set

// One image: 50 x 50 cells, row after row, cell (r, c) with r and c from 1 at byte
// 50 * (r - 1) + (c - 1). 0 is background, 1 is figure.
struct TBinImg {
    uint8_t Cells[kMaxRows * kMaxCols];

    uint8_t& operator()(int r, int c) { return Cells[kImgStride * (r - 1) + (c - 1)]; }
    uint8_t operator()(int r, int c) const { return Cells[kImgStride * (r - 1) + (c - 1)]; }
};

// 100 image slots, numbered 1 to 100.
struct TImgBank {
    TBinImg Slots[kMaxImages];

    TBinImg& operator[](int n) { return Slots[n - 1]; }
    const TBinImg& operator[](int n) const { return Slots[n - 1]; }
};

struct TImgSets {
    uint8_t LSLoaded = 0;
    uint8_t TSLoaded = 0;
    uint8_t SetsChanged = 0;
    uint16_t LSCount = 0;
    uint16_t TSCount = 0;
    uint8_t Rows = 0;
    uint8_t Cols = 0;
    TImgBank WorkBank{};
    TImgBank LSBank{};
    TImgBank TSBank{};
    uint16_t CurLS = 0;
    uint16_t CurTS = 0;

    TImgBank& Bank(TSetKind kind) { return kind == LS ? LSBank : TSBank; }
    const TImgBank& Bank(TSetKind kind) const { return kind == LS ? LSBank : TSBank; }
    uint16_t Count(TSetKind kind) const { return kind == LS ? LSCount : TSCount; }

    // Copies the whole staging bank over the kind's bank and makes count its image count.
    void CommitWorkBank(TSetKind kind, uint16_t count) {
        std::memcpy(&Bank(kind), &WorkBank, sizeof(TImgBank));
        (kind == LS ? LSCount : TSCount) = count;
    }
    // Copies the whole of the kind's bank over the staging bank.
    void FetchSetBank(TSetKind kind) { std::memcpy(&WorkBank, &Bank(kind), sizeof(TImgBank)); }
};
