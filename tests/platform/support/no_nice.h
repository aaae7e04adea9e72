#pragma once
// Takes from the calling thread (only) the right to raise thread priorities,
// so that a test sees the refusal most accounts get. An account without
// that right has nothing to give up.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

inline bool dropNiceCapability() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned bit = 1u << (CAP_SYS_NICE % 32);
    data[CAP_SYS_NICE / 32].effective &= ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace testsupport
