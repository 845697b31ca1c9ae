#pragma once
// Error lines on standard error, "morvex-batch: file: text", and the steps whose errors they
// report, memory that runs out among them.

#include <functional>
#include <string>
#include <string_view>

// One line on standard error: the program's name, ": " and text.
void ErrLine(std::string_view text);
// "name: text", the form of every error that concerns one file or one image.
void ErrLine(std::string_view name, std::string_view text);

// Runs step, which reads or writes file; an error it raises is printed as "file: text", and
// memory that runs out as "file: out of memory while doing" ("while reading it"). Returns
// whether step went through.
bool FileStepDone(const std::string& file, const std::string& doing,
                  const std::function<void()>& step);
bool FileStepDone(const std::string& file, const std::function<void()>& step);
// "name: out of memory while doing" for the innermost activity that memory running out ended,
// or "name: out of memory" when it ended none.
void ActivityOutOfMemoryLine(std::string_view name);

// What the program does with file for the time this lives ("classifying its images"): should
// memory run out meanwhile, the subcommand ends with the one line "file: out of memory while
// doing" and status 1 rather than an abort. The innermost one that was left by the exception
// names it.
class TActivity {
public:
    TActivity(std::string file, std::string doing);
    ~TActivity();
    TActivity(const TActivity&) = delete;
    TActivity& operator=(const TActivity&) = delete;

private:
    std::string file_, doing_;
    int exceptions_;
};
