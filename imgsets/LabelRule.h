#pragma once
// An image's label, wherever one is read or made: a text without the bytes of code 32 or below
// at either end, at most kMaxLabel bytes. The reader takes it from an image's separator line;
// import takes it from a file name, an option or a list and writes it into one.

#include <cstddef>
#include <string_view>

#include "base/TextFile.h"

// The longest label: the most the reader keeps of a separator line's text.
constexpr std::size_t kMaxLabel = 64;

// A byte a label is trimmed of at either end: code 32 or below, but for byte 26. The text the
// reader hands on never holds a byte 26, which ends it, so a separator line is trimmed alike
// either way; a label from outside a set keeps its byte 26 so that LabelFault refuses it,
// rather than letting it vanish from the end of a file name or an option.
constexpr bool LabelBlank(char c) {
    return static_cast<unsigned char>(c) <= 32 && c != kEndMark;
}

// text without its LabelBlank bytes at its start and end: the label a text gives.
constexpr std::string_view TrimLabel(std::string_view text) {
    while (!text.empty() && LabelBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && LabelBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Why label (trimmed) cannot be stored in a separator line, or nullptr when it can: at most
// kMaxLabel bytes, and no CR, LF or byte 26, which would end the line or the file.
const char* LabelFault(std::string_view label);
