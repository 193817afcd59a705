#pragma once

#include <cstdint>
#include <vector>

#include "scheduling/program_entry.h"

namespace lexaro {

// Sorted insertion into the time-ordered list starting at head. The entry goes in front of every
// entry with the same FireTime, except that it never goes in front of head: when head has the
// same FireTime it goes directly after head. The walk starts at from (head when none); from must
// not lie after the entry's place.
void InsertByTime(ProgramEntry*& head, ProgramEntry* entry, ProgramEntry* from = nullptr);

// Builds a time-ordered list of entries given one by one in row order, in exactly the order that
// inserting them one by one with InsertByTime gives, but in O(n log n). The builder is kept
// between passes, so that a loop restart reuses its storage.
class TimeOrderBuilder {
  public:
    void Clear();
    // The next row's entry and its fire time.
    void Add(ProgramEntry* entry, Nanoseconds fire_time);
    // Links the entries added since Clear and returns the head (none when nothing was added).
    ProgramEntry* Thread();

  private:
    struct Key {
        Nanoseconds fire_time;
        // Tie class in the top bits, then the row counted down (later rows first).
        std::uint64_t tie;
        ProgramEntry* entry;
    };
    std::vector<Key> keys_;
    Nanoseconds earliest_ = 0;
    bool any_ = false;
};

// The same for a whole row order at once (FireTime already set).
ProgramEntry* ThreadByTime(const std::vector<ProgramEntry*>& row_order, TimeOrderBuilder& builder);

}  // namespace lexaro
