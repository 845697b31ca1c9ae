// The reference of bench_search's whole runs: a program that does what classify --measure
// hamming does on a set pair written the common way (CR LF after every line, no labels), and
// nothing more, with a tuned packed loop: both files read whole, each row's characters packed
// sixteen at a time, then every test image against every learning image on every processor
// (where the processor has AVX-512's popcount: word w of eight learning images side by side in
// one register, four test images against each load, the counts kept per lane; else four test
// images against each learning image loaded, 64-bit words and popcount), the first fewest
// differing cells kept, and one line printed per test image.
//
// Usage: bench_tunedloop LEARNING-SET TEST-SET [THREADS]

#include <fcntl.h>
#include <immintrin.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Set {
    uint32_t count = 0, rows = 0, cols = 0, words = 0;
    std::vector<uint64_t> bits;
};

bool ReadAll(const char* path, std::string& text) {
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (ssize_t n;
         got < text.size() && (n = ::read(fd, text.data() + got, text.size() - got)) > 0;)
        got += static_cast<std::size_t>(n);
    text.resize(got);
    ::close(fd);
    return true;
}

// Sixteen characters at p: bit k set where character k is not '0'.
uint64_t Figure16(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('0'))) &
                                 0xFFFF);
}

bool Load(const char* path, Set& set) {
    std::string text;
    if (!ReadAll(path, text))
        return false;
    text.append(64, '\0');
    const char* p = text.data();
    char* end = nullptr;
    set.count = static_cast<uint32_t>(std::strtoul(p, &end, 10));
    set.rows = static_cast<uint32_t>(std::strtoul(end, &end, 10));
    set.cols = static_cast<uint32_t>(std::strtoul(end, &end, 10));
    if (set.cols > 48)
        return false;
    p = end + 2;
    set.words = (set.rows * set.cols + 63) / 64;
    set.bits.assign(std::size_t{set.count} * set.words, 0);
    const uint64_t mask = (uint64_t{1} << set.cols) - 1;
    for (uint32_t n = 0; n < set.count; ++n) {
        p += 2;  // the empty separator line
        uint64_t* bits = set.bits.data() + std::size_t{n} * set.words;
        for (uint32_t r = 0, k = 0; r < set.rows; ++r, k += set.cols, p += set.cols + 2) {
            uint64_t row = Figure16(p) | Figure16(p + 16) << 16 | Figure16(p + 32) << 32;
            row &= mask;
            bits[k / 64] |= row << (k % 64);
            if (k % 64 + set.cols > 64)
                bits[k / 64 + 1] |= row >> (64 - k % 64);
        }
    }
    // Room for the last test images' blocks of four.
    set.bits.resize(set.bits.size() + 32 * std::size_t{set.words}, 0);
    return true;
}

// Word w of learning images 8g to 8g + 7 at lanes[(g * words + w) * 8 + lane].
std::vector<uint64_t> Lanes(const Set& learn) {
    const uint32_t groups = (learn.count + 7) / 8;
    std::vector<uint64_t> lanes(std::size_t{groups} * learn.words * 8, 0);
    for (uint32_t n = 0; n < learn.count; ++n)
        for (uint32_t w = 0; w < learn.words; ++w)
            lanes[(std::size_t{n / 8} * learn.words + w) * 8 + n % 8] =
                learn.bits[std::size_t{n} * learn.words + w];
    return lanes;
}

// The fewest differing cells so far of four test images, per lane of eight learning images.
struct Four {
    __m512i best[4], where[4];
};

// Test images x (four, one after another) against learning groups g0 to g1 - 1, eight images
// a group, kept in four.
__attribute__((target("avx512f,avx512vpopcntdq"))) void FourWide(const Set& learn,
                                                                 const std::vector<uint64_t>& lanes,
                                                                 const uint64_t* x, uint32_t g0,
                                                                 uint32_t g1, Four& four) {
    const uint32_t words = learn.words;
    const __m512i step = _mm512_set1_epi64(8);
    __m512i index = _mm512_add_epi64(_mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7),
                                     _mm512_set1_epi64(static_cast<long long>(g0) * 8));
    for (uint32_t g = g0; g < g1; ++g, index = _mm512_add_epi64(index, step)) {
        const uint64_t* lane = lanes.data() + std::size_t{g} * words * 8;
        __m512i c[4] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(),
                        _mm512_setzero_si512()};
        for (uint32_t w = 0; w < words; ++w) {
            const __m512i v = _mm512_loadu_si512(lane + w * 8);
            for (int j = 0; j < 4; ++j)
                c[j] = _mm512_add_epi64(
                    c[j], _mm512_popcnt_epi64(_mm512_xor_si512(
                              v, _mm512_set1_epi64(static_cast<long long>(x[j * words + w])))));
        }
        // Lanes past the last learning image never win.
        const __mmask8 valid = static_cast<__mmask8>(
            learn.count - g * 8 >= 8 ? 0xFF : (1u << (learn.count - g * 8)) - 1);
        for (int j = 0; j < 4; ++j) {
            const __mmask8 fewer = _mm512_mask_cmplt_epi64_mask(valid, c[j], four.best[j]);
            four.best[j] = _mm512_mask_mov_epi64(four.best[j], fewer, c[j]);
            four.where[j] = _mm512_mask_mov_epi64(four.where[j], fewer, index);
        }
    }
}

// A run of up to 32 test images from t against every learning image: the learning images in
// tiles that stay in the L2 cache, each tile against all four-blocks of the run.
__attribute__((target("avx512f,avx512vpopcntdq"))) void RunWide(const Set& learn,
                                                                const std::vector<uint64_t>& lanes,
                                                                const Set& test, uint32_t t,
                                                                uint32_t k, uint32_t* best,
                                                                uint32_t* fewest) {
    constexpr uint32_t kTileGroups = 256;  // 2 048 learning images
    const uint32_t groups = (learn.count + 7) / 8, blocks = (k + 3) / 4;
    Four four[8];
    for (uint32_t b = 0; b < blocks; ++b)
        for (int j = 0; j < 4; ++j) {
            four[b].best[j] = _mm512_set1_epi64(INT64_MAX);
            four[b].where[j] = _mm512_setzero_si512();
        }
    for (uint32_t g0 = 0; g0 < groups; g0 += kTileGroups)
        for (uint32_t b = 0; b < blocks; ++b)
            FourWide(learn, lanes, test.bits.data() + std::size_t{t + 4 * b} * learn.words, g0,
                     std::min(groups, g0 + kTileGroups), four[b]);
    for (uint32_t i = 0; i < k; ++i) {
        alignas(64) int64_t b[8], n[8];
        _mm512_store_si512(b, four[i / 4].best[i % 4]);
        _mm512_store_si512(n, four[i / 4].where[i % 4]);
        int m = 0;
        for (int l = 1; l < 8; ++l)
            if (b[l] < b[m] || (b[l] == b[m] && n[l] < n[m]))
                m = l;
        fewest[t + i] = static_cast<uint32_t>(b[m]);
        best[t + i] = static_cast<uint32_t>(n[m]);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3)
        return 2;
    Set learn, test;
    if (!Load(argv[1], learn) || !Load(argv[2], test) || learn.words != test.words)
        return 1;
    const unsigned threads = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3]))
                                      : std::max(1u, std::thread::hardware_concurrency());
    const uint32_t words = learn.words;
    std::vector<uint32_t> best(test.count), fewest(test.count);
    std::atomic<uint32_t> next{0};
    const bool wide = __builtin_cpu_supports("avx512vpopcntdq");
    const std::vector<uint64_t> lanes = wide ? Lanes(learn) : std::vector<uint64_t>();
    constexpr uint32_t kFour = 4, kRun = 32;
    auto work = [&] {
        for (uint32_t t0; (t0 = next.fetch_add(kRun)) < test.count;) {
            if (wide) {
                RunWide(learn, lanes, test, t0, std::min(kRun, test.count - t0), best.data(),
                        fewest.data());
                continue;
            }
            for (uint32_t t = t0; t < std::min(test.count, t0 + kRun); t += kFour) {
                const uint32_t k = std::min(kFour, test.count - t);
                const uint64_t* x = test.bits.data() + std::size_t{t} * words;
                uint32_t low[kFour] = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
                uint32_t at[kFour] = {};
                const uint64_t* w = learn.bits.data();
                for (uint32_t n = 0; n < learn.count; ++n, w += words) {
                    uint32_t c[kFour] = {};
                    for (uint32_t i = 0; i < words; ++i) {
                        const uint64_t v = w[i];
                        for (uint32_t j = 0; j < kFour; ++j)
                            c[j] += static_cast<uint32_t>(std::popcount(v ^ x[j * words + i]));
                    }
                    for (uint32_t j = 0; j < kFour; ++j)
                        if (c[j] < low[j]) {
                            low[j] = c[j];
                            at[j] = n;
                        }
                }
                for (uint32_t j = 0; j < k; ++j) {
                    best[t + j] = at[j];
                    fewest[t + j] = low[j];
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    std::string out;
    char line[64];
    for (uint32_t t = 0; t < test.count; ++t) {
        const int n = std::snprintf(line, sizeof line, "test %u: learning %u, Dh = %u\n", t + 1,
                                    best[t] + 1, fewest[t]);
        out.append(line, static_cast<std::size_t>(n));
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
