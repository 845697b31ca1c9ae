#include "batch/PictureProgram.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/Errors.h"
#include "batch/Console.h"
#include "batch/TrustedProgram.h"

namespace {

// This program's own file, as the kernel names it; empty when it cannot say.
std::filesystem::path SelfPath() {
    // The kernel's name for this program's own file, not argv[0], the PATH or the current
    // folder: a program of the same name anywhere else is never started. A link to
    // morvex-batch elsewhere still finds the picture program beside the real file.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !self.is_absolute())
        return {};
    return self;
}

}  // namespace

std::string PictureProgramPath() {
    const std::filesystem::path self = SelfPath();
    if (self.empty())
        return {};
    return (self.parent_path() / MORVEX_PICTURE_PROGRAM).lexically_normal().native();
}

int ExecPictureProgram(char* argv[]) {
    const std::string path = PictureProgramPath();
    if (!path.empty()) {
        // The layout's top holds bin/ and libexec/ (or the build tree's batch/ and libexec/).
        const std::string why =
            UntrustedProgramReason(path, SelfPath().parent_path().parent_path().native());
        if (!why.empty()) {
            PrepareProcess();
            ErrLine(path,
                    std::string(argv[1]) + " needs this program, which is not started: " + why);
            return kExitFailure;
        }
        // The same process goes on as the picture program: the caller waits for it, sees its
        // exit status or the signal that ended it, and its standard streams are the caller's.
        ::execv(path.c_str(), argv);
    }
    const int error = errno;
    PrepareProcess();
    if (path.empty())
        ErrLine(std::string(argv[1]) +
                " needs the picture program beside this one, and this program's own file "
                "cannot be found in /proc/self/exe");
    else
        ErrLine(path, std::string(argv[1]) + " needs this program to read and write pictures: " +
                          InOutError::FromErrno(error, path).what());
    return kExitFailure;
}
