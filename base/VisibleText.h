#pragma once
// Text that comes from data (a file name, an image's label) as the program shows it to a
// person, in a window's caption or box and on a terminal alike.

#include <string>
#include <string_view>

// Every character that would move the text (a line break, a tab), act on a terminal (an
// escape sequence) or not show at all is written as a visible escape, so the text stays on its
// one line and shows what it holds. "\n", "\r" and "\t" for those three, "\xNN" for the other
// control bytes (DEL among them) and for bytes that are no UTF-8, "\uNNNN" for the C1 controls
// and the Unicode line and paragraph separators; all else stays.
std::string VisibleText(std::string_view text);

// Appends the code point c, which must be a Unicode scalar value, to out in UTF-8.
void AppendUtf8(std::string& out, char32_t c);
