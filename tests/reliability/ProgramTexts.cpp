/*
 * The fixed texts come from constructing each error and taking its what(), so they follow the
 * error classes; the check tries that list first, then accepts a numbered I/O error by its form.
 */
#include "tests/reliability/ProgramTexts.h"

#include <algorithm>
#include <cctype>

#include "base/Errors.h"

std::vector<std::string> AllProgramErrorTexts() {
    std::vector<std::string> texts;
    for (int code : {InOutError::kFileNotFound, InOutError::kPathNotFound,
                     InOutError::kTooManyOpenFiles, InOutError::kAccessDenied,
                     InOutError::kReadBeyondEnd, InOutError::kDiskFull, InOutError::kInvalidNumber})
        texts.push_back(InOutError(code).what());
    texts.push_back(InvalidFloatOpError().what());
    texts.push_back(FloatDivByZeroError().what());
    texts.push_back(DivByZeroError().what());
    texts.push_back(ScrollBarRangeError().what());
    texts.push_back(CapacityError().what());
    texts.push_back(CancelError(CancelError::Operation::Read).what());
    texts.push_back(CancelError(CancelError::Operation::Write).what());
    return texts;
}

bool IsProgramErrorText(const std::string& text) {
    // Built at the first call and kept for later ones.
    static const std::vector<std::string> texts = AllProgramErrorTexts();
    if (std::find(texts.begin(), texts.end(), text) != texts.end())
        return true;
    // "I/O error 40" passes here; the bare prefix, "I/O error 05" and "I/O error 5x" do not.
    const std::string prefix = "I/O error ";
    if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
        text[prefix.size()] == '0')
        return false;
    // Taking unsigned char matters: isdigit is undefined for the negative values a plain char may
    // hold.
    return std::all_of(text.begin() + std::ptrdiff_t(prefix.size()), text.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}
