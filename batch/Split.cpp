/*
 * Divides one image set into a test file and a learning file by a seeded random choice. Split
 * checks the paths and the seed, reads the whole set into memory, works out the test count and
 * gets one flag for each image from ChooseTestImages. WritePart then goes through the set once for
 * each output, the flags deciding which images it takes. Images are numbered from 1 in the set,
 * while flags, groups and separator texts are indexed from 0.
 */
#include "batch/Split.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "batch/Console.h"
#include "batch/SameFile.h"
#include "imgsets/ImgFile.h"
#include "imgsets/ImgLabels.h"
#include "imgsets/PackedSet.h"

namespace {

const std::string kSynopsis = "split SET LEARN-OUT TEST-OUT --test N|P% [--seed S] [--by-label]";
const std::string kDescription =
    "Shares the images of SET out between two new set files: TEST-OUT gets N of them (or P\n"
    "per cent, rounded to the nearest image), chosen at random, and LEARN-OUT the others.\n"
    "Each image keeps its cells, its label and its separator text, and both files keep the\n"
    "order of SET. The same seed gives the same files on every machine. With --by-label each\n"
    "label gives its share of the test images to within one image.";

void DeclareOptions(TOptionParser& p) {
    p.AddOption({"test", "The test images: a count N, or a share P% of the images.", "N|P%"});
    p.AddOption({"seed", "The seed of the choice (0 to 2^64 - 1); default 1.", "S"});
    p.AddOption({"by-label", "Choose within each label, so that every label keeps its share."});
    p.AddPositional("SET", "The image set file to split.");
    p.AddPositional("LEARN-OUT", "The set file for the learning images.");
    p.AddPositional("TEST-OUT", "The set file for the test images.");
}

// The test count --test asks for of count images; nothing when the text is neither a count
// from 0 to count nor a share from 0% to 100%.
std::optional<uint32_t> TestCount(std::string_view text, uint32_t count) {
    if (!text.empty() && text.back() == '%') {
        text.remove_suffix(1);
        double share = 0;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), share);
        // The range test is negated so that NaN, which from_chars can read and which fails both
        // comparisons, is refused too. The ptr test refuses trailing characters, as in "5x%".
        if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() ||
            !(share >= 0 && share <= 100))
            return std::nullopt;
        // Halves round up: 25% of 10 images is 3.
        return static_cast<uint32_t>(share * count / 100 + 0.5);
    }
    int n = 0;
    if (!ParseInt(text, &n) || n < 0 || uint32_t(n) > count)
        return std::nullopt;
    return uint32_t(n);
}

// Device and inode decide only when both files exist; for an output not made yet there are only
// the names to compare.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return a == b;
}

// One of the two sets: the images where test is wanted, in the order of set, each with its
// separator text.
void WritePart(const std::string& file, const TPackedSet& set,
               const std::vector<std::string>& separators, const std::vector<bool>& test,
               bool wanted) {
    // The header carries the number of images, so the flags are counted before any record is
    // written.
    const auto count = static_cast<uint16_t>(std::count(test.begin(), test.end(), wanted));
    TextWriter out(file, TextWriter::Mode::Replace);
    WriteImgSetHeader(out, count, set.Rows(), set.Cols());
    TBinImg img;
    for (uint32_t n = 1; n <= set.Count(); ++n)
        if (test[n - 1] == wanted) {
            set.Unpack(static_cast<uint16_t>(n), img);
            WriteImgRecord(out, img, set.Rows(), set.Cols(), separators[n - 1]);
        }
    out.Close();
}

int Split(const TSubcommandLine& line) {
    const TOptionParser& p = line.Parser();
    const std::vector<std::string>& names = p.Positional();
    if (names.size() != 3)
        return line.UsageError("SET, LEARN-OUT and TEST-OUT are needed");
    if (!p.IsSet("test"))
        return line.UsageError("--test N or --test P% is needed");
    uint64_t seed = 1;
    if (p.IsSet("seed")) {
        const std::string text = p.Value("seed");
        // For an unsigned type from_chars takes no sign, and it reports a value past 2^64 - 1 as
        // out of range.
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
        if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
            return line.UsageError(
                "--seed takes a whole number from 0 to 18446744073709551615, "
                "not '" +
                text + "'");
    }
    const std::string &setFile = names[0], &learnFile = names[1], &testFile = names[2];
    if (SameFile(learnFile, testFile))
        return line.UsageError("LEARN-OUT and TEST-OUT are the same file");
    if (!OutputApartFromInputs(learnFile, {setFile}) || !OutputApartFromInputs(testFile, {setFile}))
        return kExitFailure;

    TPackedSet set;
    std::vector<std::string> separators;
    const bool read = FileStepDone(setFile, [&] {
        // set starts out empty and is filled here, so its Count means something only after this
        // line.
        const TSetSeparators lines(setFile, set);
        for (uint32_t n = 1; n <= set.Count(); ++n) {
            std::string text = lines.Text(static_cast<uint16_t>(n)).value_or("");
            // A separator line the reader runs past an LF in: the file has LF line ends,
            // which the reader does not end lines at.
            if (text.find('\n') != std::string::npos)
                throw MorvexError("image " + std::to_string(n) +
                                  "'s separator line runs over a lone LF, which the reader does "
                                  "not end lines at; see morvex-batch check");
            separators.push_back(std::move(text));
        }
    });
    if (!read)
        return kExitFailure;

    // This waits until SET has been read, because a share and the upper limit of a count both
    // depend on its number of images.
    const std::optional<uint32_t> testCount = TestCount(p.Value("test"), set.Count());
    if (!testCount)
        return line.UsageError("--test takes a count from 0 to the " + std::to_string(set.Count()) +
                               " images of SET, or a share from 0% to 100%, not '" +
                               p.Value("test") + "'");

    std::vector<uint32_t> groups;
    if (p.IsSet("by-label")) {
        // emplace leaves a label it already holds alone, so a new label gets the next free number
        // and a repeated one its old number: labels b, a, b give groups 0, 1, 0. Without
        // --by-label groups stays empty, which ChooseTestImages takes as one group.
        std::map<std::string, uint32_t> numbers;
        for (uint32_t n = 1; n <= set.Count(); ++n)
            groups.push_back(
                numbers.emplace(set.Label(static_cast<uint16_t>(n)), uint32_t(numbers.size()))
                    .first->second);
    }
    const std::vector<bool> test = ChooseTestImages(set.Count(), *testCount, seed, groups);
    // The learning file is begun only if the test file's step succeeded.
    const bool written =
        FileStepDone(testFile, [&] { WritePart(testFile, set, separators, test, true); }) &&
        FileStepDone(learnFile, [&] { WritePart(learnFile, set, separators, test, false); });
    return written ? kExitOk : kExitFailure;
}

}  // namespace

// Needs testCount no larger than count, and groups either empty or with an entry for each image.
std::vector<bool> ChooseTestImages(uint32_t count, uint32_t testCount, uint64_t seed,
                                   const std::vector<uint32_t>& groups) {
    // Each group's images, in the set's order; without groups, one group of all.
    std::vector<std::vector<uint32_t>> members;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t g = groups.empty() ? 0 : groups[i];
        if (g >= members.size())
            members.resize(g + 1);
        members[g].push_back(i);
    }
    // Shares: the whole part of each exact share, then one more for the largest remainders.
    std::vector<uint32_t> share(members.size());
    std::vector<uint64_t> remainder(members.size());
    uint32_t given = 0;
    for (std::size_t g = 0; g < members.size(); ++g) {
        // 64 bits keep the product from overflowing. For groups of 5, 3 and 2 images and 3 test
        // images of 10, the products are 15, 9 and 6: whole parts 1, 0, 0 and remainders 5, 9, 6.
        // The two images still to give go to the second and third groups, so the shares end as 1,
        // 1, 1.
        const uint64_t exact = uint64_t(members[g].size()) * testCount;
        share[g] = count ? uint32_t(exact / count) : 0;
        remainder[g] = count ? exact % count : 0;
        given += share[g];
    }
    std::vector<std::size_t> order(members.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return remainder[a] > remainder[b]; });
    // Fewer images are left over than there are groups with a remainder above 0, so one pass is
    // enough. Such a group's whole part is below its size, so the extra image never takes a share
    // past the group's end.
    for (std::size_t k = 0; given < testCount && k < order.size(); ++k) {
        ++share[order[k]];
        ++given;
    }
    // In each group, the first share of a Fisher-Yates shuffle (from the last place down),
    // one generator for the groups in turn.
    TSplitMix64 random(seed);
    std::vector<bool> test(count, false);
    for (std::size_t g = 0; g < members.size(); ++g) {
        std::vector<uint32_t>& m = members[g];
        // The whole group is shuffled even when its share is small, so the numbers drawn do not
        // depend on testCount. Without groups, the same seed therefore puts all the images of a
        // smaller test set into a larger one too.
        for (std::size_t i = m.size(); i > 1; --i)
            std::swap(m[i - 1], m[random.Below(i)]);
        for (uint32_t k = 0; k < share[g]; ++k)
            test[m[k]] = true;
    }
    return test;
}

// Copies the two strings above during static initialisation, which runs in order of definition
// within a file, so this has to stay below them.
const TSubcommand kSplitCommand{"split", kSynopsis, kDescription, DeclareOptions};

int RunSplit(const TSubcommandLine& line) {
    return Split(line);
}
