// Reading a full-capacity image set file (100 images of 50 x 50) against one plain read of the
// same bytes into memory: the ratio shows what the reader costs beyond the I/O itself. The
// commit of the staging bank, a copy of the whole bank that every load ends with, is timed
// beside them: it is part of the load that no reader can avoid. The shell program's packed
// store reads the same file through the same reader.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imgsets/ImgFile.h"
#include "imgsets/PackedSet.h"

namespace {

std::size_t fileSize = 0;

const std::string& FullFile() {
    static const std::string path = [] {
        std::string bytes = "100 50 50\r\n";
        for (int i = 0; i < 100; ++i) {
            bytes += "\r\n";
            for (int r = 0; r < 50; ++r) {
                for (int c = 0; c < 50; ++c)
                    bytes += (i * 7 + r * 3 + c) % 5 < 2 ? '1' : '0';
                bytes += "\r\n";
            }
        }
        fileSize = bytes.size();
        std::string templ = "/tmp/morvex-bench-XXXXXX";
        const int fd = ::mkstemp(templ.data());
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            std::abort();
        ::close(fd);
        std::atexit([] { std::remove(FullFile().c_str()); });
        return templ;
    }();
    return path;
}

void BM_LoadImgFile(benchmark::State& state) {
    auto sets = std::make_unique<TImgSets>();
    const std::string& path = FullFile();
    for (auto _ : state) {
        LoadImgFile(*sets, path, LS);
        benchmark::DoNotOptimize(sets->LSBank);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * fileSize));
}
BENCHMARK(BM_LoadImgFile);

// The same file into the shell program's packed store, through the same reader.
void BM_LoadPackedSet(benchmark::State& state) {
    const std::string& path = FullFile();
    TPackedSet set;
    for (auto _ : state) {
        LoadPackedSet(set, path);
        benchmark::DoNotOptimize(set.Bits(1));
    }
    state.SetBytesProcessed(int64_t(state.iterations() * fileSize));
}
BENCHMARK(BM_LoadPackedSet);

void BM_PlainRead(benchmark::State& state) {
    const std::string& path = FullFile();
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ssize_t total = 0;
        for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;)
            total += n;
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * fileSize));
}
BENCHMARK(BM_PlainRead);

void BM_CommitWorkBank(benchmark::State& state) {
    auto sets = std::make_unique<TImgSets>();
    for (auto _ : state) {
        sets->CommitWorkBank(LS, 100);
        benchmark::DoNotOptimize(sets->LSBank);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * sizeof(TImgBank)));
}
BENCHMARK(BM_CommitWorkBank);

}  // namespace
