// SPDX-License-Identifier: GPL-2.0
/*
 * gb_lock.h - what contention on a board costs in the guest: the CPU of
 * callers that wait for one another, and a kick's latency behind a busy bus.
 */
#ifndef GB_LOCK_H
#define GB_LOCK_H

namespace gb {

/* Both measurements, for the given rounds; prints and emits JSON. */
int run_lock(int rounds, const char *label);

} // namespace gb

#endif /* GB_LOCK_H */
