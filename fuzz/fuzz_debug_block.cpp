// The debug block's header rules on any header: the writer's (LogMessage appends only inside the
// block and moves Used only by what it appended) and the viewer's (TakeMessagesOut reads only
// inside the area). Input: 16 header bytes, one byte of switches, then the text.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "diagnostics/dMsgLog.h"
#include "diagnostics/dmsglog_block.h"
#include "diagnostics/dmsglog_take_out.h"
#include "fuzz/fuzz_check.h"
#include "platform/shared_memory.h"

namespace {

using namespace lexaro;

constexpr std::int32_t kViewerBufferSize = kLogBlockMapSize - kLogHeaderSize;

// The block is created once; no viewer listens, so a writer that asks for room gets no answer
// at once instead of waiting a second.
struct Block {
    Block() : name("/lexaro-fuzz-" + std::to_string(getpid())) {
        setenv("LEXARO_DMSGLOG_NAME", name.c_str(), 1);
        memory = SharedMemory::Create(name, kLogBlockMapSize, 0600);
        FUZZ_CHECK(memory.IsMapped());
        std::atexit([] { SharedMemory::Remove(LogBlockName()); });
    }
    LogBlockHeader& Header() const { return *reinterpret_cast<LogBlockHeader*>(memory.Data()); }

    std::string name;
    SharedMemory memory;
};

void Writer(const Block& block, const LogBlockHeader& start, bool valid_magic,
            std::string_view text) {
    LogBlockHeader& header = block.Header();
    header = start;
    if (valid_magic) header.Magic = kLogBlockMagic;
    const std::int32_t used_before = header.Used;
    LogMessage(text);
    const std::int32_t used_after = header.Used;
    if (used_after == used_before) return;
    // Appended: the text (cut at its first zero, maybe shortened) and its zero, inside the block.
    FUZZ_CHECK(header.Magic == kLogBlockMagic);
    FUZZ_CHECK(used_before >= 0 && used_after > used_before);
    const auto appended = static_cast<std::size_t>(used_after - used_before - 1);
    FUZZ_CHECK(kLogHeaderSize + static_cast<std::size_t>(used_after) <= kLogBlockMapSize);
    FUZZ_CHECK(appended <= text.size());
    const char* at =
        reinterpret_cast<const char*>(block.memory.Data()) + kLogHeaderSize + used_before;
    FUZZ_CHECK(std::memcmp(at, text.data(), appended) == 0 && at[appended] == '\0');
}

void Viewer(const LogBlockHeader& start, std::string_view bytes) {
    // The area on the heap with exactly the viewer's size, so a read past it is seen.
    const auto area = std::make_unique<char[]>(kViewerBufferSize);
    std::memcpy(area.get(), bytes.data(), std::min<std::size_t>(bytes.size(), kViewerBufferSize));
    LogBlockHeader header = start;
    const std::string taken = TakeMessagesOut(header, area.get(), kViewerBufferSize);
    FUZZ_CHECK(header.Used == 0);
    const bool sane = start.Used >= 0 && start.Used <= kViewerBufferSize;
    FUZZ_CHECK(taken.size() == (sane ? static_cast<std::size_t>(start.Used) : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Block block;
    if (size < kLogHeaderSize + 1) return 0;
    LogBlockHeader start;
    std::memcpy(&start, data, kLogHeaderSize);
    const std::uint8_t switches = data[kLogHeaderSize];
    const std::string_view rest(reinterpret_cast<const char*>(data) + kLogHeaderSize + 1,
                                size - kLogHeaderSize - 1);
    if (switches & 1)
        Viewer(start, rest);
    else
        Writer(block, start, switches & 2, rest);
    return 0;
}
