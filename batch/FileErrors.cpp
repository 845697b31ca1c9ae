#include "batch/FileErrors.h"

#include <limits.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/Errors.h"

namespace {

// What keeps the folders of path from being reached, as the user typed them: the first one
// that is missing or is no folder. Empty when every folder is there, or one cannot be looked
// at (no search permission), which the window's text then covers.
std::string UnreachableFolder(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (path[slash - 1] == '/')
            continue;
        const std::string folder = path.substr(0, slash);
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0)
            return errno == ENOENT ? "the folder " + folder + " does not exist" : std::string();
        if (!S_ISDIR(st.st_mode))
            return folder + " is no folder";
    }
    return {};
}

bool NameTooLong(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return true;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end - start > NAME_MAX)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string ShellErrorText(const InOutError& error, const std::string& path) {
    if (error.Code() == InOutError::kPathNotFound && !path.empty()) {
        const std::string folder = UnreachableFolder(path);
        if (!folder.empty())
            return folder;
        if (NameTooLong(path))
            return "the name is too long";
    } else if (error.Code() == InOutError::kAccessDenied) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return "a folder, not a file";
    }
    if (error.Detail().empty())
        return error.what();
    return error.what() + ("; " + error.Detail());
}
