// SPDX-License-Identifier: GPL-2.0
/*
 * compat32.c - kelo_compat32 DEVICE COMMAND...: a 32-bit program (gcc -m32,
 * Debian's multilib) that sends the library's commands to a board, so that
 * they reach the driver through the kernel's compat ioctl path. Each
 * COMMAND prints one line "COMMAND=RESULT[ VALUE...]", RESULT being 0 or
 * -errno:
 *   info        KELO_MCU_INFO: version reversion card_id board_id
 *   scan        KELO_I2C_SCAN: the number of devices found
 *   get:N       KELO_GPIO, KELO_GPIO_GET of pin N: its value
 *   set:N:V     KELO_GPIO, KELO_GPIO_SET of pin N to V
 *   wdt:M       KELO_WDT, mode M
 *   lo:V, hi:V  KELO_REG114_LO, KELO_REG114_HI with value V
 *   nop         KELO_SIMHOST_NOP
 *   tty         isatty(): the terminal's TCGETS
 *   null        KELO_WDT with a NULL argument
 * Exit status 0 once every command was sent, whatever their results; 1 if
 * DEVICE cannot be opened; 2 for a command it does not know.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "kelo_ap.h"
#include "kelo_simhost_ioctl.h"

_Static_assert(sizeof(long) == 4 && sizeof(void *) == 4, "built as a 32-bit program");

static int result(long ret)
{
	return ret < 0 ? -errno : (int)ret;
}

/* Return 0, or -1 for a command it does not know. */
static int send(int fd, const char *command)
{
	struct kelo_gpio_s pin = { 0 };
	struct mcu_info_s info = { 0 };
	kelo_u32 a, b;
	int ret;

	if (strcmp(command, "info") == 0) {
		ret = result(ioctl(fd, KELO_MCU_INFO, &info));
		printf("%s=%d %u %u %u %u\n", command, ret, info.version,
		       info.reversion, info.card_id, info.board_id);
	} else if (strcmp(command, "scan") == 0) {
		a = 0;
		ret = result(ioctl(fd, KELO_I2C_SCAN, &a));
		printf("%s=%d %u\n", command, ret, a);
	} else if (sscanf(command, "get:%u", &a) == 1) {
		pin.cmd = KELO_GPIO_GET;
		pin.num = a;
		pin.value = 0xffffffffu;
		ret = result(ioctl(fd, KELO_GPIO, &pin));
		printf("%s=%d %u\n", command, ret, pin.value);
	} else if (sscanf(command, "set:%u:%u", &a, &b) == 2) {
		pin.cmd = KELO_GPIO_SET;
		pin.num = a;
		pin.value = b;
		printf("%s=%d\n", command, result(ioctl(fd, KELO_GPIO, &pin)));
	} else if (sscanf(command, "wdt:%u", &a) == 1) {
		printf("%s=%d\n", command, result(ioctl(fd, KELO_WDT, &a)));
	} else if (sscanf(command, "lo:%u", &a) == 1) {
		printf("%s=%d\n", command, result(ioctl(fd, KELO_REG114_LO, &a)));
	} else if (sscanf(command, "hi:%u", &a) == 1) {
		printf("%s=%d\n", command, result(ioctl(fd, KELO_REG114_HI, &a)));
	} else if (strcmp(command, "nop") == 0) {
		printf("%s=%d\n", command, result(ioctl(fd, KELO_SIMHOST_NOP, 0)));
	} else if (strcmp(command, "tty") == 0) {
		ret = isatty(fd) ? 0 : -errno;
		printf("%s=%d\n", command, ret);
	} else if (strcmp(command, "null") == 0) {
		printf("%s=%d\n", command, result(ioctl(fd, KELO_WDT, NULL)));
	} else {
		return -1;
	}
	return 0;
}

int main(int argc, char **argv)
{
	int fd, i;

	if (argc < 2) {
		fprintf(stderr, "usage: kelo_compat32 DEVICE COMMAND...\n");
		return 2;
	}
	fd = open(argv[1], O_RDWR);
	if (fd < 0) {
		fprintf(stderr, "kelo_compat32: %s: %s\n", argv[1], strerror(errno));
		return 1;
	}
	for (i = 2; i < argc; i++) {
		if (send(fd, argv[i])) {
			fprintf(stderr, "kelo_compat32: %s: unknown command\n", argv[i]);
			close(fd);
			return 2;
		}
	}
	close(fd);
	return 0;
}
