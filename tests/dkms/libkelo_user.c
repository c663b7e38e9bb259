// SPDX-License-Identifier: GPL-2.0
/*
 * libkelo_user.c - a program of libkelo-dev's users, built against the
 * installed package with its pkg-config file: a client over a transport of
 * its own that answers pin 4 high. Prints what it saw, one name=value per
 * line, for the package test to compare.
 */
#include <stdio.h>

#include <libkelo.h>

static unsigned int seen_cmd;

static int answer_pin_4_high(void *ctx, unsigned int cmd, void *arg)
{
	struct kelo_gpio_s *rec = arg;

	(void)ctx;
	seen_cmd = cmd;
	if (cmd == KELO_GPIO && rec->cmd == KELO_GPIO_GET)
		rec->value = rec->num == 4;
	return 0;
}

int main(void)
{
	struct libkelo_client *c = libkelo_client_new(answer_pin_4_high, NULL);
	unsigned int value = 7;
	int ret;

	if (!c)
		return 1;
	ret = libkelo_gpio_get(c, 4, &value);
	printf("get4=%d value=%u cmd=0x%08x\n", ret, value, seen_cmd);
	printf("readable8=%d drivable11=%d\n", libkelo_pin_readable(8), libkelo_pin_drivable(11));
	libkelo_close(c);
	return 0;
}
