/*
 * The constructor saves root's supplementary groups and switches the effective ids, and the
 * destructor puts them back; the static helpers prepare files for the test.
 */
#include "tests/reliability/Unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uid_t kNobody = 65534;

void NobodyIds(uid_t* uid, gid_t* gid) {
    *uid = kNobody;
    *gid = kNobody;
    if (const passwd* pw = ::getpwnam("nobody")) {
        *uid = pw->pw_uid;
        *gid = pw->pw_gid;
    }
}

}  // namespace

Unprivileged::Unprivileged() {
    if (::geteuid() != 0) {
        active_ = true;
        return;
    }
    uid_t uid;
    gid_t gid;
    NobodyIds(&uid, &gid);
    // A size of 0 asks only for the number of groups.
    const int n = ::getgroups(0, nullptr);
    groups_.resize(n > 0 ? std::size_t(n) : 0);
    if (n > 0 && ::getgroups(n, groups_.data()) < 0)
        groups_.clear();
    // The user changes last, because setting the groups and the group id needs root's rights.
    if (::setgroups(0, nullptr) != 0 || ::setegid(gid) != 0 || ::seteuid(uid) != 0) {
        why_ =
            std::string("root could not take the rights of user nobody: ") + std::strerror(errno);
        ::seteuid(0);
        ::setegid(0);
        ::setgroups(groups_.size(), groups_.data());
        return;
    }
    // Stays false when the process was not root, so the destructor then restores nothing.
    dropped_ = true;
    active_ = true;
}

Unprivileged::~Unprivileged() {
    if (!dropped_)
        return;
    // Failing here would leave the rest of the test program without its rights.
    if (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(groups_.size(), groups_.data()) != 0)
        std::abort();
}

void Unprivileged::OpenUp(const std::string& folder) {
    ::chmod(folder.c_str(), 0777);
}

void Unprivileged::GiveAway(const std::string& path) {
    // Inside an active scope the effective user is not root, so this does nothing there: call it
    // before the scope begins.
    if (::geteuid() != 0)
        return;
    uid_t uid;
    gid_t gid;
    NobodyIds(&uid, &gid);
    ::chown(path.c_str(), uid, gid);
}
