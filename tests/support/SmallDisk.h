#pragma once
// A small file system of its own (a tmpfs mounted on a fresh folder) that a test can fill to
// the last byte, to see what a write that runs out of room leaves behind. Mounting needs root;
// elsewhere Active() is false and Why() says so, for GTEST_SKIP.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

class SmallDisk {
public:
    // inodes: how many files and folders it holds (0: as many as tmpfs gives by itself).
    explicit SmallDisk(std::size_t bytes, std::size_t inodes = 0) {
        std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        if (inodes > 0)
            options += ",nr_inodes=" + std::to_string(inodes);
        if (::mount("morvex-test", dir_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted_ = true;
        else
            why_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(dir_.Path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Active() const { return mounted_; }
    const std::string& Why() const { return why_; }
    std::string File(const std::string& name) const { return dir_.File(name); }
    std::string Write(const std::string& name, const std::string& bytes) const {
        return dir_.Write(name, bytes);
    }
    const std::filesystem::path& Path() const { return dir_.Path(); }

    // Fills what room is left with a file of its own, so that the next write that needs a new
    // block fails (the last block of a file still takes bytes up to its end). Again after a
    // write freed room, with one more file.
    void Fill() {
        std::ofstream filler(dir_.File(".filler-" + std::to_string(++fillers_)), std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), std::streamsize(block.size())))
            filler.flush();
        filler.clear();
        // The last partial block: byte by byte until nothing more fits.
        while (filler.put('f') && filler.flush()) {
        }
    }
    // Takes every inode left with empty files of its own, so that the next new file fails
    // (ENOSPC) while bytes still fit.
    void FillInodes() {
        for (int n = 0;; ++n) {
            const std::string name = dir_.File(".filler-inode-" + std::to_string(n));
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0)
                break;
            ::close(fd);
        }
    }
    // The names in the disk's folder other than the fillers, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
            if (e.path().filename().string().rfind(".filler-", 0) != 0)
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    TempDir dir_;
    bool mounted_ = false;
    int fillers_ = 0;
    std::string why_;
};
