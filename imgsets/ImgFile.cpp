#include "ImgFile.h"

#include <cstring>

#include "base/Errors.h"
#include "base/TextFile.h"

namespace {

// One cell per character: 0 for a '0', 1 for any other. Eight at a time in a 64-bit word, as
// the compiler leaves the plain byte loop unvectorised at -O2.
void CellsFromChars(const char* line, uint8_t* row, int n) {
    constexpr uint64_t kZeros = 0x3030303030303030u;  // '0' in every byte
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    constexpr uint64_t kOnes = 0x0101010101010101u;
    int c = 0;
    for (; c + 8 <= n; c += 8) {
        uint64_t w;
        std::memcpy(&w, line + c, 8);
        w ^= kZeros;  // a '0' becomes a zero byte, every other character does not
        // Bit 7 of each byte is set exactly when that byte is not zero; no carry crosses bytes.
        const uint64_t cells = ((((w & kLow7) + kLow7) | w) >> 7) & kOnes;
        std::memcpy(row + c, &cells, 8);
    }
    for (; c < n; ++c) row[c] = line[c] == '0' ? 0 : 1;
}

}  // namespace

void LoadImgFile(TImgSets& sets, const std::string& fileName, TSetKind kind,
                 const TFileProgress& progress) {
    TextReader in(fileName, progress);

    bool countValid, rowsValid, colsValid;
    const int32_t count = in.ReadInteger(&countValid);
    const int32_t rows = in.ReadInteger(&rowsValid);
    const int32_t cols = in.ReadInteger(&colsValid);
    // The store keeps the low 16 bits of the count and the low 8 bits of the sizes.
    const auto count16 = static_cast<uint16_t>(count);
    const auto rows8 = static_cast<uint8_t>(rows);
    const auto cols8 = static_cast<uint8_t>(cols);
    const bool valid = countValid && rowsValid && colsValid;
    const bool fits = count16 <= kMaxImages && rows8 <= kMaxRows && cols8 <= kMaxCols;
    // The sizes are shared by both sets and take the header's values at once, even when the
    // read fails later; a size that is no valid number or too large for the store is not
    // taken, so the store never holds a size it has no room for. A header refused as too
    // large changes neither size: half of it would leave both sets at a size no file has.
    if (!valid || fits) {
        if (rowsValid && rows8 <= kMaxRows) sets.Rows = rows8;
        if (colsValid && cols8 <= kMaxCols) sets.Cols = cols8;
    }
    in.SkipLine();

    if (!valid) throw InOutError(InOutError::kInvalidNumber);
    if (!fits) throw CapacityError();

    for (int i = 1; i <= count16; ++i) {
        in.SkipLine();  // the separator line
        TBinImg& img = sets.WorkBank[i];
        for (int r = 1; r <= rows8; ++r) {
            // Every character but '0' is a figure cell: a '1', and also a blank, a CR or LF
            // of a short row, or the end mark of a file that ends early.
            char copy[kMaxCols];
            const char* line = in.TakeBuffered(cols8);
            if (line == nullptr) {
                in.Read(copy, cols8);
                line = copy;
            }
            CellsFromChars(line, &img(r, 1), cols8);
            in.SkipLine();
        }
    }
    in.Close();

    sets.CommitWorkBank(kind, count16);
}

void AppendImgFile(const std::string& fileName, uint8_t exists, const TBinImg& img, uint8_t rows,
                   uint8_t cols, const TFileProgress& progress) {
    TextWriter out(fileName, exists ? TextWriter::Mode::Append : TextWriter::Mode::CreateNew,
                   progress);
    // Sizes beyond the grid would read outside the image; the drawing window never passes them.
    const int rowCount = rows <= kMaxRows ? rows : kMaxRows;
    const int colCount = cols <= kMaxCols ? cols : kMaxCols;
    out.WriteLine("");
    char line[kMaxCols];
    for (int r = 1; r <= rowCount; ++r) {
        for (int c = 1; c <= colCount; ++c) line[c - 1] = img(r, c) ? '1' : '0';
        out.WriteLine(std::string_view(line, static_cast<std::size_t>(colCount)));
    }
    out.Close();
}
