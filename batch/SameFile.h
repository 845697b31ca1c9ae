#pragma once
// An output that is one of the command's own inputs: writing it would put the result over
// what the result is made of (`report ls.img ts.img -o ts.img` would turn the test set into
// the page), so the subcommands refuse it before they write anything. The same file is the
// same device and inode, whatever the names: a link or a second hard link is caught too.

#include <string>
#include <vector>

// Whether output is a file apart from every one of inputs. When it is one of them, prints
// "OUTPUT: the same file as the input INPUT; nothing is written" and returns false. An output
// that does not exist yet (or cannot be looked at) is apart: its own write reports the rest.
bool OutputApartFromInputs(const std::string& output, const std::vector<std::string>& inputs);
