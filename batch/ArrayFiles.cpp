/*
 * Turns the bytes of NumPy, IDX and CSV files into packed sets of 0/1 images or into lists of
 * labels, and writes a set out as a NumPy array. ReadArrayFileBytes loads and unpacks a file, and
 * ArrayFormatOf tells the binary formats by their first bytes. NpyArray and IdxArray bring both to
 * one TArray, whose data is a view into the caller's bytes, so those must outlive it.
 * ImagesOfNumbers and ImagesOfCsv settle the size with ShapeOf, put each value through a TCellRule
 * and pack image by image; the rule's Finish has to follow the last cell. Bad input is thrown as
 * MorvexError through Fail.
 */
#include "batch/ArrayFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>

#include "base/Errors.h"
#include "base/TextFile.h"
#include "base/VisibleText.h"
#include "imgsets/ImgSets.h"

namespace {

constexpr std::string_view kNpyMagic = "\x93NUMPY";
// A set file's count has 16 bits.
constexpr uint64_t kMaxSetImages = 65535;

// Being noreturn, it can end a function that returns a value, or a switch case, with no return
// after it.
[[noreturn]] void Fail(const std::string& text) {
    throw MorvexError(text);
}

// Gives the shortest digits that read back as the same double, so 255.0 shows as 255 and 0.5 as
// 0.5. to_chars writes no closing NUL, hence the length taken from its end pointer.
std::string NumberText(double v) {
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, result.ptr);
}

// An array of numbers as a file lays it out: the type of its items, its shape, the order of
// its axes in the data, and the data.
struct TArray {
    char kind = 0;  // 'b' bool, 'u' unsigned, 'i' signed, 'f' float; 'U' UTF-32, 'S' bytes
    std::size_t itemSize = 0;
    bool bigEndian = false;
    bool fortran = false;  // the first axis varies fastest
    std::vector<uint64_t> shape;
    // A view into the bytes the array was parsed from, not a copy.
    std::string_view data;
    std::string typeText;  // as the file names the type: '<u1', "unsigned byte"

    // Written as a Python tuple: one axis of 5 gives (5,) and two axes give (2, 3).
    std::string ShapeText() const {
        std::string text = "(";
        for (std::size_t i = 0; i < shape.size(); ++i)
            text += (i ? ", " : "") + std::to_string(shape[i]);
        return text + (shape.size() == 1 ? ",)" : ")");
    }
    // The items the shape counts; throws where the product does not fit 64 bits.
    uint64_t Items() const {
        // Starting at 1 makes an empty shape count one item, as NumPy's zero-dimensional arrays
        // do; an axis of 0 makes the product 0.
        uint64_t items = 1;
        for (uint64_t d : shape) {
            // Tested by division before multiplying, because the product itself would wrap
            // unnoticed; the test for 0 guards that division.
            if (d != 0 && items > std::numeric_limits<uint64_t>::max() / d)
                Fail("the shape " + ShapeText() + " is too large");
            items *= d;
        }
        return items;
    }
    // The data must be exactly what the shape and the type need.
    void CheckDataSize() const {
        // The exact match is what lets the later loops compute item addresses from the shape
        // without checking bounds again. The division below relies on itemSize being at least 1,
        // which both parsers see to.
        const uint64_t items = Items();
        if (items > std::numeric_limits<uint64_t>::max() / itemSize)
            Fail("the shape " + ShapeText() + " is too large");
        const uint64_t needed = items * itemSize;
        if (needed != data.size())
            Fail("the shape " + ShapeText() + " of " + typeText + " needs " +
                 std::to_string(needed) + " bytes of data, but the file holds " +
                 std::to_string(data.size()));
    }
};

// ---- NumPy .npy ----

// The header's dictionary, as NumPy writes it: {'descr': '<u1', 'fortran_order': False,
// 'shape': (2, 3), }. Only literals are read; nothing in it is evaluated.
class TNpyHeaderParser {
public:
    explicit TNpyHeaderParser(std::string_view text) : text_(text) {}

    // Takes the three keys in whatever order they come and notes which were seen, so that a
    // missing one is reported by name. If a key is repeated, its last value stands.
    void Parse(TArray& array) {
        bool haveDescr = false, haveOrder = false, haveShape = false;
        Expect('{');
        // Testing for the closing brace at the top of each round is what accepts the comma NumPy
        // leaves after the last entry.
        while (!Next('}')) {
            const std::string key = StringLiteral("a key");
            Expect(':');
            if (key == "descr") {
                // A structured descr is a list, not a quoted string; looking for its bracket first
                // gives a clearer error than StringLiteral would.
                Skip();
                if (pos_ < text_.size() && text_[pos_] == '[')
                    Fail(
                        "the header's descr is a structured type, which is not taken: a plain "
                        "array of bools, integers or floats is");
                Descr(StringLiteral("the descr"), array);
                haveDescr = true;
            } else if (key == "fortran_order") {
                array.fortran = Boolean();
                haveOrder = true;
            } else if (key == "shape") {
                array.shape = Shape();
                haveShape = true;
            } else {
                Fail("the header has a key '" + key + "' that NumPy does not write");
            }
            if (!Next(',')) {
                Expect('}');
                break;
            }
        }
        // Blanks are skipped first because NumPy pads the header with spaces and ends it with a
        // newline.
        Skip();
        if (pos_ != text_.size())
            Fail("the header holds more after its dictionary");
        if (!haveDescr || !haveOrder || !haveShape)
            Fail(std::string("the header lacks its '") +
                 (!haveDescr   ? "descr"
                  : !haveOrder ? "fortran_order"
                               : "shape") +
                 "'");
    }

private:
    void Skip() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }
    // Consumes c, after blanks, only when it is there; otherwise the position stays at the next
    // character that is not blank, ready for another try.
    bool Next(char c) {
        Skip();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Next(c))
            Fail(std::string("the header is no dictionary NumPy writes: '") + c +
                 "' expected at byte " + std::to_string(pos_ + 1) + " of it");
    }
    // The text runs to the next quote of the same kind and is taken as it is, without undoing
    // backslash escapes. The argument what only names the item in errors.
    std::string StringLiteral(const char* what) {
        Skip();
        if (pos_ >= text_.size() || (text_[pos_] != '\'' && text_[pos_] != '"'))
            Fail(std::string("the header's ") + what + " is no quoted text");
        const char quote = text_[pos_++];
        const std::size_t end = text_.find(quote, pos_);
        if (end == std::string_view::npos)
            Fail(std::string("the header's ") + what + " has no closing quote");
        std::string value(text_.substr(pos_, end - pos_));
        pos_ = end + 1;
        return value;
    }
    bool Boolean() {
        Skip();
        for (const auto& [word, value] : {std::pair{"True", true}, std::pair{"False", false}}) {
            const std::string_view w(word);
            // pos_ never goes past the end of text_, which substr needs in order not to throw; a
            // header cut off here just compares unequal.
            if (text_.substr(pos_, w.size()) == w) {
                pos_ += w.size();
                return value;
            }
        }
        Fail("the header's fortran_order is neither True nor False");
    }
    // Reads (2, 3) as two axes and (5,) as one, the comma before the closing bracket being
    // accepted as in Parse. An empty tuple gives no axes, which the callers refuse later by their
    // own shape rules.
    std::vector<uint64_t> Shape() {
        Expect('(');
        std::vector<uint64_t> shape;
        while (!Next(')')) {
            Skip();
            uint64_t d = 0;
            const char* begin = text_.data() + pos_;
            // For an unsigned type from_chars takes no sign, so -1 is refused here rather than
            // wrapping to a huge axis; a number beyond 64 bits is refused as well.
            const auto [ptr, ec] = std::from_chars(begin, text_.data() + text_.size(), d);
            if (ec != std::errc() || ptr == begin)
                Fail("the header's shape is no tuple of whole numbers");
            pos_ += std::size_t(ptr - begin);
            shape.push_back(d);
            if (!Next(',')) {
                Expect(')');
                break;
            }
        }
        return shape;
    }
    // Splits a type such as '>i2' into byte order, kind and size: big-endian, 'i', 2 bytes. Only
    // sizes that the item readers have a case for get through, so their default branches can stand
    // for the 8-byte types.
    static void Descr(const std::string& descr, TArray& array) {
        array.typeText = "'" + descr + "'";
        const auto refuse = [&] {
            Fail("the type " + array.typeText +
                 " is not taken: bools, integers and floats are (and, for labels, strings)");
        };
        if (descr.size() < 2)
            refuse();
        const char order = descr[0];
        if (order != '<' && order != '>' && order != '|' && order != '=')
            refuse();
        array.bigEndian = order == '>';
        array.kind = descr[1];
        std::size_t size = 0;
        const std::string digits = descr.substr(2);
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
        // The digits must fill the rest of the text, and a size of 0 is refused because
        // CheckDataSize divides by the item size.
        if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() ||
            size == 0)
            refuse();
        switch (array.kind) {
            case 'b':
                if (size != 1)
                    refuse();
                break;
            case 'u':
            case 'i':
                if (size != 1 && size != 2 && size != 4 && size != 8)
                    refuse();
                break;
            case 'f':
                if (size != 2 && size != 4 && size != 8)
                    refuse();
                break;
            case 'S':
            case 'a':
                // Both letters mean byte strings; folding them into one leaves LabelOfItem a
                // single case to handle.
                array.kind = 'S';
                break;
            case 'U':
                // The size of a 'U' type counts characters of four bytes each, so '<U3' has items
                // of 12 bytes; the test keeps the multiplication from wrapping.
                if (size > std::numeric_limits<std::size_t>::max() / 4)
                    refuse();
                size *= 4;
                break;
            default:
                refuse();
        }
        array.itemSize = size;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Expects bytes that ArrayFormatOf has recognised: the six bytes of magic are not compared again.
// The version follows at byte 6, then the header's length, the header and the data.
TArray NpyArray(std::string_view bytes) {
    if (bytes.size() < 10)
        Fail("the NumPy header is cut short");
    const auto major = static_cast<unsigned char>(bytes[6]);
    std::size_t headerLength = 0, start = 0;
    if (major == 1) {
        // The length is little-endian whatever the machine: the bytes 76 00 give 118, so the data
        // would begin at 10 + 118 = 128.
        headerLength = std::size_t(static_cast<unsigned char>(bytes[8])) |
                       std::size_t(static_cast<unsigned char>(bytes[9])) << 8;
        start = 10;
    } else if (major == 2 || major == 3) {
        // These versions have a length of four bytes, two more than the first test made sure of.
        if (bytes.size() < 12)
            Fail("the NumPy header is cut short");
        // Goes from the highest byte down, so that each shift makes room for the next lower one.
        for (int i = 3; i >= 0; --i)
            headerLength = headerLength << 8 | static_cast<unsigned char>(bytes[8 + i]);
        start = 12;
    } else {
        Fail("NumPy file format version " + std::to_string(major) +
             " is not taken: versions 1 to 3 are");
    }
    // Subtracting from the size, which is known to be at least start, avoids a sum that a huge
    // stated length could wrap.
    if (bytes.size() - start < headerLength)
        Fail("the NumPy header is cut short: it says " + std::to_string(headerLength) +
             " bytes, the file holds " + std::to_string(bytes.size() - start));
    TArray array;
    TNpyHeaderParser(bytes.substr(start, headerLength)).Parse(array);
    array.data = bytes.substr(start + headerLength);
    array.CheckDataSize();
    return array;
}

// ---- IDX ----

struct TIdxType {
    uint8_t code;
    char kind;
    std::size_t size;
    const char* name;
};
constexpr TIdxType kIdxTypes[] = {{0x08, 'u', 1, "unsigned byte"}, {0x09, 'i', 1, "signed byte"},
                                  {0x0B, 'i', 2, "short"},         {0x0C, 'i', 4, "int"},
                                  {0x0D, 'f', 4, "float"},         {0x0E, 'f', 8, "double"}};

// Null for an unknown code; ArrayFormatOf uses that to tell an IDX file from other files that
// begin with two zero bytes.
const TIdxType* IdxTypeOf(uint8_t code) {
    for (const TIdxType& t : kIdxTypes)
        if (t.code == code)
            return &t;
    return nullptr;
}

// The header 00 00 08 03 means unsigned bytes in three axes. Three big-endian sizes of four bytes
// follow, so the data starts at byte 4 + 4 * 3 = 16.
TArray IdxArray(std::string_view bytes) {
    if (bytes.size() < 4)
        Fail("the IDX header is cut short");
    const TIdxType* type = IdxTypeOf(static_cast<uint8_t>(bytes[2]));
    const auto axes = static_cast<uint8_t>(bytes[3]);
    if (type == nullptr || axes == 0)
        Fail("no IDX file: its magic number is unknown");
    // Counts the whole 4-byte sizes the file has room for, so that the loop below cannot read past
    // the end.
    if ((bytes.size() - 4) / 4 < axes)
        Fail("the IDX header is cut short: it says " + std::to_string(axes) +
             " sizes, the file holds " + std::to_string((bytes.size() - 4) / 4));
    TArray array;
    array.kind = type->kind;
    array.itemSize = type->size;
    array.bigEndian = true;
    array.typeText = type->name;
    for (std::size_t i = 0; i < axes; ++i) {
        uint64_t d = 0;
        for (std::size_t k = 0; k < 4; ++k)
            d = d << 8 | static_cast<unsigned char>(bytes[4 + 4 * i + k]);
        array.shape.push_back(d);
    }
    array.data = bytes.substr(4 + 4 * std::size_t(axes));
    array.CheckDataSize();
    return array;
}

// ---- From items to numbers ----

template <class T>
T LoadItem(const char* p, bool swap) {
    using U = std::conditional_t<
        sizeof(T) == 1, uint8_t,
        std::conditional_t<sizeof(T) == 2, uint16_t,
                           std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    // U is the unsigned type as wide as T, so the byte swap works on plain bits and even a float
    // is never held with its bytes in the wrong order.
    U u;
    // Copied rather than read through a cast pointer, because items behind a header may lie at
    // unaligned addresses.
    std::memcpy(&u, p, sizeof u);
    if (swap) {
        if constexpr (sizeof(T) == 2)
            u = __builtin_bswap16(u);
        else if constexpr (sizeof(T) == 4)
            u = __builtin_bswap32(u);
        else if constexpr (sizeof(T) == 8)
            u = __builtin_bswap64(u);
    }
    return std::bit_cast<T>(u);
}

// Half precision has a sign bit, 5 bits of exponent and 10 of fraction. 0x3800 has exponent 14 and
// fraction 0, which gives 1024 * 2^-11 = 0.5.
double HalfToDouble(uint16_t h) {
    const int exponent = h >> 10 & 0x1F, fraction = h & 0x3FF;
    const double sign = (h & 0x8000) ? -1.0 : 1.0;
    // Exponent 0 marks zero and the subnormals, which lack the implied leading bit that the last
    // line adds as 1024.
    if (exponent == 0)
        return sign * std::ldexp(fraction, -24);
    if (exponent == 31)
        return fraction ? std::numeric_limits<double>::quiet_NaN()
                        : sign * std::numeric_limits<double>::infinity();
    return sign * std::ldexp(fraction + 1024, exponent - 25);
}

// Calls f with the item reader for the array's type: a function of the item's first byte that
// gives its value as a double.
template <class F>
void WithItemReader(const TArray& a, F&& f) {
    // Swapping is needed only where the file's byte order differs from the machine's. The type is
    // chosen once here and f is instantiated for each reader, so the loops inside f have no switch
    // to pass for every item.
    const bool swap = a.bigEndian != (std::endian::native == std::endian::big);
    switch (a.kind) {
        case 'b':
        case 'u':
            switch (a.itemSize) {
                case 1:
                    return f([](const char* p) { return double(static_cast<unsigned char>(*p)); });
                case 2:
                    return f([swap](const char* p) { return double(LoadItem<uint16_t>(p, swap)); });
                case 4:
                    return f([swap](const char* p) { return double(LoadItem<uint32_t>(p, swap)); });
                default:
                    // A double holds whole numbers exactly up to 2^53, so larger values are
                    // rounded here; labels take another path, LabelOfItem, which keeps all digits.
                    return f([swap](const char* p) { return double(LoadItem<uint64_t>(p, swap)); });
            }
        case 'i':
            switch (a.itemSize) {
                case 1:
                    return f([](const char* p) { return double(static_cast<signed char>(*p)); });
                case 2:
                    return f([swap](const char* p) { return double(LoadItem<int16_t>(p, swap)); });
                case 4:
                    return f([swap](const char* p) { return double(LoadItem<int32_t>(p, swap)); });
                default:
                    return f([swap](const char* p) { return double(LoadItem<int64_t>(p, swap)); });
            }
        case 'f':
            switch (a.itemSize) {
                case 2:
                    return f([swap](const char* p) {
                        return HalfToDouble(LoadItem<uint16_t>(p, swap));
                    });
                case 4:
                    return f([swap](const char* p) { return double(LoadItem<float>(p, swap)); });
                default:
                    return f([swap](const char* p) { return LoadItem<double>(p, swap); });
            }
        default:
            // String arrays end up here: their descr parses, since labels may use it, but they
            // have no value for a cell.
            Fail("an array of " + a.typeText +
                 " holds no numbers: images need bools, integers or "
                 "floats");
    }
}

// ---- Numbers to cells ----

// Turns values into cells: above the threshold where there is one, else 0 and 1 as they are,
// remembering the range of the values so that the error for other values can show it.
class TCellRule {
public:
    explicit TCellRule(const std::optional<double>& threshold) : threshold_(threshold) {}

    // image, r and c count from 1 and serve only the error text. NaN is refused at once, since it
    // compares false with every threshold and would quietly become ground.
    uint8_t Cell(double v, uint64_t image, int r, int c) {
        if (std::isnan(v))
            Fail("image " + std::to_string(image) + " holds NaN at cell (" + std::to_string(r) +
                 ", " + std::to_string(c) + ")");
        min_ = std::min(min_, v);
        max_ = std::max(max_, v);
        // The comparison is strict: with a threshold of 127, the value 127 gives 0 and 128 gives
        // 1.
        if (threshold_)
            return v > *threshold_ ? 1 : 0;
        // Only noted here, not thrown, so that Finish can state the range over all the values
        // seen.
        if (v != 0 && v != 1)
            notBinary_ = true;
        return v != 0 ? 1 : 0;
    }
    // Throws where values other than 0 and 1 came without a threshold.
    void Finish() const {
        // With a threshold the flag is never set, so this passes. Without one, the cells made so
        // far must not be used until this has returned.
        if (notBinary_)
            Fail("the values run from " + NumberText(min_) + " to " + NumberText(max_) +
                 ", not only 0 and 1: give --threshold T (a cell is figure where its value is "
                 "above T)");
    }

private:
    std::optional<double> threshold_;
    double min_ = std::numeric_limits<double>::infinity();
    double max_ = -std::numeric_limits<double>::infinity();
    bool notBinary_ = false;
};

// The images' size and count from a count of images and the cells each has (in rows x cols
// where the file says so): --rows and --cols where the file gives one axis for the cells, and
// checked against the file's where it gives two. Refuses what a set file cannot hold.
struct TImageShape {
    uint64_t total = 0, count = 0;
    int rows = 0, cols = 0;
};

// total counts the images in the file and cells the values in each; rc has a value only where the
// file itself splits an image into rows and columns. In how, a rows, cols or first of 0 means not
// given.
TImageShape ShapeOf(uint64_t total, uint64_t cells, std::optional<std::pair<uint64_t, uint64_t>> rc,
                    const TArrayImport& how) {
    TImageShape s;
    s.total = total;
    uint64_t rows = 0, cols = 0;
    if (rc) {
        std::tie(rows, cols) = *rc;
        if ((how.rows && uint64_t(how.rows) != rows) || (how.cols && uint64_t(how.cols) != cols))
            Fail("the images are " + std::to_string(rows) + " x " + std::to_string(cols) +
                 " cells, not the " + (how.rows ? std::to_string(how.rows) : "*") + " x " +
                 (how.cols ? std::to_string(how.cols) : "*") + " that --rows and --cols give");
    } else {
        if (!how.rows && !how.cols)
            Fail("each image is " + std::to_string(cells) +
                 " values in one axis: give --rows R and --cols C");
        rows = how.rows ? uint64_t(how.rows) : 0;
        cols = how.cols ? uint64_t(how.cols) : 0;
        // One missing side follows from the other: 784 cells with --rows 28 give 28 columns. A
        // remainder leaves the side 0, which the test of the product then refuses. At most one
        // side is missing here, so neither division is by 0.
        if (!rows)
            rows = cells % cols == 0 ? cells / cols : 0;
        if (!cols)
            cols = cells % rows == 0 ? cells / rows : 0;
        // The separate test for 0 cells is needed because a derived side of 0 would make the
        // product match.
        if (rows * cols != cells || cells == 0) {
            std::string given;
            if (how.rows)
                given = "--rows " + std::to_string(how.rows);
            if (how.cols)
                given += (given.empty() ? "" : " and ") + ("--cols " + std::to_string(how.cols));
            Fail("each image is " + std::to_string(cells) + " values, which " + given +
                 " cannot take");
        }
    }
    if (rows == 0 || cols == 0)
        Fail("images of " + std::to_string(rows) + " x " + std::to_string(cols) +
             " cells hold nothing");
    // Tested on the 64-bit values, before the casts to int below could cut them.
    if (rows > uint64_t(kMaxRows) || cols > uint64_t(kMaxCols))
        Fail("images of " + std::to_string(rows) + " x " + std::to_string(cols) +
             " cells: a set holds at most 50 x 50; crop or scale the array down first");
    s.rows = int(rows);
    s.cols = int(cols);
    // The limit applies to the images taken, not to those in the file: 70000 images with a first
    // of 1000 pass with a count of 1000, while total still says 70000.
    s.count = how.first ? std::min<uint64_t>(how.first, total) : total;
    if (s.count > kMaxSetImages)
        Fail(std::to_string(total) + " images: a set holds at most " +
             std::to_string(kMaxSetImages) + "; take a part with --first N");
    return s;
}

// Handles both layouts of images, N x R x C and N x (R * C), in either axis order, by reducing
// them to three strides over one flat run of items.
TArrayImages ImagesOfNumbers(const TArray& a, const TArrayImport& how) {
    if (a.shape.size() != 2 && a.shape.size() != 3)
        Fail("an array of shape " + a.ShapeText() +
             (a.shape.size() == 1 ? " is a list (of labels?), not of images"
                                  : " is not taken: images are N x R x C, or N x (R * C) with "
                                    "--rows and --cols"));
    const bool three = a.shape.size() == 3;
    const uint64_t total = a.shape[0];
    // In the three-axis case this serves only as a stride, and only after ShapeOf has held both
    // sides to the set's limits.
    const uint64_t cells = three ? a.shape[1] * a.shape[2] : a.shape[1];
    const TImageShape s = ShapeOf(
        total, cells, three ? std::optional(std::pair(a.shape[1], a.shape[2])) : std::nullopt, how);

    // Item (n, r, c) of the image view, from 0, lies at n * sn + r * sr + c * sc items in.
    uint64_t sn, sr, sc;
    // For 10 images of 2 x 3, item (4, 1, 1) lies at 4 * 6 + 1 * 3 + 1 = 28 in C order. In Fortran
    // order it lies at 4 + 10 + 20 = 34 with three axes, and at 4 + 30 + 10 = 44 with two, where
    // the cells of an image are still numbered row by row along the second axis.
    if (!a.fortran) {
        sn = cells;
        sr = uint64_t(s.cols);
        sc = 1;
    } else if (three) {
        sn = 1;
        sr = total;
        sc = total * uint64_t(s.rows);
    } else {
        sn = 1;
        sr = total * uint64_t(s.cols);
        sc = total;
    }

    TArrayImages out;
    // The full number in the file, which can be larger than the number of images packed when only
    // the first ones are taken.
    out.total = total;
    out.images.Reset(static_cast<uint16_t>(s.count), static_cast<uint8_t>(s.rows),
                     static_cast<uint8_t>(s.cols));
    TCellRule rule(how.threshold);
    WithItemReader(a, [&](auto item) {
        // One grid serves all images without being cleared in between, since each image writes
        // every cell within its rows and columns.
        TBinImg grid{};
        const char* data = a.data.data();
        const std::size_t size = a.itemSize;
        for (uint64_t n = 0; n < s.count; ++n) {
            for (int r = 0; r < s.rows; ++r)
                for (int c = 0; c < s.cols; ++c) {
                    const uint64_t k = n * sn + uint64_t(r) * sr + uint64_t(c) * sc;
                    // The strides count from 0, while the grid and the error texts count from 1.
                    grid(r + 1, c + 1) = rule.Cell(item(data + k * size), n + 1, r + 1, c + 1);
                }
            // ShapeOf has held the count to 65535, so n + 1 fits in 16 bits.
            out.images.Pack(static_cast<uint16_t>(n + 1), grid);
        }
    });
    // Has to come before the return, as values other than 0 and 1 are reported only here.
    rule.Finish();
    return out;
}

// ---- CSV ----

std::string_view TrimBlanks(std::string_view s) {
    // Strips blanks outside the quotes first, then one pair of quotes; blanks inside the quotes
    // stay. A lone quote is left as it is, since the pair needs two characters.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    return s;
}

// True only when the whole field is a number: 12x, an empty field and 1e999, which is too large
// for a double, all give false. The words nan and inf do parse, and NaN is then refused by
// TCellRule.
bool ParseNumber(std::string_view s, double& v) {
    s = TrimBlanks(s);
    // from_chars accepts a minus sign but no plus, so the plus is taken off here.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && ptr == s.data() + s.size();
}

// The fields of one line, split at commas.
void SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
    // Refills the caller's vector, so its memory is reused from line to line. Empty fields count:
    // 1,,2 gives three, and a comma at the end adds an empty one.
    fields.clear();
    for (;;) {
        const std::size_t comma = line.find(',');
        fields.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        line.remove_prefix(comma + 1);
    }
}

// Works in two passes: the first finds the lines and counts the rows, which ShapeOf needs, and the
// second parses the rows taken. The lines are views into bytes, so only their positions are
// stored.
TArrayImages ImagesOfCsv(std::string_view bytes, const TArrayImport& how) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")  // the byte order mark spreadsheets write
        bytes.remove_prefix(3);
    // The lines, numbered from 1, without their ends (LF, CR LF or CR); empty ones left out.
    // Past what a set can take (a header line and 65 535 rows) they are only counted.
    std::vector<std::pair<std::size_t, std::string_view>> lines;
    uint64_t nonEmpty = 0;
    std::size_t number = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = bytes.size();
        // Empty lines are numbered too, so that the line an error names is the one an editor
        // shows.
        ++number;
        const std::string_view line = bytes.substr(pos, end - pos);
        // The order of the tests matters: an empty line must not be counted. The stored 65536
        // lines are enough for a header and the most rows ShapeOf lets through, so the index used
        // below stays within them.
        if (!TrimBlanks(line).empty() && ++nonEmpty <= kMaxSetImages + 1)
            lines.emplace_back(number, line);
        // CR LF counts as one line end; otherwise its LF would add an empty line and put the
        // numbers out. For a last line without an end, pos lands one past the size, which ends the
        // loop.
        pos = end + (bytes.substr(end, 2) == "\r\n" ? 2 : 1);
    }
    if (lines.empty())
        Fail("the CSV file holds no rows");

    std::vector<std::string_view> fields;
    SplitFields(lines[0].second, fields);
    const std::size_t width = fields.size();
    const std::size_t labelColumn = std::size_t(how.labelColumn);
    if (labelColumn > width)
        Fail("--label-column " + std::to_string(labelColumn) + ", but line " +
             std::to_string(lines[0].first) + " has " + std::to_string(width) + " columns");
    // A first line with a field that is no number names the columns.
    bool header = false;
    for (std::size_t i = 0; i < width && !header; ++i) {
        double v;
        // The label column is left out of the test because labels may be words in every row: with
        // labels in column 1, a first line of cat,0,1 is data, not a header.
        header = i + 1 != labelColumn && !ParseNumber(fields[i], v);
    }
    const std::size_t firstRow = header ? 1 : 0;
    const uint64_t total = nonEmpty - firstRow;
    // The first line, header or not, sets the width; a label column of 0 means none and takes
    // nothing off.
    const uint64_t cells = width - (labelColumn ? 1 : 0);
    const TImageShape s = ShapeOf(total, cells, std::nullopt, how);

    TArrayImages out;
    out.total = total;
    out.images.Reset(static_cast<uint16_t>(s.count), static_cast<uint8_t>(s.rows),
                     static_cast<uint8_t>(s.cols));
    TCellRule rule(how.threshold);
    TBinImg grid{};
    for (uint64_t n = 0; n < s.count; ++n) {
        const auto& [lineNumber, line] = lines[firstRow + n];
        SplitFields(line, fields);
        if (fields.size() != width)
            Fail("line " + std::to_string(lineNumber) + " has " + std::to_string(fields.size()) +
                 " columns, line " + std::to_string(lines[0].first) + " has " +
                 std::to_string(width));
        // Counts the number columns only, so that a label column in the middle of a line does not
        // shift the cells after it.
        std::size_t k = 0;
        for (std::size_t i = 0; i < width; ++i) {
            if (i + 1 == labelColumn) {
                // One label is added for each row taken, which keeps the labels in step with the
                // images.
                out.labels.emplace_back(TrimBlanks(fields[i]));
                continue;
            }
            double v;
            if (!ParseNumber(fields[i], v))
                Fail("line " + std::to_string(lineNumber) + ", column " + std::to_string(i + 1) +
                     ": '" + std::string(TrimBlanks(fields[i]).substr(0, 20)) + "' is no number");
            // Cells come row by row: with 3 columns, k = 4 gives r = 1 and c = 1, which is grid(2,
            // 2).
            const int r = int(k / std::size_t(s.cols)), c = int(k % std::size_t(s.cols));
            grid(r + 1, c + 1) = rule.Cell(v, n + 1, r + 1, c + 1);
            ++k;
        }
        out.images.Pack(static_cast<uint16_t>(n + 1), grid);
    }
    rule.Finish();
    return out;
}

// ---- Labels ----

std::string LabelOfItem(const TArray& a, const char* p, uint64_t n) {
    // Integers are read as integers here, not through WithItemReader, whose doubles would change
    // the digits of large 64-bit labels. n, counted from 1, serves only the error text.
    const bool swap = a.bigEndian != (std::endian::native == std::endian::big);
    switch (a.kind) {
        case 'b':
        case 'u': {
            uint64_t v = 0;
            switch (a.itemSize) {
                case 1:
                    v = static_cast<unsigned char>(*p);
                    break;
                case 2:
                    v = LoadItem<uint16_t>(p, swap);
                    break;
                case 4:
                    v = LoadItem<uint32_t>(p, swap);
                    break;
                default:
                    v = LoadItem<uint64_t>(p, swap);
            }
            return std::to_string(v);
        }
        case 'i': {
            int64_t v = 0;
            switch (a.itemSize) {
                case 1:
                    v = static_cast<signed char>(*p);
                    break;
                case 2:
                    v = LoadItem<int16_t>(p, swap);
                    break;
                case 4:
                    v = LoadItem<int32_t>(p, swap);
                    break;
                default:
                    v = LoadItem<int64_t>(p, swap);
            }
            return std::to_string(v);
        }
        case 'S': {
            std::string_view s(p, a.itemSize);
            // NumPy fills short strings up to the item size with zero bytes, so the text ends at
            // the first one; without one, the whole item is the label.
            s = s.substr(0, s.find('\0'));
            return std::string(s);
        }
        case 'U': {
            std::string s;
            // Each character takes four bytes in the array's byte order, and a zero one starts the
            // padding.
            for (std::size_t i = 0; i < a.itemSize; i += 4) {
                const uint32_t cp = LoadItem<uint32_t>(p + i, swap);
                if (cp == 0)
                    break;
                // AppendUtf8 takes only Unicode scalar values, so surrogates and numbers past the
                // last code point must be stopped before it.
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
                    Fail("label " + std::to_string(n) +
                         " holds a character that is none in Unicode");
                AppendUtf8(s, cp);
            }
            return s;
        }
        default:
            Fail("labels of " + a.typeText + " are not taken: integers or strings are");
    }
}

}  // namespace

// Looks at no more than the first six bytes, so the start of a file is enough. CSV has no magic
// number and comes out as None, as does input too short for a test.
TArrayFormat ArrayFormatOf(std::string_view b) {
    if (b.substr(0, kNpyMagic.size()) == kNpyMagic)
        return TArrayFormat::Npy;
    if (b.size() >= 2 && b[0] == '\x1f' && b[1] == '\x8b')
        return TArrayFormat::Gzip;
    // Two zero bytes alone would match many other files, so the type code must be known and the
    // number of axes not 0.
    if (b.size() >= 4 && b[0] == 0 && b[1] == 0 && IdxTypeOf(static_cast<uint8_t>(b[2])) &&
        b[3] != 0)
        return TArrayFormat::Idx;
    return TArrayFormat::None;
}

// Capitals in the name do not matter, but the suffixes have to be given in small letters, as only
// the name is lowered. A name that is nothing but the suffix, such as .csv, does not count.
bool HasCsvName(std::string_view name) {
    auto endsWith = [name](std::string_view suffix) {
        if (name.size() <= suffix.size())
            return false;
        for (std::size_t i = 0; i < suffix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(name[name.size() - suffix.size() + i])) !=
                suffix[i])
                return false;
        return true;
    };
    return endsWith(".csv") || endsWith(".csv.gz");
}

// Goes by the name for CSV and by the first bytes for the rest. A gzip file counts whatever it
// holds, since nothing is unpacked here.
bool IsArrayFile(const std::string& path) {
    struct stat st {};
    // Checked before the file is opened, because opening a named pipe to read would wait for a
    // writer.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (HasCsvName(path))
        return true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    char head[8];
    ssize_t got = 0;
    // A read interrupted by a signal is tried again; any other error ends the loop with got below
    // 0 and gives false.
    while ((got = ::read(fd, head, sizeof head)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    return got > 0 && ArrayFormatOf(std::string_view(head, std::size_t(got))) != TArrayFormat::None;
}

std::string Gunzip(std::string_view bytes, std::size_t limit) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip header and check the gzip trailer,
    // instead of its own format.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        Fail("zlib could not be started");
    // Frees zlib's state on every way out, the exceptions from Fail and resize among them; it is
    // made only after inflateInit2 has succeeded.
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};
    std::string out;
    std::size_t produced = 0, fed = 0;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() > limit)
                Fail("the gzip data unpacks to more than " + std::to_string(limit >> 20) + " MiB");
            const std::size_t grown = std::max<std::size_t>(out.size() * 2, std::size_t{1} << 16);
            // The buffer starts at 64 KiB and doubles, but stops one byte past the limit. That
            // extra byte is how output of exactly limit bytes is told from output that is too
            // long.
            out.resize(std::min(grown, limit + 1));
        }
        // zlib counts in uInt, which is narrower than size_t on 64-bit systems, so both sides are
        // handed over in pieces it can count.
        const std::size_t inChunk =
            std::min<std::size_t>(bytes.size() - fed, std::numeric_limits<uInt>::max());
        const std::size_t outChunk =
            std::min<std::size_t>(out.size() - produced, std::numeric_limits<uInt>::max());
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + fed));
        z.avail_in = uInt(inChunk);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        z.avail_out = uInt(outChunk);
        const int rc = inflate(&z, Z_NO_FLUSH);
        // What zlib left over is taken off the piece it was offered; these two totals are what the
        // next round starts from.
        fed += inChunk - z.avail_in;
        produced += outChunk - z.avail_out;
        if (rc == Z_STREAM_END) {
            if (fed == bytes.size())
                break;
            // gzip -c a b > ab: members one after the other make one stream.
            if (ArrayFormatOf(bytes.substr(fed)) != TArrayFormat::Gzip)
                Fail("the file holds more after the end of its gzip data");
            // Readies zlib for the next member's header while the output goes on behind what is
            // already there.
            inflateReset(&z);
            continue;
        }
        if (rc == Z_DATA_ERROR)
            Fail(std::string("the gzip data is corrupt (") + (z.msg ? z.msg : "no detail") + ")");
        if (rc == Z_MEM_ERROR)
            throw std::bad_alloc();
        // Z_BUF_ERROR only says that no progress was possible; the test below and the growing
        // buffer at the top of the loop deal with its two causes.
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            Fail("the gzip data cannot be read (zlib error " + std::to_string(rc) + ")");
        // With all input used and room still free, zlib has nothing more to give, yet the stream
        // has not ended. If the room is used up instead, more output may be waiting and the loop
        // goes on. Empty input ends here too.
        if (fed == bytes.size() && z.avail_out != 0)
            Fail("the gzip data is cut short");
    }
    // The stream may end just as the extra byte is filled, before the test at the top of the loop
    // has seen it.
    if (produced > limit)
        Fail("the gzip data unpacks to more than " + std::to_string(limit >> 20) + " MiB");
    out.resize(produced);
    return out;
}

// The first bytes take precedence over csv: a NumPy array in a file with a CSV name is still read
// as NumPy. The bytes are expected unpacked, as ReadArrayFileBytes returns them, so gzip data
// found here was packed twice.
TArrayImages ImagesOfArray(std::string_view bytes, bool csv, const TArrayImport& how) {
    switch (ArrayFormatOf(bytes)) {
        case TArrayFormat::Npy:
            return ImagesOfNumbers(NpyArray(bytes), how);
        case TArrayFormat::Idx:
            return ImagesOfNumbers(IdxArray(bytes), how);
        case TArrayFormat::Gzip:
            Fail("gzip data inside gzip data is not taken");
        case TArrayFormat::None:
            break;
    }
    if (!csv)
        Fail("no NumPy, IDX or CSV file: its first bytes are no magic number these formats have");
    return ImagesOfCsv(bytes, how);
}

bool LabelsOfArray(std::string_view bytes, std::vector<std::string>& labels, uint64_t& total,
                   std::size_t keep) {
    // Returns false, with labels and total untouched, when the bytes are neither NumPy nor IDX; an
    // array that is one of these but unfit for labels throws instead. total gets the full count
    // even where keep cuts the list short.
    TArray a;
    switch (ArrayFormatOf(bytes)) {
        case TArrayFormat::Npy:
            a = NpyArray(bytes);
            break;
        case TArrayFormat::Idx:
            a = IdxArray(bytes);
            break;
        default:
            return false;
    }
    // A second axis of length 1 leaves the items in the same places in either axis order, so the
    // loop below can step through both shapes alike.
    if (!(a.shape.size() == 1 || (a.shape.size() == 2 && a.shape[1] == 1)))
        Fail("labels of shape " + a.ShapeText() + ": one label an image, in one axis, is taken");
    // Tested here as well as in LabelOfItem, which is never called when there are no items or keep
    // is 0.
    if (a.kind == 'f')
        Fail("labels of " + a.typeText + " are not taken: integers or strings are");
    total = a.shape[0];
    labels.clear();
    labels.reserve(std::size_t(std::min<uint64_t>(total, keep)));
    for (uint64_t n = 0; n < total && n < keep; ++n)
        labels.push_back(LabelOfItem(a, a.data.data() + n * a.itemSize, n + 1));
    return true;
}

std::string ReadArrayFileBytes(const std::string& path) {
    // The limit applies twice: here to the file as stored and in Gunzip to what it unpacks to,
    // since a small gzip file can grow to a great size.
    std::optional<std::string> bytes = ReadFileBytes(path, false, kMaxArrayBytes);
    if (!bytes)
        Fail("the file is larger than " + std::to_string(kMaxArrayBytes >> 30) + " GiB");
    if (ArrayFormatOf(*bytes) == TArrayFormat::Gzip)
        return Gunzip(*bytes, kMaxArrayBytes);
    // The move is written out because a string inside an optional would otherwise be copied on
    // return.
    return std::move(*bytes);
}

// Writes format version 1 with one unsigned byte for each cell and the axes image, row, column in
// C order, which NpyArray and ImagesOfNumbers read back without a threshold.
std::string NpyOfSet(const TPackedSet& set) {
    std::string header = "{'descr': '|u1', 'fortran_order': False, 'shape': (" +
                         std::to_string(set.Count()) + ", " + std::to_string(set.Rows()) + ", " +
                         std::to_string(set.Cols()) + "), }";
    // The magic, the version, the length and the header end on a multiple of 64 bytes, so that
    // the data starts aligned, as NumPy writes it.
    const std::size_t prefix = kNpyMagic.size() + 4;
    // For 100 images of 28 x 28 the text has 66 characters; with the 10 bytes before it and the
    // newline that makes 77, so 51 spaces bring it to 128. The outer remainder keeps a header that
    // already fits from getting 64 more.
    header.append((64 - (prefix + header.size() + 1) % 64) % 64, ' ');
    header += '\n';
    std::string out(kNpyMagic);
    out += '\x01';
    out += '\x00';
    // The length counts the padding and the newline and goes low byte first: 118 is written as 76
    // 00.
    out += char(header.size() & 0xFF);
    out += char(header.size() >> 8);
    out += header;
    const std::size_t cells = std::size_t(set.Rows()) * set.Cols();
    const std::size_t start = out.size();
    out.resize(start + std::size_t(set.Count()) * cells);
    char* p = out.data() + start;
    // n is wider than the 16-bit image number on purpose: with 65535 images a 16-bit counter would
    // wrap to 0 and the loop would never end.
    for (uint32_t n = 1; n <= set.Count(); ++n)
        for (int r = 1; r <= set.Rows(); ++r)
            for (int c = 1; c <= set.Cols(); ++c)
                *p++ = char(set.Cell(static_cast<uint16_t>(n), r, c));
    return out;
}
