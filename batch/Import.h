#pragma once
// morvex-batch import: pictures (PNG, BMP, PBM/PGM/PPM and the other formats Qt reads built in)
// become the images of one image set file.

#include <QImage>

#include <cstdint>
#include <vector>

#include "batch/Console.h"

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
int RunImport(const SubcommandLine& line);
