#pragma once

// Makes system calls fail on purpose. A test links the library lexaro_failing_calls, whose
// open, openat, read, write, fsync and rename stand in front of the C library's for the whole
// process; they pass every call through except those a test arms here.

#include <string>

namespace lexaro::test {

// The call named (open, openat, read, write, fsync, rename) fails with error_number, skip calls
// after arming, count times; only calls on paths under folder count (for read, write and fsync:
// the path of the descriptor). The open of a folder counts as "open_folder", so that its fsync
// can be told from the file's ("fsync_folder").
void FailCall(const std::string& call, int error_number, const std::string& folder, int skip = 0,
              int count = 1);
// Disarms; returns how many calls were made to fail.
int StopFailingCalls();

}  // namespace lexaro::test
