// lexaro-cli's option parsing on any arguments: NUL bytes separate them in the input.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/cli/cli_options.h"
#include "app/cli/cli_output.h"
#include "fuzz/fuzz_check.h"

// Arguments starts with one empty argument that gathers every byte before the first NUL, and each
// NUL opens another, so "a\0\0b" gives "a", "", "b", and n NUL bytes give n + 1 arguments.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lexaro::cli;
    Arguments args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back(static_cast<char>(data[i]));
    }
    // Of the three options, only --port takes a value.
    const ParsedArguments parsed =
        ParseArguments(args, {{"--loop", false}, {"--no-loop", false}, {"--port", true}});
    if (parsed.error.empty()) {
        for (const auto& [name, value] : parsed.options)
            FUZZ_CHECK(name == "--loop" || name == "--no-loop" || name == "--port");
        // An option with its value may use two arguments, so options and operands together never
        // outnumber the arguments.
        FUZZ_CHECK(parsed.operands.size() + parsed.options.size() <= args.size());
    }
    (void)AsksForHelp(args);
    for (const std::string& arg : args) {
        std::string error;
        const auto choice = ParsePortOption(arg, error);
        // A choice comes back exactly when no error was set.
        FUZZ_CHECK(choice.has_value() == error.empty());
        (void)ParsePortSelector(arg);
        const std::string shown = Escaped(arg);
        // Escaped text must hold no control byte and no DEL.
        for (const char c : shown) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
    return 0;
}
