#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lexaro {

// The shared block of the debug channel, created and owned by the viewer. Little-endian header,
// then the messages, each followed by a zero byte.
inline constexpr std::uint32_t kLogBlockMagic = 0x09414703;
inline constexpr std::size_t kLogBlockMapSize = 0x4000;  // what a writer maps
inline constexpr std::size_t kLogHeaderSize = 16;

struct LogBlockHeader {
    std::uint32_t Magic;
    std::uint32_t Window;  // the viewer's id; names its socket
    std::int32_t BufferSize;
    std::int32_t Used;
};
static_assert(sizeof(LogBlockHeader) == kLogHeaderSize);

// Writer and viewer live in different processes and change Used and read BufferSize while the
// other runs: every access to those goes through these.
inline std::atomic_ref<std::int32_t> AtomicField(std::int32_t& field) {
    return std::atomic_ref<std::int32_t>(field);
}

// The shared memory name, "/dMsgLog", or the one named by LEXARO_DMSGLOG_NAME (so that tests and
// a second viewer for tests do not meet a real viewer's block).
std::string LogBlockName();

// The abstract socket name of the viewer with this Window value: the one place that says how a
// Window becomes an address.
std::string ViewerSocketName(std::uint32_t window);

// The notification datagrams. A post asks the viewer to take the messages out; a send asks the
// same and waits for the answer, which the viewer gives once it has made room.
inline constexpr char kNotifyPost = 'P';
inline constexpr char kNotifySend = 'S';
inline constexpr char kNotifyAnswer = 'A';

}  // namespace lexaro
