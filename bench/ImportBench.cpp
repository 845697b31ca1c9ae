// morvex-batch import of an array of the MNIST size: 60 000 grey images of 28 x 28 as an IDX
// file (generated: strokes of bright levels on dark ground, as the digits are), with its
// label file, plain and gzipped. Each figure beside its reference in the same run:
//
//   BM_ImportIdx      import of the IDX file with --threshold and --labels to a set file,
//   BM_Cat            beside cat of the IDX file: the plain read of the same bytes;
//   BM_ImportIdxGz    import of the gzipped file,
//   BM_Zcat           beside zcat of it (gzip's own unpacking to a pipe);
//   BM_ExportNpy      export of the set made to .npy, beside BM_CatSet, cat of that set file.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "bench/BatchSupport.h"

namespace {

constexpr uint32_t kImages = 60000, kSide = 28;

std::string BigEndian(uint32_t v) {
    return {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string Gzip(const std::string& bytes) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(bytes.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Files {
    TBenchFolder folder{"morvex-bench-import"};
    std::string images = folder.File("train-images-idx3-ubyte");
    std::string imagesGz = folder.File("train-images-idx3-ubyte.gz");
    std::string labels = folder.File("train-labels-idx1-ubyte");
    std::string set = folder.File("train.img");
    std::string npy = folder.File("train.npy");
    Files() {
        std::string data(std::size_t(kImages) * kSide * kSide, '\0');
        std::string labelData(kImages, '\0');
        uint64_t state = 88172645463325252u;  // xorshift64, for noise that gzip cannot flatten
        for (uint32_t n = 0; n < kImages; ++n) {
            labelData[n] = char(n % 10);
            for (uint32_t r = 0; r < kSide; ++r)
                for (uint32_t c = 0; c < kSide; ++c) {
                    state ^= state << 13;
                    state ^= state >> 7;
                    state ^= state << 17;
                    const bool stroke = (r * 3 + c * (n % 7 + 1) + n) % 11 < 3;
                    data[(std::size_t(n) * kSide + r) * kSide + c] =
                        char(stroke ? 160 + state % 96 : state % 40);
                }
        }
        const std::string idx = std::string{'\0', '\0', '\x08', '\x03'} + BigEndian(kImages) +
                                BigEndian(kSide) + BigEndian(kSide) + data;
        WriteFile(images, idx);
        WriteFile(imagesGz, Gzip(idx));
        WriteFile(labels, std::string{'\0', '\0', '\x08', '\x01'} + BigEndian(kImages) + labelData);
        RunQuiet(BatchArgs({"import", images, "--threshold", "127", "-o", set}));
    }
};

Files& TheFiles() {
    static Files files;
    return files;
}

void BM_ImportIdx(benchmark::State& state) {
    Files& f = TheFiles();
    TimeRuns(state, BatchArgs({"import", f.images, "--threshold", "127", "--labels", f.labels, "-o",
                               f.set}));
}
BENCHMARK(BM_ImportIdx)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cat(benchmark::State& state) {
    TimeRuns(state, {"cat", TheFiles().images});
}
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportIdxGz(benchmark::State& state) {
    Files& f = TheFiles();
    TimeRuns(state, BatchArgs({"import", f.imagesGz, "--threshold", "127", "--labels", f.labels,
                               "-o", f.set}));
}
BENCHMARK(BM_ImportIdxGz)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Zcat(benchmark::State& state) {
    TimeRuns(state, {"zcat", TheFiles().imagesGz});
}
BENCHMARK(BM_Zcat)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportNpy(benchmark::State& state) {
    Files& f = TheFiles();
    TimeRuns(state, BatchArgs({"export", f.set, f.npy}));
}
BENCHMARK(BM_ExportNpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatSet(benchmark::State& state) {
    TimeRuns(state, {"cat", TheFiles().set});
}
BENCHMARK(BM_CatSet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
