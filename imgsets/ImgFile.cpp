#include "imgsets/ImgFile.h"

#include <string>

#include "base/Errors.h"
#include "base/FileLock.h"
#include "base/TextFile.h"
#include "imgsets/ImgReader.h"

namespace {

// The window's store: the images go to the staging bank, which becomes the kind's bank once
// the whole file has been read, and a header beyond its 100 images is refused.
class TStagingSink final : public TImgSink {
public:
    TStagingSink(TImgSets& sets, TSetKind kind) : sets_(sets), kind_(kind) {}

    void Header(const TImgSetHeader& h) override {
        // The sizes are shared by both sets and take the header's values at once, even when
        // the read fails later; a size that is no valid number or too large for the store is
        // not taken, so the store never holds a size it has no room for. A header refused as
        // too large changes neither size: half of it would leave both sets at a size no file
        // has.
        if (!h.Valid() || Fits(h)) {
            if (h.Rows && h.Rows8() <= kMaxRows)
                sets_.Rows = h.Rows8();
            if (h.Cols && h.Cols8() <= kMaxCols)
                sets_.Cols = h.Cols8();
        }
    }
    void Start(const TImgSetHeader& h) override {
        if (!Fits(h))
            throw CapacityError();
    }
    TBinImg& Cells(uint16_t n) override { return sets_.WorkBank[n]; }
    void Read(uint16_t) override {}
    void Finish(const TImgSetHeader& h) override { sets_.CommitWorkBank(kind_, h.Count16()); }

private:
    static bool Fits(const TImgSetHeader& h) {
        return h.Count16() <= kMaxImages && h.Rows8() <= kMaxRows && h.Cols8() <= kMaxCols;
    }
    TImgSets& sets_;
    TSetKind kind_;
};

}  // namespace

void LoadImgFile(TImgSets& sets, const std::string& fileName, TSetKind kind,
                 const TFileProgress& progress) {
    TStagingSink sink(sets, kind);
    ReadImgSet(fileName, sink, progress);
}

void WriteImgSetHeader(TextWriter& out, uint16_t count, uint8_t rows, uint8_t cols) {
    out.WriteLine(std::to_string(count) + " " + std::to_string(rows) + " " + std::to_string(cols));
}

void WriteImgRecord(TextWriter& out, const TBinImg& img, uint8_t rows, uint8_t cols,
                    std::string_view separator) {
    // Sizes beyond the grid would read outside the image; the drawing window never passes them.
    const int rowCount = rows <= kMaxRows ? rows : kMaxRows;
    const int colCount = cols <= kMaxCols ? cols : kMaxCols;
    out.WriteLine(separator);
    char line[kMaxCols];
    for (int r = 1; r <= rowCount; ++r) {
        for (int c = 1; c <= colCount; ++c)
            line[c - 1] = img(r, c) ? '1' : '0';
        out.WriteLine(std::string_view(line, static_cast<std::size_t>(colCount)));
    }
}

void AppendImgFile(const std::string& fileName, uint8_t exists, const TBinImg& img, uint8_t rows,
                   uint8_t cols, const TFileProgress& progress) {
    // Held from the look at the file's end to the write of the image: label or import -o
    // replacing the set meanwhile would otherwise take the image with the old file. While
    // another writer holds it, the progress is told as a slow write tells it.
    const TFileLock lock(fileName, TFileLock::kWriterWait, [&] {
        if (progress)
            progress(0);
    });
    TextWriter out(fileName, exists ? TextWriter::Mode::Append : TextWriter::Mode::CreateNew,
                   progress);
    WriteImgRecord(out, img, rows, cols);
    out.Close();
}
