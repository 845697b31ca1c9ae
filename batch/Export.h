#pragma once
// morvex-batch export: every image of a set as a PNG picture.

#include <QImage>

#include "batch/Console.h"
#include "imgsets/ImgSets.h"

// The file beside the pictures that holds a labelled set's labels, one a line in picture order.
constexpr const char* kPictureLabelsName = "labels.txt";

// The picture of img's top-left rows x cols cells, scale x scale pixels a cell: figure white,
// background black, as the main window draws them.
QImage CellPicture(const TBinImg& img, int rows, int cols, int scale);

// What export does once its command line has been understood; returns the exit status.
int RunExport(const SubcommandLine& line);
