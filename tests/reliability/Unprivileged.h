#pragma once
// Root ignores permission bits, so a test that needs a file it cannot read or a folder it
// cannot write runs that part as the unprivileged user "nobody": while an Unprivileged scope
// lives, the process's effective user and group are nobody's and it has no supplementary
// groups. The real user stays root, so the scope gives the rights back when it ends.
//
// Outside root nothing changes and the permission bits already apply; Active() then tells
// whether they do (false when root could not drop its rights).

#include <sys/types.h>

#include <string>
#include <vector>

class Unprivileged {
public:
    Unprivileged();
    ~Unprivileged();
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

    // True when permission bits apply to this process now.
    bool Active() const { return active_; }
    // Why they do not, for a skip message.
    const std::string& Why() const { return why_; }

    // Makes a folder (and what the test puts in it) reachable by the unprivileged user.
    static void OpenUp(const std::string& folder);
    // Makes the unprivileged user the owner of path, so that it may change its permissions.
    static void GiveAway(const std::string& path);

private:
    bool dropped_ = false;
    bool active_ = false;
    std::string why_;
    std::vector<gid_t> groups_;
};
