#pragma once
// Whether a program found beside this one may be started. A folder that others may write to
// lets them put a program of their own in its place: a copy of morvex-batch left in a folder
// under /tmp would start whatever another local user put at ../libexec/morvex relative to it.
// So the program, and every folder from it up to the top of the layout it belongs to, must
// belong to root or to the user this process runs as, and be writable by no group and no
// other user.

#include <string>

// Why program may not be started, as a phrase ("/tmp/x is writable by its group or by anyone");
// empty when it may. top is the folder the layout starts at (the common parent of bin/ and
// libexec/); program lies below it. Folders above top are not looked at. A program or folder
// that cannot be looked at gives no reason here: starting it reports that.
std::string UntrustedProgramReason(const std::string& program, const std::string& top);
