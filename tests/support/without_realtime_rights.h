#pragma once

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

namespace lexaro {

// While it lives, the calling thread (and the threads it starts) may not use the real-time
// class: CAP_SYS_NICE out of the effective set (the permitted set keeps it), RLIMIT_RTPRIO's
// soft limit at 0. What a desktop user without rights gets; given back at the end.
class WithoutRealtimeRights {
  public:
    WithoutRealtimeRights() {
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3];
        std::copy(std::begin(saved_), std::end(saved_), std::begin(lowered));
        lowered[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
        syscall(SYS_capset, &header_, lowered);
        getrlimit(RLIMIT_RTPRIO, &rtprio_);
        const rlimit none{0, rtprio_.rlim_max};
        setrlimit(RLIMIT_RTPRIO, &none);
    }
    ~WithoutRealtimeRights() {
        setrlimit(RLIMIT_RTPRIO, &rtprio_);
        syscall(SYS_capset, &header_, saved_);
    }
    WithoutRealtimeRights(const WithoutRealtimeRights&) = delete;
    WithoutRealtimeRights& operator=(const WithoutRealtimeRights&) = delete;

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3]{};
    rlimit rtprio_{};
};

}  // namespace lexaro
