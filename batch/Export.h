#pragma once
// morvex-batch export: every image of a set as a PNG picture.

#include <string>

#include "batch/Console.h"
#include "imgsets/ImgSets.h"

class QImage;

// The command line: Qt-free, as morvex-batch answers its help and usage errors itself and starts
// the picture program only for a line it would run.
inline const std::string kExportSynopsis =
    "export SET DIR [--scale K] [--force]\n   or: morvex-batch export SET X.npy [--labels FILE]";
inline const std::string kExportDescription =
    "Writes every image of the set as a PNG picture into DIR (made when missing), named by\n"
    "its number with leading zeros to the width of the count (01.png ... 30.png), so that\n"
    "the names sort in the set's order: figure cells white, background black. A DIR that\n"
    "already holds files is refused unless --force is given. The labels of a labelled set go\n"
    "beside them in DIR/labels.txt, one a line in picture order, for import --labels.\n\n"
    "A name ending in .npy gets the whole set as one NumPy array instead: uint8 of shape\n"
    "N x R x C, 1 for a figure cell and 0 for the background.";

inline void DeclareExportOptions(TOptionParser& p) {
    p.AddOption({"scale", "Pixels across and down a cell (1 to 100); default 10.", "K"});
    p.AddOption({"force",
                 "Write into a DIR that already holds files: pictures of the same names are "
                 "replaced, and a warning names the older files left beside them."});
    p.AddOption({"labels",
                 "With a .npy file: write the images' labels to FILE, one a line in their "
                 "order (an empty line for an image without one).",
                 "FILE"});
    p.AddPositional("SET", "The image set file.");
    p.AddPositional("DIR", "The folder for the pictures, or the .npy file to write.");
}

inline const TSubcommand kExportCommand{"export", kExportSynopsis, kExportDescription,
                                        DeclareExportOptions};

// The file beside the pictures that holds a labelled set's labels, one a line in picture order.
constexpr const char* kPictureLabelsName = "labels.txt";

// The picture of img's top-left rows x cols cells, scale x scale pixels a cell: figure white,
// background black, as the main window draws them.
QImage CellPicture(const TBinImg& img, int rows, int cols, int scale);

// What export does once its command line has been understood; returns the exit status.
int RunExport(const TSubcommandLine& line);
