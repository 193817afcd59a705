#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/commands.h"

namespace lexaro::cli {

struct KnownOption {
    const char* name;  // with its dashes: "--port"
    bool takes_value;
};

// A command's arguments sorted into options and operands. Options may stand before, between or
// after the operands, as "--name value" or "--name=value"; "--" ends the options.
struct ParsedArguments {
    std::vector<std::string> operands;
    std::vector<std::pair<std::string, std::string>> options;  // in the order given
    std::string error;                                         // empty when the arguments parse

    bool Has(const std::string& name) const;
    // The value of the option given last under that name.
    std::optional<std::string> Value(const std::string& name) const;
    // Which of the names was given last, if any.
    std::optional<std::string> LastOf(std::initializer_list<const char*> names) const;
};

ParsedArguments ParseArguments(const Arguments& args, std::initializer_list<KnownOption> known);

// True when the arguments ask for help ("--help" or "-h" before any "--").
bool AsksForHelp(const Arguments& args);

}  // namespace lexaro::cli
