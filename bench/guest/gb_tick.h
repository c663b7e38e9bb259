// SPDX-License-Identifier: GPL-2.0
/*
 * gb_tick.h - the keep-alive tick's period, measured in the guest.
 */
#ifndef GB_TICK_H
#define GB_TICK_H

namespace gb {

struct tick_options {
	int boards;	/* boards the host module is loaded with */
	int seconds;	/* how long kicking runs */
	int load;	/* command-load processes; 0: idle */
	bool load_mcu;	/* the load includes controller-information reads */
	const char *label;
};

/* Measures every board's tick periods; prints and emits JSON. */
int run_tick(const tick_options &opt);

} // namespace gb

#endif /* GB_TICK_H */
