#include "imgsets/ImgReader.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/Errors.h"
#include "base/TextFile.h"
#include "base/Threads.h"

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

// What a separator line's text is trimmed of: the label's rule.
bool Blank(char ch) {
    return LabelBlank(ch);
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

// The header's line: its numbers handed to sink, which takes them (or refuses them) before any
// image; the count and the sizes as the store keeps them.
TImgSetHeader ReadHeader(TextReader& in, TImgSink& sink) {
    TImgSetHeader header;
    header.Count = in.ReadInteger();
    header.Rows = in.ReadInteger();
    header.Cols = in.ReadInteger();
    sink.Header(header);
    in.SkipLine();
    if (!header.Valid())
        throw InOutError(InOutError::kInvalidNumber);
    sink.Start(header);
    // Every store's images are grids of 50 x 50 cells; the reader never writes past them.
    if (header.Rows8() > kMaxRows || header.Cols8() > kMaxCols)
        throw CellCapacityError();
    return header;
}

// Images from to to (from 1) in order, the reader at the first one's separator line.
void ReadImages(TextReader& in, TImgSink& sink, uint32_t from, uint32_t to, uint8_t rows8,
                uint8_t cols8) {
    for (uint32_t i = from; i <= to; ++i) {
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
}

// CRs among n bytes, sixteen at a time.
uint64_t CountCRs(const char* p, std::size_t n) {
    uint64_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(kCR);
    while (n - i >= 16) {
        // At most 255 steps before the byte counts are added up, so that none overflows.
        __m128i sums = _mm_setzero_si128();
        const std::size_t steps = std::min<std::size_t>(255, (n - i) / 16);
        for (std::size_t k = 0; k < steps; ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(v, cr));
        }
        const __m128i total = _mm_sad_epu8(sums, _mm_setzero_si128());
        count += static_cast<uint64_t>(_mm_cvtsi128_si64(total)) +
                 static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
    }
#endif
    for (; i < n; ++i)
        count += p[i] == kCR;
    return count;
}

// A part of the file, as the thread that went through it first found it: its CRs, and where its
// first byte 26 is.
struct TChunk {
    uint64_t From = 0, To = 0;
    uint64_t Lines = 0;
    uint64_t EndMark = UINT64_MAX;
    bool Cut = false;
};

// Goes through bytes from to to of file: their CRs counted, their first byte 26 found.
void Survey(const TextReader& file, TChunk& c) {
    TextReader in(file, c.From, c.To);
    for (;;) {
        const std::string_view got = in.Buffered();
        if (got.empty()) {
            if (in.Peek() == kEndMark)
                break;
            continue;
        }
        c.Lines += CountCRs(got.data(), got.size());
        in.Consume(got.size());
    }
    // The reader cuts its text at a byte 26 it reads; one ended before the part did either
    // found one or found the file shorter than it was.
    c.Cut = in.Cut();
    if (!c.Cut && in.Position() < c.To)
        c.EndMark = in.Position();
}

// The place just past CR number line (from 1) of the file, and past the LF after it: the start
// of the line that follows. UINT64_MAX when the text has fewer.
uint64_t LineStart(const TextReader& file, const std::vector<TChunk>& chunks, uint64_t length,
                   uint64_t line) {
    uint64_t before = 0;  // CRs before the chunk
    for (const TChunk& c : chunks) {
        if (c.From >= length)
            break;
        if (before + c.Lines < line) {
            before += c.Lines;
            continue;
        }
        TextReader in(file, c.From, std::min(length, c.To + 1));
        for (uint64_t n = before;;) {
            const std::string_view got = in.Buffered();
            if (got.empty()) {
                if (in.Peek() == kEndMark)
                    return UINT64_MAX;
                continue;
            }
            const void* cr = std::memchr(got.data(), kCR, got.size());
            if (cr == nullptr) {
                in.Consume(got.size());
                continue;
            }
            in.Consume(std::size_t(static_cast<const char*>(cr) - got.data()) + 1);
            if (++n == line) {
                if (in.Position() < length && in.Peek() == kLF)
                    in.Consume(1);
                return in.Position();
            }
        }
    }
    return UINT64_MAX;
}

// The bytes of the separator line at from with its CR and LF, where it is one line ended by
// CR LF within its first few kilobytes; 0 otherwise.
uint64_t SeparatorLineBytes(const TextReader& file, uint64_t from, uint64_t size) {
    constexpr uint64_t kLook = 4096;
    if (from >= size)
        return 0;
    TextReader in(file, from, std::min(size, from + kLook));
    std::string got;
    for (std::string_view b; !(b = in.Buffered()).empty() || in.Peek() != kEndMark;) {
        got.append(b);
        in.Consume(b.size());
    }
    const std::size_t cr = got.find(kCR);
    if (cr == std::string::npos || cr + 1 >= got.size() || got[cr + 1] != kLF)
        return 0;
    return cr + 2;
}

constexpr uint64_t kPartBytes = uint64_t{1} << 20;
constexpr uint32_t kRunsPerThread = 3;

}  // namespace

void ReadImgSet(const std::string& fileName, TImgSink& sink, const TFileProgress& progress) {
    TextReader in(fileName, progress);
    const TImgSetHeader header = ReadHeader(in, sink);
    ReadImages(in, sink, 1, header.Count16(), header.Rows8(), header.Cols8());
    in.Close();
    sink.Finish(header);
}

void ReadImgSet(TextReader& in, TImgSink& sink) {
    const TImgSetHeader header = ReadHeader(in, sink);
    ReadImages(in, sink, 1, header.Count16(), header.Rows8(), header.Cols8());
    sink.Finish(header);
}

void ReadImgSet(const std::string& fileName, TSplitSink& sink, unsigned threads,
                uint64_t fromBytes) {
    TextReader file(fileName);
    const std::optional<uint64_t> size = file.RegularSize();
    if (threads < 2 || !size || *size < fromBytes || *size > SIZE_MAX / 2) {
        const TImgSetHeader header = ReadHeader(file, sink);
        ReadImages(file, sink, 1, header.Count16(), header.Rows8(), header.Cols8());
        file.Close();
        sink.Finish(header);
        return;
    }
    // The header first, on the calling thread, which is running already: every run waits for
    // it and for the store's room that it takes.
    std::optional<TImgSetHeader> header;
    uint64_t start = 0;
    std::exception_ptr headerError;
    try {
        TextReader head(file, 0, *size);
        header = ReadHeader(head, sink);
        start = head.Position();
    } catch (...) {
        headerError = std::current_exception();
    }
    // The text ends at the first byte 26, or where the file ended when it was first asked:
    // what a file grows by after that is not read. A file cut while it is read is read again
    // the plain way.
    auto plain = [&] {
        const TImgSetHeader h = ReadHeader(file, sink);
        ReadImages(file, sink, 1, h.Count16(), h.Rows8(), h.Cols8());
        file.Close();
        sink.Finish(h);
    };
    // Each part of the file gone through by one thread, where the runs need the file's lines:
    // its CRs counted, its first byte 26 found. Parts of at most a megabyte, so that finding a
    // line from a part's count reads little, and a few a thread.
    const uint64_t partBytes = std::clamp<uint64_t>(*size / (4 * threads), 16, kPartBytes);
    const uint64_t parts = (*size + partBytes - 1) / partBytes;
    std::vector<TChunk> chunks(parts);
    uint64_t length = *size;
    bool cut = false;
    auto survey = [&] {
        for (uint64_t k = 0; k < parts; ++k) {
            chunks[k].From = k * partBytes;
            chunks[k].To = std::min(*size, chunks[k].From + partBytes);
        }
        std::atomic<uint64_t> next{0};
        RunOnThreads(threads, [&] {
            for (uint64_t k; (k = next++) < parts;)
                Survey(file, chunks[k]);
        });
        for (const TChunk& c : chunks) {
            length = std::min(length, c.EndMark);
            cut = cut || c.Cut;
        }
    };
    if (headerError) {
        survey();
        if (cut)
            return plain();
        std::rethrow_exception(headerError);
    }
    const uint32_t count = header->Count16();
    const uint8_t rows8 = header->Rows8(), cols8 = header->Cols8();

    // Images from to count in runs side by side, a few runs a thread taken as threads come free
    // (a thread the machine's other work holds up leaves its later runs to the others), each
    // read from where guess puts its first image (UINT64_MAX: nowhere), the first from at. The
    // runs are kept in order from at for as long as each begins exactly where the one before it
    // ended; then from is the first image not kept and at where it begins (count + 1 when every
    // run was kept). A guess is only that: a run kept is the plain reading's.
    enum class TRunsEnd { Kept, Broke, Cut };
    struct TRun {
        uint32_t From = 0, To = 0;  // images
        uint64_t Start = UINT64_MAX, End = UINT64_MAX;
        bool Cut = false;
        std::unique_ptr<TImgSink> Part;
        std::exception_ptr Error;
    };
    auto readRuns = [&](uint32_t& from, uint64_t& at, const auto& guess) {
        const uint32_t images = count - from + 1;
        const uint32_t runCount =
            std::max(1u, std::min<uint32_t>(kRunsPerThread * threads, images));
        std::vector<TRun> runs(runCount);
        for (uint32_t k = 0; k < runCount; ++k) {
            runs[k].From = from + static_cast<uint32_t>(uint64_t{images} * k / runCount);
            runs[k].To = from - 1 + static_cast<uint32_t>(uint64_t{images} * (k + 1) / runCount);
            runs[k].Part = sink.Part();
        }
        std::atomic<uint32_t> next{0};
        RunOnThreads(std::min(threads, runCount), [&] {
            for (uint32_t k; (k = next++) < runCount;) {
                TRun& run = runs[k];
                try {
                    run.Start = k == 0 ? at : guess(run.From);
                    if (run.Start == UINT64_MAX || run.From > run.To)
                        continue;
                    TextReader in(file, run.Start, length);
                    ReadImages(in, *run.Part, run.From, run.To, rows8, cols8);
                    run.End = in.Position();
                    run.Cut = in.Cut();
                } catch (...) {
                    run.Error = std::current_exception();
                }
            }
        });
        for (const TRun& run : runs)
            if (run.Cut)
                return TRunsEnd::Cut;
        for (TRun& run : runs) {
            if (run.From > run.To)
                continue;
            if (run.Start != at) {
                from = run.From;
                return TRunsEnd::Broke;
            }
            // A run read from the right place fails as the plain reading fails there.
            if (run.Error)
                std::rethrow_exception(run.Error);
            sink.Keep(*run.Part, static_cast<uint16_t>(run.From), static_cast<uint16_t>(run.To));
            at = run.End;
        }
        from = count + 1;
        return TRunsEnd::Kept;
    };
    uint32_t from = 1;
    uint64_t at = start;
    // First every image guessed as long as the first one in the common shape (its separator
    // line, then one line a row, each ended by CR LF): where the labels are alike long, as
    // in most files, no line needs counting.
    if (const uint64_t sepBytes = SeparatorLineBytes(file, start, *size); sepBytes > 0) {
        const uint64_t imageBytes = sepBytes + uint64_t{rows8} * (cols8 + 2u);
        const TRunsEnd end = readRuns(from, at, [&](uint32_t i) {
            const uint64_t p = start + uint64_t{i - 1} * imageBytes;
            return p < *size ? p : UINT64_MAX;
        });
        if (end == TRunsEnd::Cut)
            return plain();
        if (end == TRunsEnd::Kept) {
            file.Close();
            sink.Finish(*header);
            return;
        }
    }
    // Then from the first image not kept, image i's separator line guessed where every line
    // before it is as most files have them: after CR number first + (i - 1) * (rows + 1) and
    // its LF, from the parts' counts of CRs.
    survey();
    if (cut)
        return plain();
    uint64_t first = 0;  // CRs before image 1's separator line
    {
        TextReader in(file, 0, start);
        for (std::string_view got; !(got = in.Buffered()).empty() || in.Peek() != kEndMark;) {
            first += CountCRs(got.data(), got.size());
            in.Consume(got.size());
        }
    }
    const TRunsEnd end = readRuns(from, at, [&](uint32_t i) {
        return LineStart(file, chunks, length, first + uint64_t{i - 1} * (rows8 + 1u));
    });
    if (end == TRunsEnd::Cut)
        return plain();
    // From the first run that begins elsewhere than its predecessor ended, the rest of the
    // images are read one after the other from there.
    if (end == TRunsEnd::Broke) {
        std::unique_ptr<TImgSink> rest = sink.Part();
        TextReader in(file, at, length);
        ReadImages(in, *rest, from, count, rows8, cols8);
        if (in.Cut())
            return plain();
        sink.Keep(*rest, static_cast<uint16_t>(from), static_cast<uint16_t>(count));
    }
    file.Close();
    sink.Finish(*header);
}
