// Feeds arbitrary bytes to the shell program's store through a file: LoadPackedSet of any
// count the header can say. Checks the packed cells against the reading rules taken a character
// at a time, a failed read against the set it must leave alone, the window's store where the
// file fits it, and the separator rewrite of labels: its one reading of cells and places gives
// the same set, its texts give the reader's labels, and the relabelled file reads as the same
// cells.

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "fuzz/FuzzSupport.h"
#include "imgsets/ImgFile.h"
#include "imgsets/ImgLabels.h"
#include "imgsets/PackedSet.h"

namespace {

// The reading rules a character at a time: after a clean read the set holds exactly these
// cells, and every bit past an image's last cell is 0.
bool CellsAsReadOneByOne(const std::string& path, const TPackedSet& set) {
    TextReader in(path);
    for (int k = 0; k < 3; ++k)
        (void)in.ReadInteger();
    in.SkipLine();
    const std::size_t cells = std::size_t(set.Rows()) * set.Cols();
    for (uint32_t n = 1; n <= set.Count(); ++n) {
        const auto n16 = static_cast<uint16_t>(n);
        in.SkipLine();
        for (int r = 1; r <= set.Rows(); ++r) {
            for (int c = 1; c <= set.Cols(); ++c)
                if (set.Cell(n16, r, c) != (in.Read() == '0' ? 0 : 1))
                    return false;
            in.SkipLine();
        }
        for (std::size_t k = cells; k < set.Words() * 64; ++k)
            if ((set.Bits(n16)[k / 64] >> (k % 64) & 1) != 0)
                return false;
    }
    return true;
}

bool SameCells(const TPackedSet& a, const TPackedSet& b) {
    if (a.Count() != b.Count() || a.Rows() != b.Rows() || a.Cols() != b.Cols())
        return false;
    const std::size_t words = std::size_t(a.Count()) * a.Words();
    return words == 0 || std::memcmp(a.Bits(1), b.Bits(1), words * sizeof(uint64_t)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& path = FuzzTempPath();
    WriteFile(path, data, size);

    // The set of the previous input: a failed read must leave it as it was.
    static TPackedSet* set = new TPackedSet;
    const TPackedSet before = *set;
    bool failed = false;
    try {
        LoadPackedSet(*set, path);
    } catch (const MorvexError&) {
        failed = true;
    }
    if (failed) {
        Check(SameCells(*set, before));
        return 0;
    }
    Check(set->Rows() <= kMaxRows && set->Cols() <= kMaxCols);
    Check(CellsAsReadOneByOne(path, *set));

    // Where the window's store has room, it reads the same cells.
    if (set->Count() <= kMaxImages) {
        static auto* sets = new TImgSets;
        LoadImgFile(*sets, path, LS);
        Check(sets->LSCount == set->Count());
        for (uint32_t n = 1; n <= set->Count(); ++n)
            for (int r = 1; r <= set->Rows(); ++r)
                for (int c = 1; c <= set->Cols(); ++c)
                    Check(sets->LSBank[n](r, c) == set->Cell(static_cast<uint16_t>(n), r, c));
    }

    // Labels on every separator line the file holds: only those texts change, so the
    // relabelled file reads as the same cells, and its separator texts are the labels.
    // The separators read their texts from the file when asked, so what is compared after the
    // rewrite is taken before it.
    std::string relabelled;
    std::vector<std::string> labels;
    std::vector<bool> hasText;
    {
        const TSetSeparators separators(path);
        Check(separators.Count() == set->Count());
        // Read once for cells and places alike, the set and its places are the same; each
        // separator text gives the image's label by the label's rule, or leaves it without one
        // as too long.
        TPackedSet cells;
        const TSetSeparators withCells(path, cells);
        Check(SameCells(cells, *set) && cells.LongLabel() == set->LongLabel());
        Check(withCells.Count() == separators.Count());
        labels.resize(separators.Count());
        for (uint32_t n = 1; n <= separators.Count(); ++n) {
            const auto n16 = static_cast<uint16_t>(n);
            const std::optional<std::string> text = separators.Text(n16);
            Check(withCells.Text(n16) == text && cells.Label(n16) == set->Label(n16));
            const std::string whole = text.value_or("");
            const std::string_view label = TrimLabel(whole);
            Check(label.size() > kMaxLabel ? set->Label(n16).empty() : set->Label(n16) == label);
            hasText.push_back(text.has_value());
            if (hasText.back())
                labels[n - 1] = std::to_string(n % 10);
        }
        relabelled = separators.Relabelled(labels);
    }
    WriteFile(path, reinterpret_cast<const uint8_t*>(relabelled.data()), relabelled.size());
    TPackedSet again;
    LoadPackedSet(again, path);
    Check(SameCells(again, *set));
    const TSetSeparators after(path);
    for (uint32_t n = 1; n <= after.Count(); ++n) {
        const auto text = after.Text(static_cast<uint16_t>(n));
        Check(text.has_value() == hasText[n - 1]);
        Check(!text || *text == labels[n - 1]);
    }
    return 0;
}
