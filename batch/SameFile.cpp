/*
 * Compares device and inode numbers from stat, which follows links, to find whether an output
 * would overwrite one of the inputs.
 */
#include "batch/SameFile.h"

#include <sys/stat.h>

#include "batch/Console.h"

bool OutputApartFromInputs(const std::string& output, const std::vector<std::string>& inputs) {
    struct stat out {};
    if (::stat(output.c_str(), &out) != 0)
        return true;
    for (const std::string& input : inputs) {
        struct stat in {};
        // An input that stat fails on counts as apart.
        if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
            ErrLine(output, "the same file as the input " + input + "; nothing is written");
            return false;
        }
    }
    return true;
}
