/*
 * Test helpers that copy a TlxProgram's rows to and from plain StoredEntry values holding the four
 * fields a project file keeps. Tests can then compare whole programs with == and print any
 * mismatch.
 */
#pragma once

#include <ostream>
#include <vector>

#include "scheduling/tTProg.h"

namespace lexaro::test_support {

// The stored fields of an entry.
struct StoredEntry {
    double start;
    double interval;
    PatternWord pattern;
    std::int32_t iterations;
    bool operator==(const StoredEntry&) const = default;
};

// Prints the pattern in hex, then switches the stream back to decimal so the iterations and later
// output are not printed in hex.
inline std::ostream& operator<<(std::ostream& out, const StoredEntry& e) {
    return out << "{" << e.start << ", " << e.interval << ", 0x" << std::hex << e.pattern
               << std::dec << ", " << e.iterations << "}";
}

// Rows come out in the program's current row order, index 0 to EntryCount() - 1.
inline std::vector<StoredEntry> StoredEntries(const TlxProgram& program) {
    std::vector<StoredEntry> entries;
    for (int row = 0; row < program.EntryCount(); ++row) {
        const ProgramEntry& e = program.Entry(row);
        entries.push_back({e.Start, e.Interval, e.Pattern, e.Iterations});
    }
    return entries;
}

inline void AppendEntries(TlxProgram& program, const std::vector<StoredEntry>& entries) {
    for (const StoredEntry& s : entries) {
        // Append returns a reference to a new row. Only the four stored fields are set, and the
        // rest keep what Append gave them.
        ProgramEntry& e = program.Append();
        e.Start = s.start;
        e.Interval = s.interval;
        e.Pattern = s.pattern;
        e.Iterations = s.iterations;
    }
}

}  // namespace lexaro::test_support
