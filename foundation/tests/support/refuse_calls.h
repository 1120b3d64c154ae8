#pragma once

namespace xq_test {

// From now on, the calling process cannot switch a descriptor's blocking mode: fcntl F_SETFL
// and ioctl FIONBIO fail with EPERM. Meant for a child made by run_isolated; throws when the
// system does not allow the filter.
void refuse_blocking_mode_switch();

// From now on, setsockopt of this level and option fails with EPERM in the calling process.
void refuse_socket_option(int level, int option);

} // namespace xq_test
