/*
 * Defines the one counter that the header's inline functions share.
 */
#include "host/base/host_pass.h"

uint64_t host_pass_detail::pass = 0;
