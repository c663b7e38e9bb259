// SPDX-License-Identifier: GPL-2.0
/*
 * tsc_khz.c - prints this machine's TSC rate in kHz, measured against
 * CLOCK_MONOTONIC_RAW over 200 ms.
 *
 * Under QEMU's TCG a guest's TSC is the host's. The guest's boot CPU derives
 * its delay loop from a TSC calibration, but a second CPU calibrates its own
 * loop against the timer, which TCG makes unreliable (seen 20% short), and
 * mdelay() then depends on the CPU it runs on. scripts/guest-run hands the
 * guest lpj= computed from this rate, for every CPU.
 */
#include <stdio.h>
#include <time.h>
#include <x86intrin.h>

static double seconds(void)
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC_RAW, &t);
	return t.tv_sec + t.tv_nsec * 1e-9;
}

int main(void)
{
	struct timespec wait = { 0, 200000000 };
	double t0 = seconds();
	unsigned long long c0 = __rdtsc();
	double t1;
	unsigned long long c1;

	nanosleep(&wait, NULL);
	t1 = seconds();
	c1 = __rdtsc();
	printf("%.0f\n", (double)(c1 - c0) / (t1 - t0) / 1000.0);
	return 0;
}
