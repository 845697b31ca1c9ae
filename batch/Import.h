#pragma once
// morvex-batch import: pictures (PNG, BMP, PBM/PGM/PPM and the other formats Qt reads built in)
// become the images of one image set file.

#include <cstdint>
#include <string>
#include <vector>

#include "batch/Console.h"

class QImage;

// The command line: Qt-free, as morvex-batch answers its help and usage errors itself and starts
// the picture program only for a line it would run.
inline const std::string kImportSynopsis =
    "import --rows R --cols C [--threshold T] [--invert] [--label L] IMAGE|FOLDER... [-o SET]\n"
    "   or: morvex-batch import ARRAY-FILE [--rows R] [--cols C] [--threshold T]\n"
    "                           [--labels FILE | --label-column N] [--first N] [-o SET]";
inline const std::string kImportDescription =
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

inline void DeclareImportOptions(TOptionParser& p) {
    p.AddOption({"rows", "Rows of cells of every image (1 to 50).", "R"});
    p.AddOption({"cols", "Columns of cells of every image (1 to 50).", "C"});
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
    p.AddOption({"labels",
                 "The labels of the images, one each in their order: an IDX label file, a .npy "
                 "of integers or strings, or a text file of one label a line.",
                 "FILE"});
    p.AddOption({"label-column",
                 "The column (from 1) of a CSV file that holds each row's label rather than a "
                 "cell.",
                 "N"});
    p.AddOption({"first", "Import the first N images of an array file only (1 to 65535).", "N"});
    p.AddOption({"output", "The image set file to write; default: standard output.", "SET", "o"});
    p.AddOption({"quiet", "No closing line on a terminal of the images and labels made."});
    p.AddPositional("IMAGE|FOLDER",
                    "The pictures, one image each, or folders of them; or one ARRAY-FILE.",
                    "IMAGE|FOLDER...");
}

inline const TSubcommand kImportCommand{"import", kImportSynopsis, kImportDescription,
                                        DeclareImportOptions};

// The grey level (0 black to 255 white) of every pixel of picture, row by row; transparent
// parts are taken as lying on white paper.
std::vector<uint8_t> GreyLevels(const QImage& picture);

// The picture's grey levels, width x height, averaged over rows x cols cells of equal area:
// every pixel adds its grey level to each cell it overlaps, weighted by the overlap. The
// result, row by row, is the mean grey level of each cell.
std::vector<double> AreaAverage(const std::vector<uint8_t>& grey, int width, int height, int rows,
                                int cols);

// The level that best splits the histogram of grey into a dark and a bright class (Otsu: the
// largest variance between the classes; where several levels give it, the middle one). A
// picture of one grey level gives that level, so that none of it is brighter.
int OtsuThreshold(const std::vector<uint8_t>& grey);

// What import does once its command line has been understood; returns the exit status.
int RunImport(const TSubcommandLine& line);
