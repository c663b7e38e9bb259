// SPDX-License-Identifier: GPL-2.0
#ifndef GB_LIFECYCLE_H
#define GB_LIFECYCLE_H

namespace gb {

/* Bind, unbind and the host's unload with this many boards; the table and JSON. */
int run_lifecycle(int boards, int rounds);

} // namespace gb

#endif /* GB_LIFECYCLE_H */
