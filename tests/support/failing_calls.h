#pragma once

// Makes system calls fail on purpose. A test links the library lexaro_failing_calls, whose
// open, read, write, fsync, rename, shm_open, ftruncate, mmap, socket, setsockopt and bind stand
// in front of the C library's for the whole process; they pass every call through except those a
// test arms here.

#include <string>

namespace lexaro::test {

// The call named fails with error_number, skip calls after arming, count times; only calls on
// paths under folder count. The path of a call on a descriptor (read, write, fsync, ftruncate,
// mmap) is the descriptor's; of shm_open the object's name ("/dMsgLog"); of a socket call its
// family ("netlink", "unix"). The open of a folder counts as "open_folder", so that its fsync can
// be told from the file's ("fsync_folder"). mmap counts only mappings of a descriptor.
void FailCall(const std::string& call, int error_number, const std::string& folder, int skip = 0,
              int count = 1);
// A write under folder puts only the first half of its bytes in, and says so, count times.
void ShortenWrites(const std::string& folder, int skip = 0, int count = 1);
// Disarms; returns how many calls were made to fail.
int StopFailingCalls();

}  // namespace lexaro::test
