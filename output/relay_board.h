#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "output/port_texts.h"
#include "platform/notifier.h"

namespace lexaro {

// Where the search found the board.
struct BoardLocation {
    std::string device_path;
    std::size_t output_report_length = 0;
};

// The USB relay board as the relay state and port selection use it; the board over hidraw
// implements it, tests put fakes in its place.
//
// A board shows no error box itself: a failed write returns its box, and the relay output shows
// it once it has let go of its lock.
class RelayBoard {
  public:
    virtual ~RelayBoard() = default;
    // ConnectBoard in two steps, so that the search, which may take long, needs no lock. The
    // search touches no state of the board; ConnectBoard(found) forgets the previous board,
    // opens the one found (none: stays unconnected) and sends the connect report. Returns the
    // error box of a failed connect report.
    virtual std::optional<BoardLocation> SearchBoard() = 0;
    virtual std::optional<ErrorBox> ConnectBoard(const std::optional<BoardLocation>& found) = 0;
    // Why no board could be connected although one is attached (its node cannot be opened);
    // none otherwise. Touches no state of the board, like the search.
    virtual std::optional<PortProblem> AccessProblem() const { return std::nullopt; }
    // Closes the board handle and the write event, where open.
    virtual void CloseBoard() = 0;
    // The board counts as connected while a handle is held.
    virtual bool Connected() const = 0;
    // Sends the probe report; true when its write completed within 200 ms.
    virtual bool ProbeBoard() = 0;
    // After a failed probe: closes the handle only (the write event stays until the next
    // ConnectBoard); the board then counts as not connected.
    virtual void DropHandle() = 0;
    // Builds the output report for the relay byte and writes it with WriteReport. Returns the
    // error box of a failed write.
    virtual std::optional<ErrorBox> WriteRelays(std::uint8_t relay_byte) = 0;
};

}  // namespace lexaro
