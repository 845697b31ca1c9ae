#include "batch/Export.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "base/VisibleText.h"
#include "batch/ArrayFiles.h"
#include "batch/Console.h"
#include "batch/FileErrors.h"
#include "batch/LineEnds.h"
#include "batch/SameFile.h"
#include "imgsets/ImgFile.h"
#include "imgsets/PackedSet.h"

namespace {

constexpr int kMaxScale = 100;

// The names in folder, sorted byte by byte; *err is the errno of a folder that cannot be
// listed (write and search permission without read), or 0.
std::vector<std::string> FolderEntries(const std::string& folder, int* err) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
        names.push_back(it->path().filename().native());
    *err = ec.value();
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray Png(const QImage& picture) {
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    QImageWriter writer(&device, "png");
    writer.write(picture);
    return bytes;
}

}  // namespace

// scale must be at least 1, as it is also the divisor below; Export lets only 1 to 100 through.
QImage CellPicture(const TBinImg& img, int rows, int cols, int scale) {
    QImage picture(cols * scale, rows * scale, QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* line = picture.scanLine(y);
        // Pixels count from 0 and cells from 1: at scale 10 the pixels 20 to 29 all give x / 10 +
        // 1 = 3, the third cell.
        for (int x = 0; x < picture.width(); ++x)
            line[x] = img(y / scale + 1, x / scale + 1) ? 255 : 0;
    }
    return picture;
}

namespace {

bool EndsInNpy(const std::string& name) {
    if (name.size() <= 4)
        return false;
    std::string suffix = name.substr(name.size() - 4);
    for (char& ch : suffix)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return suffix == ".npy";
}

// Writes text to file, replacing it once whole; prints the error line and returns false when
// that fails.
bool ReplaceFile(const std::string& file, std::string_view text) {
    return FileStepDone(file, [&] {
        TextWriter out(file, TextWriter::Mode::Replace);
        out.Write(text);
        out.Close();
    });
}

// export SET X.npy: the cells as one array, the labels one a line beside it when asked for.
int ExportNpy(const TSubcommandLine& line, const std::string& setFile, const std::string& npy) {
    const TOptionParser& p = line.Parser();
    if (p.IsSet("scale") || p.IsSet("force"))
        return line.UsageError(std::string(p.IsSet("scale") ? "--scale" : "--force") +
                               " goes with pictures, not with a .npy file");
    if (!OutputApartFromInputs(npy, {setFile}) ||
        (p.IsSet("labels") && !OutputApartFromInputs(p.Value("labels"), {setFile, npy})))
        return kExitFailure;
    TPackedSet set;
    std::string labels;
    const bool read = FileStepDone(setFile, [&] {
        TLineEndWarning warning(setFile);
        LoadPackedSet(set, setFile);
        warning.Warn();
        if (p.IsSet("labels")) {
            set.CheckLabels();
            for (uint32_t n = 1; n <= set.Count(); ++n)
                labels += set.Label(static_cast<uint16_t>(n)) + "\n";
        }
    });
    if (!read || !ReplaceFile(npy, NpyOfSet(set)))
        return kExitFailure;
    return !p.IsSet("labels") || ReplaceFile(p.Value("labels"), labels) ? kExitOk : kExitFailure;
}

int Export(const TSubcommandLine& line) {
    int code = kExitOk;
    const std::vector<std::string>& names = line.Parser().Positional();
    if (names.size() != 2)
        return line.UsageError("SET and DIR are needed");
    if (EndsInNpy(names[1]))
        return ExportNpy(line, names[0], names[1]);
    if (line.Parser().IsSet("labels"))
        return line.UsageError("--labels goes with a .npy file");
    int scale = 0;
    if (!line.IntOption("scale", 1, kMaxScale, 10, &scale, &code))
        return code;

    const std::string &setFile = names[0], &dir = names[1];
    TPackedSet set;
    if (!FileStepDone(setFile, "reading it", [&] {
            TLineEndWarning warning(setFile);
            LoadPackedSet(set, setFile);
            warning.Warn();
        }))
        return kExitFailure;
    if (set.Count() > 0 && (set.Rows() == 0 || set.Cols() == 0)) {
        ErrLine(setFile, "images of " + std::to_string(set.Rows()) + " x " +
                             std::to_string(set.Cols()) + " cells make no picture");
        return kExitFailure;
    }
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        ErrLine(dir, ShellErrorText(InOutError::FromErrno(errno, dir), dir));
        return kExitFailure;
    }
    // Pictures of an older export left beside the new ones would come back with them in the
    // next `import DIR/*.png`; so a folder with files in it is written only when asked for.
    int listErr = 0;
    const std::vector<std::string> before = FolderEntries(dir, &listErr);
    const bool force = line.Parser().IsSet("force");
    // A folder that may not be listed may hold anything, older pictures among them. (A DIR
    // that is no folder fails at its first picture.)
    if ((listErr == EACCES || listErr == EPERM) && !force) {
        ErrLine(dir, "the folder cannot be listed (" +
                         std::string(InOutError::FromErrno(listErr, dir).what()) +
                         "), so it may hold files; give --force to write into it");
        return kExitFailure;
    }
    if (!before.empty() && !force) {
        ErrLine(dir, "the folder already holds files (" + VisibleText(before.front()) +
                         " among them); give --force to write beside them");
        return kExitFailure;
    }
    const std::size_t width = std::to_string(set.Count()).size();
    const auto pictureName = [&](uint32_t n) {
        const std::string digits = std::to_string(n);
        return std::string(width - digits.size(), '0') + digits + ".png";
    };
    // Every name is looked at before the first picture is written: a set kept in DIR as one
    // of them would give way to a picture of one of its own images.
    for (uint32_t n = 1; n <= set.Count(); ++n)
        if (!OutputApartFromInputs(dir + "/" + pictureName(n), {setFile}))
            return kExitFailure;
    // The labels go beside the pictures, so that import --labels gives the set back with them.
    const bool labelled = set.HasLabels() || set.LongLabel();
    const std::string labelFile = dir + "/" + kPictureLabelsName;
    if (labelled && !OutputApartFromInputs(labelFile, {setFile}))
        return kExitFailure;
    std::set<std::string> written;
    TBinImg img;
    for (uint32_t n = 1; n <= set.Count(); ++n) {
        set.Unpack(static_cast<uint16_t>(n), img);
        const QByteArray png = Png(CellPicture(img, set.Rows(), set.Cols(), scale));
        const std::string name = pictureName(n);
        const std::string file = dir + "/" + name;
        // Each picture replaces an older one of its name only once it is whole; a link of
        // that name in the folder is replaced itself, so nothing outside the folder is written.
        const bool done = FileStepDone(file, [&] {
            TextWriter out(file, TextWriter::Mode::ReplaceEntry);
            out.Write({png.constData(), std::size_t(png.size())});
            out.Close();
        });
        if (!done)
            return kExitFailure;
        written.insert(name);
    }
    if (labelled && set.LongLabel()) {
        ErrLine("warning: " + setFile + ": image " + std::to_string(set.LongLabel()) +
                "'s separator text is too long for a label; " + labelFile + " is not written");
    } else if (labelled) {
        std::string labels;
        for (uint32_t n = 1; n <= set.Count(); ++n)
            labels += set.Label(static_cast<uint16_t>(n)) + "\n";
        if (!ReplaceFile(labelFile, labels))
            return kExitFailure;
        written.insert(kPictureLabelsName);
    }
    std::vector<std::string> older;
    for (const std::string& name : before)
        if (!written.count(name))
            older.push_back(name);
    if (!older.empty())
        ErrLine("warning: " + dir + ": " + std::to_string(older.size()) +
                (older.size() == 1 ? " older file is" : " older files are") +
                " left beside the new pictures (" + VisibleText(older.front()) + " among them)");
    return kExitOk;
}

}  // namespace

int RunExport(const TSubcommandLine& line) {
    return Export(line);
}
