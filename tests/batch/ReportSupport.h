#pragma once
// What the report tests share: labelled set files, the rows of a page read back, and the
// outside programs that judge a page (tidy, headless Chromium), found on PATH.

#include <unistd.h>

#include <QStandardPaths>
#include <QString>

#include <regex>
#include <string>
#include <vector>

#include "tests/batch/BatchRun.h"
#include "tests/support/FileTexts.h"

// A set file whose separator lines hold the texts given, one per image.
inline std::string LabelledSetText(const std::vector<TestImage>& images,
                                   const std::vector<std::string>& separators) {
    std::string text =
        SetFileHeader(int(images.size()), int(images[0].size()), int(images[0][0].size()));
    for (std::size_t n = 0; n < images.size(); ++n) {
        text += separators[n] + "\r\n";
        for (const std::string& row : images[n])
            text += row + "\r\n";
    }
    return text;
}

// One row of a page as a reader sees it.
struct PageRow {
    int test = 0;
    int learning = 0;  // 0 when the row shows no learning image
    std::string value;
    std::string text;  // the row's whole markup
};

// The rows of page in the order it shows them.
inline std::vector<PageRow> PageRows(const std::string& page) {
    std::vector<PageRow> rows;
    static const std::regex test("alt=\"test image ([0-9]+)\""),
        learning("alt=\"learning image ([0-9]+)\""), value("<code class=\"value\">([^<]*)</code>");
    std::size_t at = page.find("<li");
    while (at != std::string::npos) {
        const std::size_t end = page.find("</li>", at);
        PageRow row;
        row.text = page.substr(at, end - at);
        std::smatch m;
        if (std::regex_search(row.text, m, test))
            row.test = std::stoi(m[1]);
        if (std::regex_search(row.text, m, learning))
            row.learning = std::stoi(m[1]);
        if (std::regex_search(row.text, m, value))
            row.value = m[1];
        rows.push_back(row);
        at = page.find("<li", end);
    }
    return rows;
}

// The full path of program on PATH, or empty.
inline std::string OnPath(const char* program) {
    return QStandardPaths::findExecutable(QString::fromLatin1(program)).toStdString();
}

// What tidy says of the page in file: its messages, empty for a page without errors or
// warnings (and exit status 0).
inline BatchRun Tidy(const std::string& file) {
    return RunProgram(OnPath("tidy"), {"-q", "-e", file});
}

// Runs headless Chromium with a fresh profile and the background services off, and the extra
// arguments.
inline BatchRun RunChromium(const TempDir& dir, std::vector<std::string> args) {
    std::vector<std::string> all = {"--headless",
                                    "--disable-gpu",
                                    "--disable-quic",
                                    "--no-first-run",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--hide-scrollbars",
                                    "--force-device-scale-factor=1",
                                    "--user-data-dir=" + dir.File("profile")};
    // Chromium's sandbox refuses to start as root; any other user keeps it.
    if (::geteuid() == 0)
        all.push_back("--no-sandbox");
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(OnPath("chromium"), all);
}
