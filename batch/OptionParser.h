#pragma once
// The options and arguments of a command line, parsed by the rules the program's users have
// always typed, and the help that lists them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One option of a command line: --Name (and -Short where it has one letter too), with a value
// after it when ValueName is not empty ("--test N", "--test=N").
struct TOption {
    TOption(std::string name, std::string description, std::string valueName = {},
            std::string shortName = {})
        : Name(std::move(name)),
          Description(std::move(description)),
          ValueName(std::move(valueName)),
          Short(std::move(shortName)) {}
    std::string Name;
    std::string Description;
    std::string ValueName;
    std::string Short;
};

// The options and arguments of one subcommand, and what a command line gave them. The rules
// are those the program's users have always typed: "--name value" and "--name=value", a single
// dash as good as two ("-measure hamming"), "-o FILE", a repeated option's last value, "--"
// ending the options, and "-" alone an argument.
class TOptionParser {
public:
    void AddOption(TOption option);
    // syntax stands for the argument in a synopsis ("[TEST-SET]"); the help lists it by name.
    void AddPositional(std::string name, std::string description, std::string syntax = {});

    // Parses args, the subcommand's name first. False when they were not understood; the
    // reason is in ErrorText().
    bool Parse(const std::vector<std::string>& args);
    std::string ErrorText() const;

    // name is an option's Name or Short.
    bool IsSet(std::string_view name) const;
    // The value an option was last given; empty when it was not.
    std::string Value(std::string_view name) const;
    const std::vector<std::string>& Positional() const { return positional_; }

    // "Options:" and the options, each description wrapped beside the names, then
    // "Arguments:" and the arguments.
    std::string HelpText() const;

private:
    struct TArgument {
        std::string Name, Description, Syntax;
    };
    // The option with the name, or -1.
    int Find(std::string_view name) const;
    // The option named arg (from its dashes on) takes its value: after "=" or the next argument.
    bool TakeValue(int option, const std::string& arg, std::size_t nameEnd,
                   std::vector<std::string>::const_iterator& next,
                   std::vector<std::string>::const_iterator end);

    std::vector<TOption> options_;
    std::vector<TArgument> arguments_;
    std::vector<std::vector<std::string>> values_;  // per option, each value given
    std::vector<bool> set_;
    std::vector<std::string> positional_, unknown_;
    std::string error_;
};

// A whole number as the command line writes it: blanks around it, a sign, decimal digits that
// fit an int. False for anything else.
bool ParseInt(std::string_view text, int* value);
