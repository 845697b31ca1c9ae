#include "batch/Export.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "batch/Console.h"
#include "imgsets/ImgFile.h"

namespace {

const QString kSynopsis = QStringLiteral("export SET DIR [--scale K]");
const QString kDescription = QStringLiteral(
    "Writes every image of the set as a PNG picture into DIR (made when missing), named by\n"
    "its number (1.png, 2.png, ...): figure cells white, background black.");
constexpr int kMaxScale = 100;

void DeclareOptions(QCommandLineParser& p) {
    p.addOption({"scale", "Pixels across and down a cell (1 to 100); default 10.", "K"});
    p.addPositionalArgument("SET", "The image set file.");
    p.addPositionalArgument("DIR", "The folder for the pictures.");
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

QImage CellPicture(const TBinImg& img, int rows, int cols, int scale) {
    QImage picture(cols * scale, rows * scale, QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x)
            line[x] = img(y / scale + 1, x / scale + 1) ? 255 : 0;
    }
    return picture;
}

namespace {

int Export(const SubcommandLine& line) {
    int code = kExitOk;
    const QStringList names = line.Parser().positionalArguments();
    if (names.size() != 2)
        return line.UsageError("SET and DIR are needed");
    int scale = 0;
    if (!line.IntOption("scale", 1, kMaxScale, 10, &scale, &code))
        return code;

    const std::string setFile = Bytes(names[0]), dir = Bytes(names[1]);
    // The store is large; it does not belong on the stack.
    auto sets = std::make_unique<TImgSets>();
    if (!FileStepDone(setFile, [&] { LoadImgFile(*sets, setFile, LS); }))
        return kExitFailure;
    if (sets->LSCount > 0 && (sets->Rows == 0 || sets->Cols == 0)) {
        ErrLine(setFile, "images of " + std::to_string(sets->Rows) + " x " +
                             std::to_string(sets->Cols) + " cells make no picture");
        return kExitFailure;
    }
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        ErrLine(dir, InOutError::FromErrno(errno, dir).what());
        return kExitFailure;
    }
    for (int n = 1; n <= sets->LSCount; ++n) {
        const QByteArray png = Png(CellPicture(sets->LSBank[n], sets->Rows, sets->Cols, scale));
        const std::string file = dir + "/" + std::to_string(n) + ".png";
        const bool written = FileStepDone(file, [&] {
            TextWriter out(file, TextWriter::Mode::Rewrite);
            out.Write({png.constData(), std::size_t(png.size())});
            out.Close();
        });
        if (!written)
            return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

const Subcommand kExportCommand{"export", kSynopsis, kDescription, DeclareOptions, Export};
