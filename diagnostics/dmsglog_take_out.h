#pragma once

#include <cstdint>
#include <string>

#include "diagnostics/dmsglog_block.h"

namespace lexaro {

// The viewer's side of the block: takes every message out of area (the bytes after the header,
// buffer_size of them) and lowers Used to 0. A writer may append meanwhile: Used is only lowered
// from the value whose bytes were copied, otherwise the rest is copied too. A Used that no writer
// leaves (negative, beyond buffer_size, or lowered by someone else) starts the block afresh.
std::string TakeMessagesOut(LogBlockHeader& header, const char* area, std::int32_t buffer_size);
// The same into a buffer of at least buffer_size bytes, allocating nothing (so it may run under
// a bus-error guard); returns the number of bytes taken.
std::int32_t TakeMessagesOutInto(LogBlockHeader& header, const char* area, std::int32_t buffer_size,
                                 char* into);

}  // namespace lexaro
