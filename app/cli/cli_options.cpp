/*
 * Sorts a command's arguments into options and operands in one left-to-right pass, then answers
 * lookups over the recorded options. ParseArguments stops at the first unknown or malformed
 * option, leaving error set and keeping what it parsed before that point. Value and LastOf scan
 * the options from the end, so the last occurrence wins.
 */
#include "app/cli/cli_options.h"

#include <algorithm>

namespace lexaro::cli {

bool ParsedArguments::Has(const std::string& name) const {
    return std::any_of(options.begin(), options.end(),
                       [&](const auto& o) { return o.first == name; });
}

std::optional<std::string> ParsedArguments::Value(const std::string& name) const {
    // Scanning backwards returns the latest value: with "--width 800 --width 900" the result is
    // "900".
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (it->first == name) return it->second;
    return std::nullopt;
}

std::optional<std::string> ParsedArguments::LastOf(std::initializer_list<const char*> names) const {
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        for (const char* name : names)
            if (it->first == name) return it->first;
    return std::nullopt;
}

ParsedArguments ParseArguments(const Arguments& args, std::initializer_list<KnownOption> known) {
    ParsedArguments parsed;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-", any argument not starting with a dash, and everything after "--" are
        // operands.
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // Only the first '=' splits, so "--from=a=b" gives the name "--from" and the value "a=b".
        // Without '=', npos makes substr take the whole argument as the name.
        const auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const auto option = std::find_if(known.begin(), known.end(),
                                         [&](const KnownOption& s) { return name == s.name; });
        if (option == known.end()) {
            parsed.error = "unknown option '" + name + "'";
            return parsed;
        }
        if (!option->takes_value) {
            if (equals != std::string::npos) {
                parsed.error = "option '" + name + "' takes no value";
                return parsed;
            }
            parsed.options.emplace_back(name, "");
        } else if (equals != std::string::npos) {
            parsed.options.emplace_back(name, arg.substr(equals + 1));
        } else if (i + 1 < args.size()) {
            // The next argument is consumed as the value even when it starts with a dash, so it
            // never becomes an operand.
            parsed.options.emplace_back(name, args[++i]);
        } else {
            parsed.error = "option '" + name + "' needs a value";
            return parsed;
        }
    }
    return parsed;
}

bool AsksForHelp(const Arguments& args) {
    for (const std::string& arg : args) {
        // Help is looked for only before "--", so in "x -- -h" the "-h" stays an operand.
        if (arg == "--") return false;
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

}  // namespace lexaro::cli
