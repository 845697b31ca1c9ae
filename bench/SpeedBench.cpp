// Everything a user waits for at capacity, each beside its reference, in one run (Release for
// the README's table). The window figures run the event loop until the paint is done on the
// offscreen platform, so list and picture paints are inside them:
//   Calculate       a click on Calculate for each measure, list and best picture painted,
//                   repeated on unchanged sets and the first after a set is opened
//   SetPicture      one redraw of a 50 x 50 set picture until it is painted, beside a
//                   reference (the same pixels written one by one straight into a bitmap) and
//                   the floor of writing them (a line made per row of cells and copied)
//   ScrollStep      one step of the image scroll bar, painted
//   DrawingRedraw   the drawing window's redraw with all 2,500 cells set until it is
//                   painted, beside the same reference and floor
//   Kernel          the 100 values of a Calculate through the classify functions the window
//                   uses, the same with every line's text made (KernelTexts), beside the
//                   measures taken element by element
//   Load            reading a full-capacity set file, beside one plain read of its bytes
//   PeakMemory      the peak resident size with both sets at capacity and every picture shown

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "bench/CapacitySets.h"
#include "bench/GuiBenchMain.h"
#include "bench/Variants.h"
#include "classify/Calculation.h"
#include "classify/Measures.h"
#include "classify/Vectors.h"
#include "forms/AppForms.h"
#include "forms/CntGravU.h"
#include "forms/DrawImgU.h"
#include "forms/UnitClass.h"
#include "gui/Application.h"
#include "gui/ListBox.h"
#include "imgsets/ImgFile.h"
#include "tests/classify/ReferenceMeasures.h"

namespace {

constexpr int kCells = kMaxRows * kMaxCols;

const char* const kNames[] = {"Minkowski M=1", "Minkowski M=2", "Minkowski M=3", "moments M=2",
                              "Hamming",       "Tanimoto",      "moments M=1",   "moments M=3"};

// A Calculate on unchanged sets (the test image alternating between two, so each lists other
// lines), and the first one after a set is opened, which
// flattens and packs the learning images again and, with moments, takes all their features.
void BM_Calculate(benchmark::State& state) {
    state.SetLabel(kNames[state.range(0)]);
    TimeCalculate(state, false);
}
void BM_CalculateFirst(benchmark::State& state) {
    state.SetLabel(kNames[state.range(0)]);
    TimeCalculate(state, true);
}
BENCHMARK(BM_Calculate)->DenseRange(kMinkowski1, kMoments3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalculateFirst)->DenseRange(kMinkowski1, kMoments3)->Unit(benchmark::kMicrosecond);
// The first one after a set is opened when the event loop has run in between, as it has when
// the user clicks: what the open leaves for the idle loop is done by then.
void BM_CalculateAfterOpen(benchmark::State& state) {
    state.SetLabel(kNames[state.range(0)]);
    TimeCalculateAfterOpen(state);
}
BENCHMARK(BM_CalculateAfterOpen)->DenseRange(kMinkowski1, kMoments3)->Unit(benchmark::kMicrosecond);

// One redraw of the set picture and the event loop until it is painted in the window.
void BM_SetPicture(benchmark::State& state) {
    FormFigs->RadioButtonLS->SetChecked(true);
    FormFigs->CheckBoxGrid->SetChecked(state.range(0) != 0);
    // Image 1 shown before the count starts: a picture drawn again unchanged paints nothing,
    // so every timed redraw shows another image.
    DrawSetImg(1, LS);
    PaintDone();
    PaintCounter paints(FormFigs->ImageImgL->Widget());
    uint16_t n = 2;
    for (auto _ : state) {
        DrawSetImg(n, LS);
        n = n % kMaxImages + 1;
        PaintDone();
    }
    if (paints.Count() < long(state.iterations()))
        state.SkipWithError("a redraw went without its paint");
    FormFigs->CheckBoxGrid->SetChecked(false);
    PaintDone();
}
BENCHMARK(BM_SetPicture)->ArgName("grid")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A reference: each cell's pixels written one by one straight into a bitmap of the picture's
// size, without a canvas and without painting.
void BM_SetPicturePerPixel(benchmark::State& state) {
    const bool grid = state.range(0) != 0;
    QImage bitmap(160, 300, QImage::Format_RGB32);
    bitmap.fill(0xFF000000);
    const TImgSets& sets = FormFigs->ImgSets;
    const int cw = 160 / kMaxCols, ch = 300 / kMaxRows;
    uint8_t* bits = bitmap.bits();
    const qsizetype stride = bitmap.bytesPerLine();
    uint16_t n = 1;
    for (auto _ : state) {
        const TBinImg& img = sets.LSBank[n];
        n = n % kMaxImages + 1;
        for (int r = 0; r < kMaxRows; ++r) {
            for (int ly = 0; ly < ch; ++ly) {
                auto* line = reinterpret_cast<QRgb*>(bits + (r * ch + ly) * stride);
                const bool edgeRow = grid && (ly == 0 || ly == ch - 1);
                for (int c = 0; c < kMaxCols; ++c) {
                    const bool figure = img.Cells[r * kImgStride + c] != 0;
                    const QRgb cell = figure ? 0xFFFFFFFF : 0xFF000000;
                    const QRgb ring = grid ? (figure ? 0xFF000000 : 0xFFFFFFFF) : cell;
                    QRgb* p = line + c * cw;
                    for (int lx = 0; lx < cw; ++lx)
                        p[lx] = edgeRow || lx == 0 || lx == cw - 1 ? ring : cell;
                }
            }
        }
        benchmark::DoNotOptimize(bitmap.constBits());
    }
}
BENCHMARK(BM_SetPicturePerPixel)->ArgName("grid")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The floor of writing the bitmap: each row of cells made once as a line of pixels (two with
// the grid, its edge line and its inner line) and copied into the row's pixel lines.
void BM_SetPictureBandCopy(benchmark::State& state) {
    const bool grid = state.range(0) != 0;
    QImage bitmap(160, 300, QImage::Format_RGB32);
    bitmap.fill(0xFF000000);
    const TImgSets& sets = FormFigs->ImgSets;
    const int cw = 160 / kMaxCols, ch = 300 / kMaxRows;
    uint8_t* bits = bitmap.bits();
    const qsizetype stride = bitmap.bytesPerLine();
    QRgb inner[160], edge[160];
    uint16_t n = 1;
    for (auto _ : state) {
        const TBinImg& img = sets.LSBank[n];
        n = n % kMaxImages + 1;
        for (int r = 0; r < kMaxRows; ++r) {
            for (int c = 0; c < kMaxCols; ++c) {
                const bool figure = img.Cells[r * kImgStride + c] != 0;
                const QRgb cell = figure ? 0xFFFFFFFF : 0xFF000000;
                const QRgb ring = grid ? (figure ? 0xFF000000 : 0xFFFFFFFF) : cell;
                for (int lx = 0; lx < cw; ++lx) {
                    inner[c * cw + lx] = lx == 0 || lx == cw - 1 ? ring : cell;
                    edge[c * cw + lx] = ring;
                }
            }
            for (int ly = 0; ly < ch; ++ly) {
                const QRgb* from = grid && (ly == 0 || ly == ch - 1) ? edge : inner;
                std::memcpy(bits + (r * ch + ly) * stride, from, sizeof inner);
            }
        }
        benchmark::DoNotOptimize(bitmap.constBits());
    }
}
BENCHMARK(BM_SetPictureBandCopy)->ArgName("grid")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ScrollStep(benchmark::State& state) {
    FormFigs->RadioButtonLS->SetChecked(true);
    FormFigs->CheckBoxGrid->SetChecked(state.range(0) != 0);
    PaintDone();
    PaintCounter picturePaints(FormFigs->ImageImgL->Widget());
    TScrollBar* bar = FormFigs->ScrollBarImgNum;
    int32_t to = bar->Position() % kMaxImages + 1;  // every step moves
    for (auto _ : state) {
        bar->SetPosition(to);
        to = to % kMaxImages + 1;
        PaintDone();
    }
    if (picturePaints.Count() < long(state.iterations()))
        state.SkipWithError("a step went without its paint");
    FormFigs->CheckBoxGrid->SetChecked(false);
    PaintDone();
}
BENCHMARK(BM_ScrollStep)->ArgName("grid")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The drawing window's redraw with all 2,500 cells set, until it is painted in the window.
void BM_DrawingRedraw(benchmark::State& state) {
    FormDrawImg->rows = kMaxRows;
    FormDrawImg->cols = kMaxCols;
    std::memset(FormDrawImg->image.Cells, 1, sizeof FormDrawImg->image.Cells);
    RedrawDrawing();
    PaintDone();
    PaintCounter paints(FormDrawImg->ImageDraw->Widget());
    // Every cell cleared and set again in turn, outside the timing: a drawing redrawn unchanged
    // paints nothing, and the redraw timed is one that changes every pixel.
    uint8_t value = 1;
    for (auto _ : state) {
        state.PauseTiming();
        value ^= 1;
        std::memset(FormDrawImg->image.Cells, value, sizeof FormDrawImg->image.Cells);
        state.ResumeTiming();
        RedrawDrawing();
        PaintDone();
    }
    if (paints.Count() < long(state.iterations()))
        state.SkipWithError("a redraw went without its paint");
}
BENCHMARK(BM_DrawingRedraw)->Unit(benchmark::kMicrosecond);

// A reference: the same pixels written one by one straight into a bitmap, unpainted.
void BM_DrawingRedrawPerPixel(benchmark::State& state) {
    TImage* picture = FormDrawImg->ImageDraw;
    const int width = picture->Width(), height = picture->Height();
    QImage bitmap(width, height, QImage::Format_RGB32);
    bitmap.fill(0xFF000000);
    const int cw = width / kMaxCols, ch = height / kMaxRows;
    uint8_t* bits = bitmap.bits();
    const qsizetype stride = bitmap.bytesPerLine();
    for (auto _ : state) {
        for (int r = 0; r < kMaxRows; ++r) {
            for (int ly = 0; ly < ch; ++ly) {
                auto* line = reinterpret_cast<QRgb*>(bits + (r * ch + ly) * stride);
                for (int c = 0; c < kMaxCols; ++c) {
                    const QRgb v =
                        FormDrawImg->image.Cells[r * kImgStride + c] != 0 ? 0xFFFFFFFF : 0xFF000000;
                    for (int lx = 0; lx < cw; ++lx)
                        line[c * cw + lx] = v;
                }
            }
        }
        benchmark::DoNotOptimize(bitmap.constBits());
    }
}
BENCHMARK(BM_DrawingRedrawPerPixel)->Unit(benchmark::kMicrosecond);

// The floor of writing the bitmap: each row of cells made once as a line and copied into its
// pixel lines.
void BM_DrawingRedrawBandCopy(benchmark::State& state) {
    TImage* picture = FormDrawImg->ImageDraw;
    const int width = picture->Width(), height = picture->Height();
    QImage bitmap(width, height, QImage::Format_RGB32);
    bitmap.fill(0xFF000000);
    const int cw = width / kMaxCols, ch = height / kMaxRows;
    uint8_t* bits = bitmap.bits();
    const qsizetype stride = bitmap.bytesPerLine();
    std::vector<QRgb> line(static_cast<size_t>(cw * kMaxCols));
    for (auto _ : state) {
        for (int r = 0; r < kMaxRows; ++r) {
            for (int c = 0; c < kMaxCols; ++c) {
                const QRgb v =
                    FormDrawImg->image.Cells[r * kImgStride + c] != 0 ? 0xFFFFFFFF : 0xFF000000;
                for (int lx = 0; lx < cw; ++lx)
                    line[size_t(c * cw + lx)] = v;
            }
            for (int ly = 0; ly < ch; ++ly)
                std::memcpy(bits + (r * ch + ly) * stride, line.data(), line.size() * sizeof(QRgb));
        }
        benchmark::DoNotOptimize(bitmap.constBits());
    }
}
BENCHMARK(BM_DrawingRedrawBandCopy)->Unit(benchmark::kMicrosecond);

// The kernels on the main window's images: as the classification window runs them (the
// prepared learning set, packed bits, no line texts), and element by element as defined.
struct Prepared {
    TTestVector test;
    TLearningSet learn;
    double values[kMaxImages];
    Prepared() {
        const TImgSets& sets = FormFigs->ImgSets;
        test.Set(sets.TSBank[1], sets.Rows, sets.Cols);
        learn.SetImages(sets.LSBank, sets.LSCount, sets.Rows, sets.Cols);
    }
};
Prepared& Prep() {
    static auto* p = new Prepared;
    return *p;
}

struct Vectors {
    TImgVec vecs[kMaxImages + 1];  // slot 0 the test image
    TRealVec x, w;
    double dists[kMaxImages];
    uint16_t hams[kMaxImages];
    Vectors() {
        const TImgSets& sets = FormFigs->ImgSets;
        for (int k = 1; k <= kCells; ++k) {
            vecs[0][k] = sets.TSBank[1].Cells[k - 1];
            for (int n = 1; n <= kMaxImages; ++n)
                vecs[n][k] = sets.LSBank[n].Cells[k - 1];
        }
    }
};
Vectors& Vecs() {
    static auto* v = new Vectors;
    return *v;
}

enum Kernel { kKMinkowski1, kKMinkowski2, kKMinkowski3, kKHamming, kKTanimoto };
const char* const kKernelNames[] = {"Minkowski M=1", "Minkowski M=2", "Minkowski M=3", "Hamming",
                                    "Tanimoto"};

// How the 100 values are taken: as the window takes them without their texts, the same with
// every line's text made, or element by element.
enum class KernelWay { Values, ValuesAndTexts, ByElement };

void RunKernel(benchmark::State& state, KernelWay way) {
    const auto k = static_cast<Kernel>(state.range(0));
    state.SetLabel(kKernelNames[k]);
    const auto m = static_cast<uint8_t>(k + 1);
    if (way != KernelWay::ByElement) {
        Prepared& p = Prep();
        TMeasureChoice choice;
        choice.Measure = k == kKHamming    ? TMeasure::Hamming
                         : k == kKTanimoto ? TMeasure::Tanimoto
                                           : TMeasure::Minkowski;
        choice.M = k <= kKMinkowski3 ? m : 1;
        size_t chars = 0;
        const TLineSink sink = [&p, &chars](const TResultLine& line) {
            p.values[line.N - 1] = line.Value;
            chars += line.Text.size();
        };
        const TLineTexts texts =
            way == KernelWay::ValuesAndTexts ? TLineTexts::Made : TLineTexts::Skipped;
        for (auto _ : state)
            benchmark::DoNotOptimize(CalculateLines(p.test, p.learn, choice, sink, texts));
        benchmark::DoNotOptimize(chars);
        return;
    }
    Vectors& v = Vecs();
    for (auto _ : state) {
        for (int n = 1; n <= kMaxImages; ++n) {
            const uint8_t* a = v.vecs[0].Elems;
            const uint8_t* b = v.vecs[n].Elems;
            if (k == kKHamming) {
                v.hams[n - 1] = HammingDistByElement(a, b, kCells);
            } else if (k == kKTanimoto) {
                v.dists[n - 1] = TanimotoSimByElement(a, b, kCells);
            } else {
                for (int i = 1; i <= kCells; ++i) {
                    v.x[i] = v.vecs[0][i];
                    v.w[i] = v.vecs[n][i];
                }
                v.dists[n - 1] = MinkowskiDist(v.x.Elems, v.w.Elems, kCells, m);
            }
        }
        benchmark::DoNotOptimize(v.dists);
        benchmark::DoNotOptimize(v.hams);
    }
}
[[maybe_unused]] const int kKernelVariants =
    RegisterVariants(RunKernel,
                     {{"BM_Kernel", KernelWay::Values},
                      {"BM_KernelTexts", KernelWay::ValuesAndTexts},
                      {"BM_KernelByElement", KernelWay::ByElement}},
                     [](benchmark::internal::Benchmark* b) {
                         b->DenseRange(kKMinkowski1, kKTanimoto)->Unit(benchmark::kMicrosecond);
                     });

// A full-capacity file in the temporary folder, removed at exit.
const std::string& FullFile() {
    static const std::string path = [] {
        std::string bytes = "100 50 50\r\n";
        for (int i = 0; i < kMaxImages; ++i) {
            bytes += "\r\n";
            for (int r = 0; r < kMaxRows; ++r) {
                for (int c = 0; c < kMaxCols; ++c)
                    bytes += (i * 7 + r * 3 + c) % 5 < 2 ? '1' : '0';
                bytes += "\r\n";
            }
        }
        std::string name = "/tmp/morvex-speed-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            std::abort();
        ::close(fd);
        std::atexit([] { std::remove(FullFile().c_str()); });
        return name;
    }();
    return path;
}

void BM_Load(benchmark::State& state) {
    static auto* sets = new TImgSets;
    for (auto _ : state) {
        LoadImgFile(*sets, FullFile(), LS);
        benchmark::DoNotOptimize(sets->LSBank);
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMicrosecond);

void BM_LoadPlainRead(benchmark::State& state) {
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(FullFile().c_str(), O_RDONLY);
        ssize_t total = 0;
        for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;)
            total += n;
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_LoadPlainRead)->Unit(benchmark::kMicrosecond);

// Reported as a counter: the process's peak resident size so far, every window above having
// run with both sets at capacity.
void BM_PeakMemory(benchmark::State& state) {
    for (auto _ : state) {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        benchmark::DoNotOptimize(usage.ru_maxrss);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_PeakMemory)->Iterations(1);

}  // namespace

void PrepareBenchmarks() {
    LoadCapacitySets();
    FormDrawImg->rows = kMaxRows;
    FormDrawImg->cols = kMaxCols;
    FormDrawImg->Show();
    PaintDone();
}
