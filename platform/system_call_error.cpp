/*
 * Pairs a failed call's name with its errno and turns the two into readable text.
 */
#include "platform/system_call_error.h"

#include <cerrno>

#include "platform/notifier.h"

namespace lexaro {

std::string SystemCallError::Text() const {
    return call + ": " + SystemErrorText(error);
}

SystemCallError LastSystemCallError(const char* call) {
    return {call, errno};
}

}  // namespace lexaro
