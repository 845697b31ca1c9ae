#pragma once
// The texts the program itself may show in its error box: the file errors, the floating-point
// and integer faults, the scroll bar's range error and the store's capacity error. Anything
// else in the box (a library's message, "Unknown error") is a fault.

#include <string>
#include <vector>

// Every fixed text, without the full stop the box adds.
std::vector<std::string> AllProgramErrorTexts();
// True for one of those, or for "I/O error " followed by a positive number.
bool IsProgramErrorText(const std::string& text);
