#pragma once
// What the program's files hold, built for tests. An image set file from inline rows or from a
// figure rule: the header line, then per image an empty separator line and one line of '0' and
// '1' per row. A results file: the listed lines. Every line is ended by CR LF.

#include <functional>
#include <string>
#include <vector>

using TestImage = std::vector<std::string>;  // one string of '0' and '1' per row

// The first line of a set file: count, rows and cols.
inline std::string SetFileHeader(int count, int rows, int cols) {
    return std::to_string(count) + " " + std::to_string(rows) + " " + std::to_string(cols) + "\r\n";
}

// A set file holding the images as given. The header gives their count and the size passed,
// or the first image's size when none is (an empty set then says 0 x 0).
inline std::string SetFileText(const std::vector<TestImage>& images, int rows = -1, int cols = -1) {
    if (rows < 0) {
        rows = images.empty() ? 0 : int(images[0].size());
        cols = images.empty() || images[0].empty() ? 0 : int(images[0][0].size());
    }
    std::string text = SetFileHeader(int(images.size()), rows, cols);
    for (const TestImage& img : images) {
        text += "\r\n";
        for (const std::string& row : img)
            text += row + "\r\n";
    }
    return text;
}

// A set file of count images, rows x cols, cell (r, c) of image n a figure cell when figure
// says so (no figure: all background).
inline std::string SetFileText(int count, int rows, int cols,
                               const std::function<bool(int n, int r, int c)>& figure) {
    std::vector<TestImage> images(std::size_t(count < 0 ? 0 : count));
    for (int n = 1; n <= count; ++n)
        for (int r = 1; r <= rows; ++r) {
            std::string row;
            for (int c = 1; c <= cols; ++c)
                row += figure && figure(n, r, c) ? '1' : '0';
            images[std::size_t(n - 1)].push_back(row);
        }
    return SetFileText(images, rows, cols);
}

// The set file text with labels[i] as the separator line of image i + 1 (images of rows rows;
// images past the labels keep their empty line).
inline std::string WithLabels(const std::string& text, int rows,
                              const std::vector<std::string>& labels) {
    std::string out;
    std::size_t at = 0, image = 0;
    for (int line = 0; at < text.size(); ++line) {
        std::size_t end = text.find("\r\n", at);
        end = end == std::string::npos ? text.size() : end + 2;
        const bool separator = line > 0 && (line - 1) % (rows + 1) == 0;
        if (separator && image < labels.size())
            out += labels[image] + text.substr(at, end - at);
        else
            out += text.substr(at, end - at);
        image += separator ? 1 : 0;
        at = end;
    }
    return out;
}

// A results file holding these lines.
inline std::string ResultsFileText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}
