// SPDX-License-Identifier: GPL-2.0
/* ukern_internal.h - what the stand-ins share among themselves. */
#ifndef UKERN_INTERNAL_H
#define UKERN_INTERNAL_H

#include <string>

namespace ukern {

void warn(const std::string &what);
void umem_reset();
void workqueue_reset(bool real_time);
void faces_reset();
void ratelimit_reset();

} // namespace ukern

#endif /* UKERN_INTERNAL_H */
