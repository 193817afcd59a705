// lexaro-cli boards: lists the USB relay boards present and searches for the one a run would use.

#include <cstdio>
#include <string>

#include "app/cli/cli_options.h"
#include "app/cli/commands.h"
#include "output/usb_board.h"

namespace lexaro::cli {
namespace {

// Describes the board's output report size, or says it is unknown when the listing has no value
// for it.
std::string ReportLengthText(const BoardListing& board) {
    if (!board.output_report_length) return "output report length unknown";
    return "output report " + std::to_string(*board.output_report_length) + " bytes";
}

int Boards(const Arguments& args) {
    // With an empty known list, any option given to this command is a usage error (exit 2).
    const ParsedArguments parsed = ParseArguments(args, {});
    if (!parsed.error.empty()) return UsageError(kBoardsCommand, parsed.error);
    if (!parsed.operands.empty())
        return UsageError(kBoardsCommand,
                          "no arguments expected, not '" + parsed.operands[0] + "'");

    // Prints one line per listed board. When no board is present, only the search result below is
    // printed.
    for (const BoardListing& board : ListRelayBoards(kRelayBoardVendorId, kRelayBoardProductId)) {
        // open_error tests as true when the board failed to open, and its Text gives the reason
        // shown in parentheses.
        const std::string access = board.open_error
                                       ? "cannot be opened (" + board.open_error.Text() + ")"
                                       : "can be opened";
        std::string line = board.device_path + "  " + ReportLengthText(board) + "  " + access;
        // Serial and sysfs path are added only when non-empty, so the columns can differ from line
        // to line.
        if (!board.serial.empty()) line += "  serial " + board.serial;
        if (!board.sysfs_device.empty()) line += "  " + board.sysfs_device;
        std::printf("%s\n", line.c_str());
    }
    // The search of a connect, with its lines in the debug viewer.
    std::string path;
    // This search runs separately from the listing, and only its result sets the exit status: 0
    // when a board is found, 1 otherwise.
    const bool found = FindRelayBoard(kRelayBoardVendorId, kRelayBoardProductId, &path, nullptr);
    if (found) {
        std::printf("Board used: %s\n", path.c_str());
    } else {
        std::printf("No board can be used.\n");
    }
    // Flushes standard output so every line is out before the status is returned.
    std::fflush(stdout);
    return found ? kExitOk : kExitFailure;
}

}  // namespace

// The command's name, synopsis, one-line summary, help text and handler, in that order.
const Command kBoardsCommand = {
    "boards",
    "boards",
    "list the USB relay boards present and the one that would be used",
    "Lists every USB relay board present (vendor 1781, product 08c0), one line each:\n"
    "\n"
    "  DEVICE  output report N bytes  can be opened  serial S  SYSFS-PATH\n"
    "  DEVICE  output report N bytes  cannot be opened (open: Permission denied)  SYSFS-PATH\n"
    "\n"
    "The serial number is shown where the board has one. Either the device node or the sysfs\n"
    "path picks a board for run and set (--board).\n"
    "\n"
    "then searches for the board as a connect does, and prints \"Board used: DEVICE\" or \"No\n"
    "board can be used.\" The search reports each failing step to the debug viewer\n"
    "(lexaro-logview) when one runs. A board that cannot be opened for lack of permission needs\n"
    "the udev rule that comes with Lexaro (docs/usb-board.md).\n"
    "\n"
    "Exit status: 0 a board can be used, 1 none can, 2 bad usage.\n",
    Boards,
};

}  // namespace lexaro::cli
