#include "base/Errors.h"

#include <sys/stat.h>

#include <cerrno>

InOutError::InOutError(int code) : InOutError(code, TextFor(code)) {}

std::string InOutError::TextFor(int code) {
    switch (code) {
        case kFileNotFound:
            return "File not found";
        case kPathNotFound:
            return "Invalid filename";
        case kTooManyOpenFiles:
            return "Too many open files";
        case kAccessDenied:
            return "File access denied";
        case kReadBeyondEnd:
            return "Read beyond end of file";
        case kDiskFull:
            return "Disk full";
        case kInvalidNumber:
            return "Invalid numeric input";
        default:
            return "I/O error " + std::to_string(code);
    }
}

namespace {

// True when the folder part of path names an existing directory ("" means the current one).
bool FolderExists(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return true;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

InOutError InOutError::FromErrno(int err, const std::string& path) {
    switch (err) {
        case ENOENT:
            if (path.empty() || !FolderExists(path))
                return InOutError(kPathNotFound);
            return InOutError(kFileNotFound);
        case ENOTDIR:
        case ENAMETOOLONG:
            return InOutError(kPathNotFound);
        case EMFILE:
        case ENFILE:
            return InOutError(kTooManyOpenFiles);
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return InOutError(kAccessDenied);
        case ENOSPC:
        case EDQUOT:
            return InOutError(kDiskFull);
        default:
            // The raw number, even where it equals one of the codes above (EIO is 5 on
            // Linux, which must not read as "File access denied").
            return InOutError(err, "I/O error " + std::to_string(err));
    }
}

CapacityError::CapacityError()
    : MorvexError("Image set too large: at most 100 images of at most 50 x 50 cells") {}
