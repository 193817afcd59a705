#pragma once

#include <string_view>

namespace lexaro {

// The debug channel to an external log viewer (lexaro-logview). Silent when no viewer runs:
// then a call costs one failed open of the shared block.

// Appends the text (up to its first zero byte, if any) to the viewer's block and notifies the
// viewer. When the block is full the viewer is asked for room, for at most a second in all;
// then the message is dropped. A block whose header is not valid gets nothing.
void LogMessage(std::string_view text);

// Logs the system's text for an errno value (0: the calling thread's errno), or the value as a
// signed decimal number when the system has no text for it.
void LogLastError(int code);

}  // namespace lexaro
