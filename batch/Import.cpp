#include "batch/Import.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/Errors.h"
#include "base/FileLock.h"
#include "base/TextFile.h"
#include "base/VisibleText.h"
#include "batch/ArrayFiles.h"
#include "batch/Console.h"
#include "batch/Label.h"
#include "batch/LockNote.h"
#include "batch/SameFile.h"
#include "imgsets/ImgFile.h"
#include "imgsets/ImgLabels.h"
#include "imgsets/ImgSets.h"
#include "imgsets/PackedSet.h"

namespace {

// A set file's count has 16 bits.
constexpr std::size_t kMaxPackedImages = 65535;

constexpr qsizetype kMaxPictureFileBytes = qsizetype{256} << 20;

struct TPictureTooLarge : MorvexError {
    TPictureTooLarge() : MorvexError("Picture file too large: at most 256 MiB") {}
};

// The whole file: a device is no picture (and /dev/zero would never end), a named pipe without
// a writer reads as empty instead of blocking the open, every failure has the program's file
// error text, and a picture of cells needs no more than kMaxPictureFileBytes.
QByteArray ReadWholeFile(const std::string& path) {
    const std::optional<std::string> bytes =
        ReadFileBytes(path, false, uint64_t(kMaxPictureFileBytes));
    if (!bytes)
        throw TPictureTooLarge();
    return QByteArray(bytes->data(), qsizetype(bytes->size()));
}

// libpng prints its own complaints ("libpng error: Read Error") straight to standard error,
// past Qt; the program says what failed itself, in one line naming the file.
class TQuietStderr {
public:
    TQuietStderr() : saved_(::dup(2)) {
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 2);
            ::close(null);
        }
    }
    ~TQuietStderr() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
        }
    }
    TQuietStderr(const TQuietStderr&) = delete;
    TQuietStderr& operator=(const TQuietStderr&) = delete;

private:
    int saved_;
};

// Reads one picture; on failure prints the error line naming the file as shown and returns a
// null image.
QImage ReadPicture(const std::string& path, const std::string& shown) {
    QByteArray bytes;
    if (!FileStepDone(shown, [&] { bytes = ReadWholeFile(path); }))
        return {};
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);  // the format is told by the content, not by the name
    QImage picture;
    {
        TQuietStderr quiet;
        picture = reader.read();
    }
    if (picture.isNull())
        ErrLine(shown, reader.errorString().toLatin1().toStdString());
    return picture;
}

void Cells(const QImage& picture, int rows, int cols, bool invert, bool haveThreshold,
           double threshold, TBinImg& img) {
    std::vector<uint8_t> grey = GreyLevels(picture);
    if (invert)
        for (uint8_t& g : grey)
            g = static_cast<uint8_t>(255 - g);
    const double t = haveThreshold ? threshold : OtsuThreshold(grey);
    const std::vector<double> mean =
        AreaAverage(grey, picture.width(), picture.height(), rows, cols);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            img(r, c) = mean[std::size_t((r - 1) * cols + (c - 1))] > t ? 1 : 0;
}

// The set as one file: the header line, then each image as the drawing window's Append adds it,
// its label on its separator line.
void WriteSet(TextWriter& out, const TPackedSet& images, const std::vector<std::string>& labels) {
    WriteImgSetHeader(out, images.Count(), images.Rows(), images.Cols());
    TBinImg img;
    for (uint32_t n = 1; n <= images.Count(); ++n) {
        images.Unpack(static_cast<uint16_t>(n), img);
        WriteImgRecord(out, img, images.Rows(), images.Cols(), labels[n - 1]);
    }
}

int WriteSetToStdout(const TPackedSet& images, const std::vector<std::string>& labels) {
    try {
        WriteSet(StandardOutput(), images, labels);
        StandardOutput().Flush();
    } catch (const InOutError& e) {
        StandardOutputFailed(e);
    }
    return kExitOk;
}

// The set replaces the file only once it is whole: a full disk leaves the old file, or none.
int WriteSetToFile(const std::string& path, const TPackedSet& images,
                   const std::vector<std::string>& labels) {
    const bool written = FileStepDone(path, [&] {
        // An image Append adds to the old set while the new one is written would go with it.
        const TFileLock lock(path, TFileLock::kWriterWait, LockWaitNote(path));
        TextWriter out(path, TextWriter::Mode::Replace);
        WriteSet(out, images, labels);
        out.Close();
    });
    return written ? kExitOk : kExitFailure;
}

// Whether more of img's border cells are figure than ground: a picture of dark strokes on
// light paper, imported without --invert, makes the paper the figure.
bool FigureAlongBorder(const TBinImg& img, int rows, int cols) {
    int figure = 0, cells = 0;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            if (r == 1 || r == rows || c == 1 || c == cols) {
                ++cells;
                figure += img(r, c);
            }
    return 2 * figure > cells;
}

// What a finished import says on standard error: on a terminal, unless --quiet, one line of
// what was made, so that a run that prints nothing else is seen to have done its work.
void Summary(const TOptionParser& p, const TPackedSet& images,
             const std::vector<std::string>& labels) {
    if (p.IsSet("quiet") || !::isatty(2))
        return;
    std::vector<std::string> distinct;
    for (const std::string& label : labels)
        if (!label.empty())
            distinct.push_back(label);
    std::sort(distinct.begin(), distinct.end());
    const auto kinds =
        std::size_t(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
    const auto count = images.Count();
    ErrLine(std::to_string(count) + (count == 1 ? " image of " : " images of ") +
            std::to_string(images.Rows()) + " x " + std::to_string(images.Cols()) + ", " +
            (kinds == 0 ? std::string("no labels")
                        : std::to_string(kinds) + (kinds == 1 ? " label" : " labels")) +
            (p.IsSet("output") ? " in " + VisibleText(p.Value("output")) : std::string()));
}

// Writes the set and says what was made; figureBorders counts the pictures of a picture import
// that are more figure than ground along their border.
int WriteAndSum(const TOptionParser& p, const TPackedSet& images,
                const std::vector<std::string>& labels, std::size_t figureBorders = 0);

// A picture to read, and the label its image gets. shown is the path as error lines name it:
// as typed where it was typed, and what a walk through a folder found in it as VisibleText
// shows it, since anyone may name a file.
struct TPictureFile {
    std::string path, label, shown;
};

// The path of name in a folder shown as shownFolder, as error lines name it.
std::string ShownEntry(const std::string& shownFolder, const std::filesystem::path& name) {
    const bool slash = !shownFolder.empty() && shownFolder.back() == '/';
    return shownFolder + (slash ? "" : "/") + VisibleText(name.native());
}

// ".png", ".bmp", ...: the formats this Qt reads, each as a name's ending.
std::vector<std::string> PictureSuffixes() {
    std::vector<std::string> suffixes;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        std::string& suffix = suffixes.emplace_back(1, '.');
        suffix += format.toLower().toStdString();
    }
    return suffixes;
}

// Picture formats this program does not read, so that a folder's such files are named rather
// than passed over as silently as a README.
const std::vector<std::string>& UnreadSuffixes() {
    static const std::vector<std::string> unread = [] {
        const std::vector<std::string> read = PictureSuffixes();
        std::vector<std::string> kinds;
        for (const char* kind : {".tif", ".tiff", ".webp", ".heic", ".heif", ".avif", ".jp2",
                                 ".jxl", ".svg", ".ico", ".tga", ".psd", ".exr", ".dng"})
            if (std::find(read.begin(), read.end(), kind) == read.end())
                kinds.push_back(kind);
        return kinds;
    }();
    return unread;
}

bool HasPictureSuffix(const std::string& name, const std::vector<std::string>& suffixes) {
    for (const std::string& suffix : suffixes) {
        if (name.size() <= suffix.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; same && i < suffix.size(); ++i)
            same =
                std::tolower(static_cast<unsigned char>(name[name.size() - suffix.size() + i])) ==
                suffix[i];
        if (same)
            return true;
    }
    return false;
}

// Adds the pictures in folder and its subfolders to found, each labelled label. Files whose
// names have no picture suffix (a README, a set file) are passed over; links to files are
// followed, links to folders not, so that a link back up cannot make the walk endless. Prints
// the error line and returns false when a folder cannot be listed.
bool WalkFolder(const std::filesystem::path& folder, const std::string& shownFolder,
                const std::string& label, std::vector<TPictureFile>& found,
                std::vector<std::string>& unread) {
    static const std::vector<std::string> suffixes = PictureSuffixes();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
            if (!WalkFolder(it->path(), ShownEntry(shownFolder, it->path().filename()), label,
                            found, unread))
                return false;
        } else if (it->is_regular_file(typeError) &&
                   HasPictureSuffix(it->path().filename().native(), suffixes)) {
            found.push_back(
                {it->path().native(), label, ShownEntry(shownFolder, it->path().filename())});
        } else if (it->is_regular_file(typeError) &&
                   HasPictureSuffix(it->path().filename().native(), UnreadSuffixes())) {
            unread.push_back(ShownEntry(shownFolder, it->path().filename()));
        }
    }
    if (ec) {
        ErrLine(shownFolder, InOutError::FromErrno(ec.value(), folder.native()).what());
        return false;
    }
    return true;
}

// The pictures under folder, in the byte order of their paths, each labelled with the name of
// the subfolder of folder that holds it (none directly in folder) when subfolderLabels. Prints
// the error line and returns false when a folder cannot be listed, a subfolder's name is no
// label, or there is no picture at all.
bool PicturesInFolder(const std::string& folder, bool subfolderLabels,
                      std::vector<TPictureFile>& files) {
    namespace fs = std::filesystem;
    static const std::vector<std::string> suffixes = PictureSuffixes();
    std::vector<TPictureFile> found;
    std::vector<std::string> unread;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
            std::string label;
            if (subfolderLabels)
                label = TrimLabel(it->path().filename().native());
            const std::string shown = ShownEntry(folder, it->path().filename());
            if (const char* fault = LabelFault(label)) {
                ErrLine(shown, fault);
                return false;
            }
            if (!WalkFolder(it->path(), shown, label, found, unread))
                return false;
        } else if (it->is_regular_file(typeError) &&
                   HasPictureSuffix(it->path().filename().native(), suffixes)) {
            found.push_back({it->path().native(), {}, ShownEntry(folder, it->path().filename())});
        } else if (it->is_regular_file(typeError) &&
                   HasPictureSuffix(it->path().filename().native(), UnreadSuffixes())) {
            unread.push_back(ShownEntry(folder, it->path().filename()));
        }
    }
    if (ec) {
        ErrLine(folder, InOutError::FromErrno(ec.value(), folder).what());
        return false;
    }
    if (!unread.empty()) {
        std::sort(unread.begin(), unread.end());
        std::string names;
        for (std::size_t k = 0; k < unread.size() && k < 3; ++k)
            names += (k ? ", " : "") + unread[k];
        if (unread.size() > 3)
            names += " and " + std::to_string(unread.size() - 3) + " more";
        ErrLine("note: " + folder + ": " + std::to_string(unread.size()) +
                (unread.size() == 1 ? " picture of a kind" : " pictures of kinds") +
                " this program does not read " + (unread.size() == 1 ? "is" : "are") +
                " passed over (" + names + "); convert them to PNG to import them");
    }
    if (found.empty()) {
        ErrLine(folder, "the folder holds no picture");
        return false;
    }
    std::sort(found.begin(), found.end(),
              [](const TPictureFile& a, const TPictureFile& b) { return a.path < b.path; });
    files.insert(files.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
    return true;
}

}  // namespace

std::vector<uint8_t> GreyLevels(const QImage& picture) {
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    std::vector<uint8_t> grey;
    grey.reserve(std::size_t(argb.width()) * std::size_t(argb.height()));
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const int a = qAlpha(line[x]);
            grey.push_back(
                static_cast<uint8_t>((qGray(line[x]) * a + 255 * (255 - a) + 127) / 255));
        }
    }
    return grey;
}

std::vector<double> AreaAverage(const std::vector<uint8_t>& grey, int width, int height, int rows,
                                int cols) {
    // In units of 1/cols of a pixel across (1/rows down), pixel x covers [x * cols, (x + 1) *
    // cols) and cell column c covers [c * width, (c + 1) * width): every overlap is a whole
    // number and the sums are exact.
    auto overlap = [](long long a0, long long a1, long long b0, long long b1) {
        return std::max(0LL, std::min(a1, b1) - std::max(a0, b0));
    };
    std::vector<long long> rowSums(std::size_t(height) * std::size_t(cols), 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = &grey[std::size_t(y) * std::size_t(width)];
        long long* sums = &rowSums[std::size_t(y) * std::size_t(cols)];
        for (int x = 0; x < width; ++x) {
            // The cells pixel x overlaps: from the one holding its left edge to its right edge.
            const long long x0 = (long long)x * cols, x1 = x0 + cols;
            for (long long c = x0 / width; c < cols && c * width < x1; ++c)
                sums[c] += overlap(x0, x1, c * width, (c + 1) * width) * line[x];
        }
    }
    std::vector<long long> cellSums(std::size_t(rows) * std::size_t(cols), 0);
    for (int y = 0; y < height; ++y) {
        const long long y0 = (long long)y * rows, y1 = y0 + rows;
        for (long long r = y0 / height; r < rows && r * height < y1; ++r) {
            const long long w = overlap(y0, y1, r * height, (r + 1) * height);
            for (int c = 0; c < cols; ++c)
                cellSums[std::size_t(r) * std::size_t(cols) + std::size_t(c)] +=
                    w * rowSums[std::size_t(y) * std::size_t(cols) + std::size_t(c)];
        }
    }
    // Each cell's weights add up to width x height.
    std::vector<double> mean(cellSums.size());
    const double area = double(width) * double(height);
    for (std::size_t i = 0; i < mean.size(); ++i)
        mean[i] = double(cellSums[i]) / area;
    return mean;
}

int OtsuThreshold(const std::vector<uint8_t>& grey) {
    long long histogram[256] = {};
    for (uint8_t g : grey)
        ++histogram[g];
    const double total = double(grey.size());
    double sumAll = 0;
    for (int level = 0; level < 256; ++level)
        sumAll += double(level) * double(histogram[level]);

    // Between-class variance, up to the constant factor 1 / total^2, of the split after t.
    double best = 0, count0 = 0, sum0 = 0;
    int first = -1, last = -1;
    for (int t = 0; t < 255; ++t) {
        count0 += double(histogram[t]);
        sum0 += double(t) * double(histogram[t]);
        const double count1 = total - count0;
        if (count0 == 0 || count1 == 0)
            continue;
        const double diff = sum0 * count1 - (sumAll - sum0) * count0;
        const double between = diff / count0 * diff / count1;
        if (between > best) {
            best = between;
            first = last = t;
        } else if (between == best && first >= 0) {
            last = t;
        }
    }
    if (first < 0) {
        // One grey level only (or no pixel): that level, so nothing is brighter.
        for (int level = 0; level < 256; ++level)
            if (histogram[level] != 0)
                return level;
        return 0;
    }
    // Levels between two used levels split the same way; the middle keeps a cell half covered
    // by a stroke on the side it is nearer to.
    return (first + last) / 2;
}

namespace {

// Prints the error line and returns false where a label cannot be stored in a separator line.
bool LabelsStorable(const std::string& file, std::vector<std::string>& labels) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
        labels[i] = std::string(TrimLabel(labels[i]));
        if (const char* fault = LabelFault(labels[i])) {
            ErrLine(file, "label " + std::to_string(i + 1) + ": " + fault);
            return false;
        }
    }
    return true;
}

// The first keep labels of a --labels file: an IDX or .npy array of them, else text of one a
// line. Prints the error line naming the file and returns false when it cannot be read, holds a
// label that cannot be stored, or does not hold exactly count labels.
bool ReadLabelsFile(const std::string& file, uint64_t count, std::size_t keep,
                    std::vector<std::string>& labels) {
    uint64_t total = 0;
    const bool read = FileStepDone(file, [&] {
        const std::string bytes = ReadArrayFileBytes(file);
        if (!LabelsOfArray(bytes, labels, total, keep)) {
            // Text, gzipped or not, read by the rules of label --from.
            TLabelFile text = LabelFileOf(bytes);
            labels = std::move(text.Labels);
            total = text.Lines;
            labels.resize(std::min<std::size_t>(labels.size(), keep));
        }
    });
    if (!read)
        return false;
    if (total != count) {
        ErrLine(file, std::to_string(total) + (total == 1 ? " label" : " labels") + ", but " +
                          std::to_string(count) + (count == 1 ? " image" : " images"));
        return false;
    }
    return LabelsStorable(file, labels);
}

// import ARRAY-FILE: the images of a NumPy, IDX or CSV file.
int ImportArray(const TSubcommandLine& line, const std::string& path) {
    int code = kExitOk;
    const TOptionParser& p = line.Parser();
    if (p.IsSet("invert"))
        return line.UsageError(
            "--invert goes with pictures: for an array file, --threshold T "
            "makes the values above T figure");
    if (p.IsSet("labels") && (p.IsSet("label") || p.IsSet("label-column")))
        return line.UsageError(
            "--labels takes the labels from a file of their own: not with "
            "--label or --label-column");
    TArrayImport how;
    int first = 0;
    if (!line.IntOption("rows", 1, kMaxRows, 0, &how.rows, &code) ||
        !line.IntOption("cols", 1, kMaxCols, 0, &how.cols, &code) ||
        !line.IntOption("first", 1, int(kMaxPackedImages), 0, &first, &code) ||
        !line.IntOption("label-column", 1, std::numeric_limits<int>::max(), 0, &how.labelColumn,
                        &code))
        return code;
    how.first = uint32_t(first);
    const bool csv = HasCsvName(path);
    if (how.labelColumn && !csv)
        return line.UsageError("--label-column goes with a CSV file (a name ending in .csv)");
    if (p.IsSet("threshold")) {
        bool ok = false;
        const std::string text = p.Value("threshold");
        const double t = QString::fromLatin1(text.data(), qsizetype(text.size())).toDouble(&ok);
        if (!ok || !std::isfinite(t))
            return line.UsageError("--threshold takes a number, not '" + text + "'");
        how.threshold = t;
    }

    if (p.IsSet("output")) {
        std::vector<std::string> inputs{path};
        if (p.IsSet("labels"))
            inputs.push_back(p.Value("labels"));
        if (!OutputApartFromInputs(p.Value("output"), inputs))
            return kExitFailure;
    }
    TArrayImages read;
    if (!FileStepDone(path, [&] { read = ImagesOfArray(ReadArrayFileBytes(path), csv, how); }))
        return kExitFailure;
    std::vector<std::string> labels;
    if (p.IsSet("labels")) {
        if (!ReadLabelsFile(p.Value("labels"), read.total, read.images.Count(), labels))
            return kExitFailure;
    } else if (p.IsSet("label")) {
        const std::string runLabel(TrimLabel(p.Value("label")));
        if (const char* fault = LabelFault(runLabel))
            return line.UsageError(std::string("--label: ") + fault);
        labels.assign(read.images.Count(), runLabel);
    } else if (!read.labels.empty()) {
        labels = std::move(read.labels);
        if (!LabelsStorable(path, labels))
            return kExitFailure;
    } else {
        labels.assign(read.images.Count(), {});
    }

    return WriteAndSum(p, read.images, labels);
}

int Import(const TSubcommandLine& line) {
    int code = kExitOk;
    const TOptionParser& p = line.Parser();
    const std::vector<std::string>& given = p.Positional();
    for (const std::string& path : given)
        if (IsArrayFile(path)) {
            if (given.size() != 1)
                return line.UsageError("an array file (" + path + ") is imported alone");
            return ImportArray(line, path);
        }
    if (p.IsSet("first") || p.IsSet("label-column"))
        return line.UsageError(std::string(p.IsSet("first") ? "--first" : "--label-column") +
                               " goes with an array file");
    if (p.IsSet("labels") && p.IsSet("label"))
        return line.UsageError("--labels and --label: one or the other");
    if (!p.IsSet("rows") || !p.IsSet("cols"))
        return line.UsageError("--rows and --cols are needed");
    int rows = 0, cols = 0;
    if (!line.IntOption("rows", 1, kMaxRows, 0, &rows, &code) ||
        !line.IntOption("cols", 1, kMaxCols, 0, &cols, &code))
        return code;
    double threshold = 0;
    const bool haveThreshold = p.IsSet("threshold");
    if (haveThreshold) {
        bool ok = false;
        const std::string text = p.Value("threshold");
        threshold = QString::fromLatin1(text.data(), qsizetype(text.size())).toDouble(&ok);
        if (!ok || !(threshold >= 0 && threshold <= 255))
            return line.UsageError("--threshold takes a grey level from 0 to 255, not '" + text +
                                   "'");
    }
    std::string runLabel;
    const bool haveLabel = p.IsSet("label");
    if (haveLabel) {
        runLabel = std::string(TrimLabel(p.Value("label")));
        if (const char* fault = LabelFault(runLabel))
            return line.UsageError(std::string("--label: ") + fault);
    }
    const std::vector<std::string>& arguments = p.Positional();
    if (arguments.empty())
        return line.UsageError("no IMAGE given");

    std::vector<TPictureFile> files;
    for (const std::string& path : arguments) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (!PicturesInFolder(path, !haveLabel && !p.IsSet("labels"), files))
                return kExitFailure;
        } else {
            files.push_back({path, {}, path});
        }
    }
    if (haveLabel)
        for (TPictureFile& file : files)
            file.label = runLabel;
    if (p.IsSet("labels")) {
        std::vector<std::string> labels;
        if (!ReadLabelsFile(p.Value("labels"), files.size(), files.size(), labels))
            return kExitFailure;
        for (std::size_t i = 0; i < files.size(); ++i)
            files[i].label = std::move(labels[i]);
    }
    // Refused before any picture is read: a set file's count has 16 bits.
    if (files.size() > kMaxPackedImages) {
        ErrLine("Image set too large: at most " + std::to_string(kMaxPackedImages) +
                " images, not " + std::to_string(files.size()));
        return kExitFailure;
    }

    if (p.IsSet("output")) {
        std::vector<std::string> pictures;
        pictures.reserve(files.size());
        for (const TPictureFile& file : files)
            pictures.push_back(file.path);
        if (!OutputApartFromInputs(p.Value("output"), pictures))
            return kExitFailure;
    }

    // Packed, a bit a cell: 65 535 images of 50 x 50 cells take 20 MB, not the 164 MB of grids.
    TPackedSet images;
    images.Reset(static_cast<uint16_t>(files.size()), static_cast<uint8_t>(rows),
                 static_cast<uint8_t>(cols));
    std::vector<std::string> labels;
    labels.reserve(files.size());
    TBinImg grid{};
    std::size_t figureBorders = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const QImage picture = ReadPicture(files[i].path, files[i].shown);
        if (picture.isNull())
            return kExitFailure;
        Cells(picture, rows, cols, p.IsSet("invert"), haveThreshold, threshold, grid);
        figureBorders += FigureAlongBorder(grid, rows, cols);
        images.Pack(static_cast<uint16_t>(i + 1), grid);
        labels.push_back(std::move(files[i].label));
    }
    return WriteAndSum(p, images, labels, figureBorders);
}

int WriteAndSum(const TOptionParser& p, const TPackedSet& images,
                const std::vector<std::string>& labels, std::size_t figureBorders) {
    const int code = p.IsSet("output") ? WriteSetToFile(p.Value("output"), images, labels)
                                       : WriteSetToStdout(images, labels);
    if (code != kExitOk)
        return code;
    const std::size_t count = images.Count();
    if (!p.IsSet("invert") && 2 * figureBorders > count)
        ErrLine("warning: " + std::to_string(figureBorders) + " of " + std::to_string(count) +
                (count == 1 ? " picture is" : " pictures are") +
                " more figure than ground along the border, as dark figures on light paper "
                "come out: --invert makes the dark strokes the figure");
    Summary(p, images, labels);
    return code;
}

}  // namespace

int RunImport(const TSubcommandLine& line) {
    return Import(line);
}
