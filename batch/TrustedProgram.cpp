#include "batch/TrustedProgram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

// Why the file or folder at path may be changed by someone other than root or this user.
std::string Untrusted(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return path.native() + " belongs to user " + std::to_string(st.st_uid) +
               ", neither root nor the user running this program";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return path.native() + " is writable by " +
               ((st.st_mode & S_IWOTH) != 0 ? "anyone" : "its group");
    return {};
}

}  // namespace

std::string UntrustedProgramReason(const std::string& program, const std::string& top) {
    const std::filesystem::path end = std::filesystem::path(top).lexically_normal();
    std::filesystem::path at = std::filesystem::path(program).lexically_normal();
    for (;;) {
        if (std::string reason = Untrusted(at); !reason.empty())
            return reason;
        // The layout's top, or the root of the file system for a program that is not below it.
        if (at == end || at == at.parent_path() || !at.has_relative_path())
            return {};
        at = at.parent_path();
    }
}
