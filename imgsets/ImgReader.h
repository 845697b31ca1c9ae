#pragma once
// The reader of image set files, written once for every store: it parses the header and the
// images by the file's rules (header numbers, short and long rows, CR and LF, byte 26, the low
// 16 bits of the count and the low 8 bits of the sizes) and hands each image to a sink, which
// says where its cells go and keeps them as it likes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "imgsets/ImgSets.h"
#include "imgsets/LabelRule.h"

// The three header numbers as read; a number that is no valid number has no value.
struct TImgSetHeader {
    std::optional<int32_t> Count, Rows, Cols;

    bool Valid() const { return Count && Rows && Cols; }
    // What a store keeps of them: the low 16 bits of the count and the low 8 bits of the sizes,
    // 0 for a number that is no valid number.
    uint16_t Count16() const { return static_cast<uint16_t>(Count.value_or(0)); }
    uint8_t Rows8() const { return static_cast<uint8_t>(Rows.value_or(0)); }
    uint8_t Cols8() const { return static_cast<uint8_t>(Cols.value_or(0)); }
};

// A header whose rows or columns exceed the 50 a cell grid holds.
class CellCapacityError : public MorvexError {
public:
    CellCapacityError() : MorvexError("Image set too large: at most 50 x 50 cells") {}
};

class TImgSink {
public:
    virtual ~TImgSink() = default;
    // The header, as soon as it has been read, valid or not; may take the sizes.
    virtual void Header(const TImgSetHeader& header) = 0;
    // After a valid header's line: may refuse the header (a count or a size it has no room
    // for) by throwing. The reader stands at image 1's separator line.
    virtual void Start(const TImgSetHeader& header) = 0;
    // Image n's separator line, before the image's cells are asked for: length is the length
    // of its text up to its CR (or the end of the text) without the bytes of code 32 or below
    // at either end, and label that text when it is at most kMaxLabel bytes long (empty
    // otherwise); valid only during the call. The reader keeps no more of a line than that,
    // however long it runs. A store that keeps no labels ignores it, as the window's does.
    // The reader stands at the end of that text.
    virtual void Separator(uint16_t /*n*/, std::string_view /*label*/, uint64_t /*length*/) {}
    // Where image n's cells go: the reader writes its top-left rows x cols cells there.
    virtual TBinImg& Cells(uint16_t n) = 0;
    // Image n has been read whole. The reader stands at the next image's separator line.
    virtual void Read(uint16_t n) = 0;
    // The whole file has been read (and closed, where the reader opened it).
    virtual void Finish(const TImgSetHeader& header) = 0;
};

// A sink whose images may be read side by side: runs of images go to parts of it, each read on
// one thread, and some of them again by another part when a run's guessed place was wrong.
class TSplitSink : public TImgSink {
public:
    // A sink for a run of images, which may be fed on another thread while other parts are:
    // what it writes of image n belongs to image n alone. Separator, Cells and Read are called
    // on parts only, never on this sink.
    virtual std::unique_ptr<TImgSink> Part() = 0;
    // Images from to to of part are the set's: called once for each run kept, in the order of
    // the images and after every part is done, so that the last part to write an image wrote
    // what is kept of it.
    virtual void Keep(TImgSink& part, uint16_t from, uint16_t to) = 0;
};

// Reads the file and hands its header and images to sink in order. Throws InOutError (with
// "Invalid numeric input" for an invalid header number, after sink.Header), whatever the sink
// throws, or whatever progress throws.
void ReadImgSet(const std::string& fileName, TImgSink& sink, const TFileProgress& progress = {});
// The same read of what in reads (a file or a part of one, which stays open), for a sink that
// also asks in where the reader stands (TImgSink says where that is at each call).
void ReadImgSet(TextReader& in, TImgSink& sink);

// The same as read by up to threads threads side by side where the file is a regular file of
// fromBytes bytes or more (below a few megabytes one thread reads it about as soon): its parts
// gone through side by side for their line ends, then the images parsed in runs from where each
// run is guessed to begin (each separator and row one line ended by CR, the common shape). A
// run is kept only where it begins exactly where the run before it ended; from the first that
// does not, the rest is read one image after another. What sink is told is therefore what the
// plain reading tells it. A file cut while it is read is read again the plain way (its header
// is then handed to sink again); what a file grows by once its size has been asked is not read.
constexpr uint64_t kSideBySideBytes = uint64_t{4} << 20;
void ReadImgSet(const std::string& fileName, TSplitSink& sink, unsigned threads,
                uint64_t fromBytes = kSideBySideBytes);
