#pragma once
// The text of a file error in a line of morvex-batch.
//
// The windows' texts suit an error box over a name just chosen in a dialog. In a shell the
// name was typed, and "Invalid filename" for a folder that does not exist, or "File access
// denied" for a folder typed where a file belongs, leaves the user to guess. Where the file
// system shows what is wrong with the path, the line says that instead; any other error keeps
// the window's text, followed by what the error adds for the shell (its detail).

#include <string>

class InOutError;

// "the folder out does not exist" for out/page.html, "set.img is no folder" for set.img/x.img,
// "a folder, not a file" for a folder given as a set; else the window's text and its detail.
std::string ShellErrorText(const InOutError& error, const std::string& path);
