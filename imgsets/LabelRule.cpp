/*
 * Tests a label's length before its bytes and returns the first fault found.
 */
#include "imgsets/LabelRule.h"

static_assert(kMaxLabel == 64, "the fault's text names the length");

const char* LabelFault(std::string_view label) {
    if (label.size() > kMaxLabel)
        return "a label is at most 64 bytes";
    for (const char c : label)
        if (c == kCR || c == kLF || c == kEndMark)
            return "a label holds no CR, LF or byte 26";
    // An empty label also gets here, so it passes.
    return nullptr;
}
