#include "imgsets/ImgReader.h"

#include <cstring>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/Errors.h"
#include "base/TextFile.h"

namespace {

// Sixteen cells from sixteen characters at once with SSE2, which every x86-64 has.
#if defined(__SSE2__)
[[gnu::always_inline]] inline void SixteenCells(const char* line, uint8_t* row) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
    const __m128i cells =
        _mm_andnot_si128(_mm_cmpeq_epi8(chars, _mm_set1_epi8('0')), _mm_set1_epi8(1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), cells);
}
#endif

// One cell per character, n of them (at most a row of 50): 0 for a '0', 1 for any other.
// Written out in vectors, as the compiler leaves the plain byte loop unvectorised at -O2.
// Vectors is n / 16, fixed for a whole file, so that the row loop has no test of n in it.
template <int Vectors>
[[gnu::always_inline]] inline void CellsFromChars(const char* line, uint8_t* row, int n) {
#if defined(__SSE2__)
    static_assert(kMaxCols <= 64, "four vectors cover a row");
    if constexpr (Vectors > 0) {
        // Written out, as -O2 keeps a loop over them.
        SixteenCells(line, row);
        if constexpr (Vectors >= 2)
            SixteenCells(line + 16, row + 16);
        if constexpr (Vectors >= 3)
            SixteenCells(line + 32, row + 32);
        // The last sixteen overlap cells already done, which get the same values again.
        SixteenCells(line + n - 16, row + n - 16);
        return;
    }
#endif
    // Eight at a time in a 64-bit word: a '0' becomes a zero byte, every other character not,
    // and bit 7 of each byte is then set exactly when that byte is not zero.
    constexpr uint64_t kZeros = 0x3030303030303030u;
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    constexpr uint64_t kOnes = 0x0101010101010101u;
    int c = 0;
    for (; c + 8 <= n; c += 8) {
        uint64_t w;
        std::memcpy(&w, line + c, 8);
        w ^= kZeros;
        const uint64_t cells = ((((w & kLow7) + kLow7) | w) >> 7) & kOnes;
        std::memcpy(row + c, &cells, 8);
    }
    for (; c < n; ++c)
        row[c] = line[c] == '0' ? 0 : 1;
}

// Converts the rows from r on that stand whole in the buffer, each exactly cols characters and
// CR LF, as most files have them: what reading them one by one would give, without the
// reader's position going through memory at every cell. Returns the first row not converted;
// p ends past the last one converted.
template <int Vectors>
int BufferedRows(const char*& p, const char* end, TBinImg& img, int r, int rows, int cols) {
    const std::ptrdiff_t step = cols + 2;
    for (; r <= rows && end - p >= step && p[cols] == kCR && p[cols + 1] == kLF; ++r, p += step)
        CellsFromChars<Vectors>(p, &img(r, 1), cols);
    return r;
}

// The vector count as a template argument: one copy of the row loop per count.
int BufferedRowsOfWidth(const char*& p, const char* end, TBinImg& img, int r, int rows, int cols) {
    switch (cols / 16) {
        case 0:
            return BufferedRows<0>(p, end, img, r, rows, cols);
        case 1:
            return BufferedRows<1>(p, end, img, r, rows, cols);
        case 2:
            return BufferedRows<2>(p, end, img, r, rows, cols);
        default:
            return BufferedRows<3>(p, end, img, r, rows, cols);
    }
}

bool Blank(char ch) {
    return static_cast<unsigned char>(ch) <= 32;
}

// Hands the separator line of image n to sink and consumes the line with its end. Most
// separator lines are empty or stand whole in the buffer. One that the buffer cuts is taken a
// buffer at a time, keeping only the first kMaxLabel bytes from its first byte above code 32
// and the place of its last one: a line of a gigabyte costs no more memory than a short one.
void SeparatorLine(TextReader& in, TImgSink& sink, uint16_t n) {
    const std::string_view buffered = in.Buffered();
    if (const void* cr = std::memchr(buffered.data(), kCR, buffered.size())) {
        std::string_view text =
            buffered.substr(0, std::size_t(static_cast<const char*>(cr) - buffered.data()));
        in.Consume(text.size());
        while (!text.empty() && Blank(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && Blank(text.back()))
            text.remove_suffix(1);
        sink.Separator(n, text.size() <= kMaxLabel ? text : std::string_view(), text.size());
    } else {
        char kept[kMaxLabel];
        bool started = false;
        uint64_t at = 0, length = 0;  // from the first byte above code 32 on
        for (;;) {
            std::string_view chunk = in.Buffered();
            if (chunk.empty()) {
                if (in.Peek() == kEndMark)
                    break;
                continue;
            }
            const void* cr = std::memchr(chunk.data(), kCR, chunk.size());
            if (cr != nullptr)
                chunk = chunk.substr(0, std::size_t(static_cast<const char*>(cr) - chunk.data()));
            for (const char ch : chunk) {
                if (!started && Blank(ch))
                    continue;
                started = true;
                if (at < kMaxLabel)
                    kept[at] = ch;
                ++at;
                if (!Blank(ch))
                    length = at;
            }
            in.Consume(chunk.size());
            if (cr != nullptr)
                break;
        }
        sink.Separator(n, length <= kMaxLabel ? std::string_view(kept, length) : std::string_view(),
                       length);
    }
    in.SkipLine();
}

}  // namespace

void ReadImgSet(const std::string& fileName, TImgSink& sink, const TFileProgress& progress) {
    TextReader in(fileName, progress);

    TImgSetHeader header;
    header.Count = in.ReadInteger();
    header.Rows = in.ReadInteger();
    header.Cols = in.ReadInteger();
    sink.Header(header);
    in.SkipLine();
    if (!header.Valid())
        throw InOutError(InOutError::kInvalidNumber);
    sink.Start(header);
    const uint16_t count = header.Count16();
    const uint8_t rows8 = header.Rows8(), cols8 = header.Cols8();
    // Every store's images are grids of 50 x 50 cells; the reader never writes past them.
    if (rows8 > kMaxRows || cols8 > kMaxCols)
        throw CellCapacityError();

    for (int i = 1; i <= count; ++i) {
        SeparatorLine(in, sink, static_cast<uint16_t>(i));
        TBinImg& img = sink.Cells(static_cast<uint16_t>(i));
        const std::string_view buffered = in.Buffered();
        const char* p = buffered.data();
        int r = BufferedRowsOfWidth(p, p + buffered.size(), img, 1, rows8, cols8);
        in.Consume(static_cast<std::size_t>(p - buffered.data()));
        // The rest one by one: rows the buffer cuts, short rows, rows ended otherwise.
        for (; r <= rows8; ++r) {
            // Every character but '0' is a figure cell: a '1', and also a blank, a CR or LF
            // of a short row, or the end mark of a file that ends early.
            char copy[kMaxCols];
            const char* line = in.TakeBuffered(cols8);
            if (line == nullptr) {
                in.Read(copy, cols8);
                line = copy;
            }
            CellsFromChars<0>(line, &img(r, 1), cols8);
            in.SkipLine();
        }
        sink.Read(static_cast<uint16_t>(i));
    }
    in.Close();
    sink.Finish(header);
}
