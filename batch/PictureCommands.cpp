/*
 * Holds the command-line text and options of import, export and report, and hands a picture
 * command over to the program that does the work. A synopsis, a description and a function that
 * fills a TOptionParser are put together into one constant for each command. For the hand-over,
 * the running program's own path gives the picture program's path, UntrustedProgramReason must
 * find nothing against it, and execv then replaces the process. Control comes back only on
 * failure, after an error line has been printed.
 */
#include "batch/PictureCommands.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/Errors.h"
#include "batch/Classify.h"
#include "batch/TrustedProgram.h"

namespace {

const std::string kImportSynopsis =
    "import --rows R --cols C [--threshold T] [--invert] [--label L] IMAGE|FOLDER... [-o SET]\n"
    "   or: morvex-batch import ARRAY-FILE [--rows R] [--cols C] [--threshold T]\n"
    "                           [--labels FILE | --label-column N] [--first N] [-o SET]";
const std::string kImportDescription =
    "Makes one image set file of the pictures, one image each, in the order given: every\n"
    "picture is scaled to R x C cells by averaging its grey levels over each cell's area, and a\n"
    "cell is figure where it is brighter than T. Reads PNG, BMP, GIF, JPEG, PBM/PGM/PPM,\n"
    "XBM, XPM and ICO/CUR.\n"
    "A FOLDER gives the pictures inside it and its subfolders, in the byte order of their paths:\n"
    "the files whose names end in a picture suffix (.png, .bmp, .pbm, ..., in any case); a\n"
    "picture in a subfolder is labelled with the name of the subfolder directly below FOLDER\n"
    "(FOLDER/3/a.png gets label 3). A file named on the command line is read whatever its\n"
    "name. At most 65535 pictures and 50 x 50 cells. Nothing is written when a picture cannot\n"
    "be read; a note names the files in a folder of a picture kind this program does not read\n"
    "(TIFF, WebP, ...). A warning names --invert when most pictures come out more figure than\n"
    "ground along their border, as dark strokes on light paper do. On a terminal a last line\n"
    "says how many images and labels were made, unless --quiet.\n\n"
    "An ARRAY-FILE gives one image for each item of its first axis: a NumPy .npy file (bools,\n"
    "integers or floats; N x R x C, or N x (R * C) with --rows and --cols; C or Fortran order)\n"
    "or an IDX file as MNIST ships them, told by their first bytes whatever their names, or a\n"
    "CSV file (a name ending in .csv) of one image a row after an optional header line; any of\n"
    "them may be compressed with gzip. Values of 0 and 1 are the cells as they are; other\n"
    "values need --threshold T, and a cell is figure where its value is above T.";

// One parser serves both forms of the command, pictures and array files. The ranges are help text
// only: nothing here checks them or which options go together.
void DeclareImportOptions(TOptionParser& p) {
    p.AddOption({"rows", "Rows of cells of every image (1 to 50).", "R"});
    p.AddOption({"cols", "Columns of cells of every image (1 to 50).", "C"});
    // The comparison is strict: with T 128 a mean grey level of 128 stays ground and 129 is
    // figure. The Otsu default is for pictures only, as array values other than 0 and 1 need T
    // given.
    p.AddOption({"threshold",
                 "A cell is figure where its mean grey level (0 black to 255 white) is above T; "
                 "default: each picture's own Otsu threshold. In an array file, where its value "
                 "is above T.",
                 "T"});
    p.AddOption({"invert",
                 "Take the negative of every picture first, so that dark strokes on white "
                 "paper become figure."});
    p.AddOption({"label",
                 "Label every picture of the run L (the text of each image's separator line), "
                 "instead of the names of the subfolders.",
                 "L"});
    // Not to be confused with --label: that one takes the label's text itself, for all pictures,
    // while this one takes a file with a label for each image.
    p.AddOption({"labels",
                 "The labels of the images, one each in their order: an IDX label file, a .npy "
                 "of integers or strings, or a text file of one label a line.",
                 "FILE"});
    p.AddOption({"label-column",
                 "The column (from 1) of a CSV file that holds each row's label rather than a "
                 "cell.",
                 "N"});
    p.AddOption({"first", "Import the first N images of an array file only (1 to 65535).", "N"});
    // The fourth argument is the short name, so -o and --output set the same option, and its value
    // can be asked for under either name.
    p.AddOption({"output", "The image set file to write; default: standard output.", "SET", "o"});
    p.AddOption({"quiet", "No closing line on a terminal of the images and labels made."});
    p.AddPositional("IMAGE|FOLDER",
                    "The pictures, one image each, or folders of them; or one ARRAY-FILE.",
                    "IMAGE|FOLDER...");
}

const std::string kExportSynopsis =
    "export SET DIR [--scale K] [--force]\n   or: morvex-batch export SET X.npy [--labels FILE]";
// The zeros matter because names sort byte by byte: without them 10.png would come before 2.png. A
// set of 30 images needs two digits, one of 100 needs three (001.png).
const std::string kExportDescription =
    "Writes every image of the set as a PNG picture into DIR (made when missing), named by\n"
    "its number with leading zeros to the width of the count (01.png ... 30.png), so that\n"
    "the names sort in the set's order: figure cells white, background black. A DIR that\n"
    "already holds files is refused unless --force is given. The labels of a labelled set go\n"
    "beside them in DIR/labels.txt, one a line in picture order, for import --labels.\n\n"
    "A name ending in .npy gets the whole set as one NumPy array instead: uint8 of shape\n"
    "N x R x C, 1 for a figure cell and 0 for the background.";

// At the default scale a cell becomes 10 x 10 = 100 pixels.
void DeclareExportOptions(TOptionParser& p) {
    p.AddOption({"scale", "Pixels across and down a cell (1 to 100); default 10.", "K"});
    p.AddOption({"force",
                 "Write into a DIR that already holds files: pictures of the same names are "
                 "replaced, and a warning names the older files left beside them."});
    // The empty line keeps line n of the file with image n; leaving it out would shift every later
    // label by one.
    p.AddOption({"labels",
                 "With a .npy file: write the images' labels to FILE, one a line in their "
                 "order (an empty line for an image without one).",
                 "FILE"});
    p.AddPositional("SET", "The image set file.");
    p.AddPositional("DIR", "The folder for the pictures, or the .npy file to write.");
}

// Built during static initialization, normally before main, so MeasureSynopsis cannot rely on
// anything main sets up.
const std::string kReportSynopsis = "report LEARNING-SET [TEST-SET] " + MeasureSynopsis() +
                                    " -o PAGE.html [--limit N] [--jobs N] [--quiet]";
const std::string kReportDescription =
    "Classifies every test image as classify does and writes one HTML page that shows each\n"
    "test image beside its best learning image, with the window's value text; the page needs\n"
    "nothing but itself to be read. Without TEST-SET each learning image is classified against\n"
    "all the others (hold-one-out). Where the images carry labels, the page adds evaluate's\n"
    "figures and the confusion matrix, and groups the mistakes by their two labels, each beside\n"
    "the nearest learning image with its own label and its place in the order.";

// Only --output and --limit are declared for report itself. The measure and run options come from
// shared functions, so a change there changes this command too.
void DeclareReportOptions(TOptionParser& p) {
    DeclareMeasureOptions(p);
    p.AddOption({"output", "The page to write.", "PAGE.html", "o"});
    p.AddOption({"limit", "Rows shown at most (0 to 65535); default: 1000.", "N"});
    DeclareRunOptions(p);
    p.AddPositional("LEARNING-SET", "The learning set file.");
    // The brackets show up in the synopsis only; the help lists the argument by its plain name.
    p.AddPositional("TEST-SET", "The test set file (optional).", "[TEST-SET]");
}

}  // namespace

// The strings above must stay defined before these constants, since objects in one source file are
// initialized in order of definition. The header's extern declarations give the constants external
// linkage, which a const at namespace scope would otherwise lack.
const Subcommand kImportCommand{"import", kImportSynopsis, kImportDescription, DeclareImportOptions,
                                nullptr};
const Subcommand kExportCommand{"export", kExportSynopsis, kExportDescription, DeclareExportOptions,
                                nullptr};
const Subcommand kReportCommand{"report", kReportSynopsis, kReportDescription, DeclareReportOptions,
                                nullptr};

namespace {

// This program's own file, as the kernel names it; empty when it cannot say.
std::filesystem::path SelfPath() {
    // The kernel's name for this program's own file, not argv[0], the PATH or the current
    // folder: a program of the same name anywhere else is never started. A link to
    // morvex-batch elsewhere still finds the picture program beside the real file.
    std::error_code ec;
    // The error_code overload reports a failure, such as /proc not being mounted, through ec
    // instead of throwing.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !self.is_absolute())
        return {};
    return self;
}

}  // namespace

std::string PictureProgramPath() {
    const std::filesystem::path self = SelfPath();
    if (self.empty())
        return {};
    // Works on the text of the path alone, so a missing program shows only when execv fails. If
    // the macro were ../libexec/p and this program /opt/m/bin/x, the result would be
    // /opt/m/libexec/p.
    return (self.parent_path() / MORVEX_PICTURE_PROGRAM).lexically_normal().native();
}

// argv must end with a null pointer, as execv requires, and argv[1] must be there, as every error
// message starts from it.
int ExecPictureProgram(char* argv[]) {
    const std::string path = PictureProgramPath();
    // Taking the parent twice drops the file name and then its folder: /opt/m/bin/x gives /opt/m
    // as the top.
    if (!path.empty()) {
        // The layout's top holds bin/ and libexec/ (or the build tree's batch/ and libexec/).
        const std::string why =
            UntrustedProgramReason(path, SelfPath().parent_path().parent_path().native());
        if (!why.empty()) {
            // PrepareProcess is called only on the paths that print an error, since after a
            // successful execv the picture program's own main calls it.
            PrepareProcess();
            ErrLine(path,
                    std::string(argv[1]) + " needs this program, which is not started: " + why);
            return kExitFailure;
        }
        // The same process goes on as the picture program: the caller waits for it, sees its
        // exit status or the signal that ended it, and its standard streams are the caller's.
        ::execv(path.c_str(), argv);
    }
    // Reached when execv failed or the path is empty. errno is saved before PrepareProcess, whose
    // calls could overwrite it, and is used only in the message for a failed execv.
    const int error = errno;
    PrepareProcess();
    if (path.empty())
        ErrLine(std::string(argv[1]) +
                " needs the picture program beside this one, and this program's own file "
                "cannot be found in /proc/self/exe");
    else
        ErrLine(path, std::string(argv[1]) + " needs this program to read and write pictures: " +
                          InOutError::FromErrno(error, path).what());
    return kExitFailure;
}
