#pragma once

namespace lexaro {

// Makes sure descriptors 0, 1 and 2 are open, opening /dev/null on each one that is closed.
// Call it first in main, before anything opens a file: a program started with stdout or stderr
// closed would otherwise hand that number to the next device it opens (a port, a board node),
// and everything printed would be written into the device. Returns false when /dev/null cannot
// be opened; the program should then end at once without printing.
bool OpenStandardDescriptors();

}  // namespace lexaro
