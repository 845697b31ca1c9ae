// Feeds arbitrary bytes to check and check --fix: the check reads any file without a fault and
// says of its cells what the reader makes of them, and the mended file has no line end the
// reader does not split at, is mended once and for all (a second mending changes nothing), and
// gives check no lone LF to find.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Errors.h"
#include "batch/Check.h"
#include "batch/CheckFix.h"
#include "fuzz/FuzzSupport.h"
#include "imgsets/PackedSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& path = FuzzTempPath();
    WriteFile(path, data, size);
    const TCheckReport report = CheckImgFile(path);
    TPackedSet set;
    bool refused = false;
    try {
        LoadPackedSet(set, path);
    } catch (const MorvexError&) {
        refused = true;
    }
    Check(report.Refused == refused);
    if (!refused) {
        Check(report.Count == set.Count() && report.Rows == set.Rows() &&
              report.Cols == set.Cols());
        std::size_t k = 0;
        for (uint32_t n = 1; n <= set.Count(); ++n)
            for (int r = 1; r <= set.Rows(); ++r)
                for (int c = 1; c <= set.Cols(); ++c)
                    Check(report.Cells[k++] == (set.Cell(uint16_t(n), r, c) != 0));
    }

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const TSetFix fix = FixedSet(bytes);
    const std::string_view text = std::string_view(fix.Text).substr(0, fix.Text.find('\x1a'));
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r')
            Check(i + 1 < text.size() && text[i + 1] == '\n');
        if (text[i] == '\n')
            Check(i > 0 && text[i - 1] == '\r');
    }
    // What follows a byte 26 is kept as it was.
    const std::size_t mark = bytes.find('\x1a');
    if (mark != std::string_view::npos)
        Check(std::string_view(fix.Text).substr(text.size()) == bytes.substr(mark));
    Check(!FixedSet(fix.Text).Changed());
    WriteFile(path, reinterpret_cast<const uint8_t*>(fix.Text.data()), fix.Text.size());
    Check(!CheckImgFile(path).LoneLineFeed);
    return 0;
}
