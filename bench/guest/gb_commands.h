// SPDX-License-Identifier: GPL-2.0
/*
 * gb_commands.h - the command benchmark of the guest.
 */
#ifndef GB_COMMANDS_H
#define GB_COMMANDS_H

namespace gb {

/* Times every command group for the given rounds; prints and emits JSON. */
int run_commands(int rounds);

} // namespace gb

#endif /* GB_COMMANDS_H */
