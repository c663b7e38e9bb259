// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_cli_cases.h - one session of kelo commands with the output each must
 * give, run against the simulator and, in the guest, against the real
 * module through /dev/kelo0. Both boards start the same way: bound, kicking
 * off, controller version 1.5, board 7, card 3, register block at 0x44.
 * "@DEV@" stands for the device name kelo reports, "@FACES@" for what info
 * adds of the board's gpiochip and watchdog device (each world names them).
 */
#ifndef KELO_CLI_CASES_H
#define KELO_CLI_CASES_H

#include <string>

// Holds a scripted command session as a table, with the stdout, stderr and exit status each
// command must give, and a helper that puts the device name into the expected text. The entries
// share the state of one board, so they have to run in table order. Status 0 is success, 1 is a
// command refused with an errno in the message, and 2 is a usage error, whose message ends with
// the --help hint.
struct kelo_cli_case {
	// One command line without the program name, its words separated by single spaces.
	const char *args;
	// Can hold a partial result although the command fails: "gpio get 4 8" prints 4=0 before pin 8
	// is refused.
	const char *out;
	// Errors are expected here in plain words even under --json, where stdout carries the JSON
	// error object as well.
	const char *err;
	int status;
};

constexpr kelo_cli_case kelo_cli_cases[] = {
	{ "pins",
	  "pin  line  read  drive\n"
	  "0    20    yes   yes\n1    21    yes   yes\n2    22    yes   yes\n3    23    yes   yes\n"
	  "4    19    yes   yes\n5    18    yes   yes\n6    17    yes   yes\n7    16    yes   yes\n"
	  "8    5     no    yes\n9    6     no    yes\n10   7     no    yes   watchdog kick line\n"
	  "11   8     yes   no\n",
	  "", 0 },
	{ "gpio set 0=1 4=0 7=1", "0=1 4=0 7=1\n", "", 0 },
	{ "gpio get 0 4 7", "0=1 4=0 7=1\n", "", 0 },
	{ "gpio set 0=0 7=0", "0=0 7=0\n", "", 0 },
	{ "gpio get", "0=0 1=0 2=0 3=0 4=0 5=0 6=0 7=0 11=0\n", "", 0 },
	{ "--json gpio get 0 7 0",
	  "{\"device\":\"@DEV@\",\"command\":\"gpio get\",\"result\":{\"pins\":[{\"pin\":0,\"value\":0},"
	  "{\"pin\":7,\"value\":0},{\"pin\":0,\"value\":0}]}}\n", "", 0 },
	/* Pins are decimal: 010 is pin 10, never pin 8; the error names it as typed. */
	{ "gpio get 010", "", "kelo: @DEV@: gpio get 010: pin 10 cannot be read (EFAULT: Bad address)\n", 1 },
	{ "gpio set 0=1 00=0", "",
	  "kelo: gpio set: pin 0 given twice ('0=1', '00=0')\nTry 'kelo --help' for more information.\n", 2 },
	{ "gpio get 0x1", "", "kelo: gpio get: invalid pin '0x1'\nTry 'kelo --help' for more information.\n", 2 },
	{ "gpio get 4 8", "4=0\n", "kelo: @DEV@: gpio get 8: pin 8 cannot be read (EFAULT: Bad address)\n", 1 },
	{ "gpio set 11=1", "", "kelo: @DEV@: gpio set 11=1: pin 11 cannot be driven (EFAULT: Bad address)\n", 1 },
	{ "gpio get 12", "", "kelo: gpio get: no pin '12' (pins 0-11)\nTry 'kelo --help' for more information.\n", 2 },
	{ "gpio set 0=1 12=1", "", "kelo: gpio set: no pin '12' (pins 0-11)\nTry 'kelo --help' for more information.\n", 2 },
	{ "info", "version=1 reversion=5 board_id=7 card_id=3@FACES@\n", "", 0 },
	{ "--json info",
	  "{\"device\":\"@DEV@\",\"command\":\"info\",\"result\":{\"version\":1,\"reversion\":5,\"board_id\":7,"
	  "\"card_id\":3@FACES@}}\n",
	  "", 0 },
	{ "scan",
	  "count=2\n"
	  "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
	  "00: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
	  "10: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
	  "20: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
	  "30: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
	  "40: -- -- -- -- 44 -- -- -- -- -- -- -- -- -- -- --\n"
	  "50: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
	  "60: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
	  "70: -- -- -- -- -- -- -- -- 78 -- -- -- -- -- -- --\n",
	  "", 0 },
	/* The library cannot tell whether the register block took the write. */
	{ "reg114 lo 3", "reg114_lo_sent=3\n", "", 0 },
	{ "reg114 hi 0x8", "reg114_hi_sent=8\n", "", 0 },
	{ "reg114 lo 010", "",
	  "kelo: @DEV@: reg114 lo 010: register 0x114 field value 10 out of range 0-8 (EINVAL: Invalid argument)\n", 1 },
	{ "reg114 hi 9", "",
	  "kelo: @DEV@: reg114 hi 9: register 0x114 field value 9 out of range 0-8 (EINVAL: Invalid argument)\n", 1 },
	{ "--json reg114 hi 9",
	  "{\"device\":\"@DEV@\",\"command\":\"reg114 hi\",\"error\":{\"errno\":22,\"name\":\"EINVAL\",\"item\":\"9\","
	  "\"reason\":\"register 0x114 field value 9 out of range 0-8\",\"message\":\"register 0x114 field value 9 "
	  "out of range 0-8 (EINVAL: Invalid argument)\"}}\n",
	  "kelo: @DEV@: reg114 hi 9: register 0x114 field value 9 out of range 0-8 (EINVAL: Invalid argument)\n", 1 },
	{ "wdt kick", "wdt_sent=kick\n", "", 0 },
	{ "wdt 0x63", "wdt_sent=nokick\n", "", 0 },
	{ "wdt bogus", "", "kelo: wdt: invalid mode 'bogus'\nTry 'kelo --help' for more information.\n", 2 },
	{ "--json wdt 1x", "{\"device\":\"@DEV@\",\"command\":\"wdt\",\"error\":{\"errno\":22,\"name\":\"EINVAL\","
	  "\"item\":\"1x\",\"usage\":true,\"message\":\"invalid mode '1x'\"}}\n",
	  "kelo: wdt: invalid mode '1x'\nTry 'kelo --help' for more information.\n", 2 },
};

/* The board's gpiochip and watchdog device, as info prints them. */
struct kelo_cli_faces {
	std::string gpiochip;
	std::string watchdog;
};

inline std::string kelo_cli_expand(const char *text, const std::string &device, const kelo_cli_faces &f)
{
	std::string s = text;
	for (std::size_t at = s.find("@DEV@"); at != std::string::npos; at = s.find("@DEV@", at))
		s.replace(at, 5, device);
	std::size_t at = s.find("@FACES@");
	if (at != std::string::npos) {
		bool json = s[0] == '{';
		/* and the watchdog device's sysfs state: a board as bound, never opened */
		std::string faces = json ? ",\"gpiochip\":\"" + f.gpiochip + "\",\"watchdog\":\"" + f.watchdog +
						   "\",\"watchdog_state\":\"inactive\",\"watchdog_timeout\":5,"
						   "\"watchdog_nowayout\":false,\"watchdog_bootstatus\":0"
					 : " gpiochip=" + f.gpiochip + " watchdog=" + f.watchdog +
						   " watchdog_state=inactive watchdog_timeout=5 watchdog_nowayout=0"
						   " watchdog_bootstatus=0";
		s.replace(at, 7, faces);
	}
	return s;
}

#endif /* KELO_CLI_CASES_H */
