// SPDX-License-Identifier: GPL-2.0
/*
 * fuzz_run.h - one fuzz input's run: what it reads of the input, what the
 * reference model knows of the boards, and the steps that drive both.
 * The input's decoding is in fuzz_input.cpp, the model's predictions in
 * fuzz_model.cpp, the steps in kelo_fuzz.cpp.
 */
#ifndef KELO_FUZZ_RUN_H
#define KELO_FUZZ_RUN_H

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kelo_ap.h"
#include "kelo_commands.hpp"
#include "sim_host.h"
#include "ukern.h"

namespace kelo_fuzz {

constexpr std::uint64_t tick_us = 1000000;	/* keep-alive period */
constexpr std::uint64_t mcu_info_us = 60000;	/* three controller reads of 20 ms */
constexpr int mcu_info_xfers = 6;		/* request and reply, three times */
constexpr int scan_probes = 128;
constexpr unsigned int max_clock_ms = 5000;	/* longest clock step */

/* The model's rows: one per command it predicts, in the catalogue's order. */
enum row { row_gpio, row_wdt, row_mcu_info, row_scan, row_lo, row_hi, row_none };
constexpr kelo_u32 row_numbers[] = {
	KELO_GPIO, KELO_WDT, KELO_MCU_INFO, KELO_I2C_SCAN, KELO_REG114_LO, KELO_REG114_HI,
};
constexpr int rows = sizeof(row_numbers) / sizeof(row_numbers[0]);

/* The model predicts every command of the catalogue, in its order. */
constexpr bool rows_are_the_catalogue()
{
	if (rows != kelo::command_count)
		return false;
	for (int i = 0; i < rows; i++)
		if (row_numbers[i] != kelo::commands[i].number)
			return false;
	return true;
}
static_assert(rows_are_the_catalogue(), "a model row for each command of kelo_commands.hpp");

inline row row_of(kelo_u32 cmd)
{
	for (int i = 0; i < rows; i++)
		if (row_numbers[i] == cmd)
			return row(i);
	return row_none;
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/*
 * Whether a fault of this kind may set bits of a reply that the bus would
 * have left clear (fuzz_model.cpp says it of every kind of the table, or
 * the build fails).
 */
bool fault_may_set_bits(board::fault_kind kind);
/* How many times what occurs in text. */
int count_of(const std::string &text, const char *what);

/* Reads the input field by field; past its end every field is zero. */
struct reader {
	const std::uint8_t *p;
	std::size_t n;

	bool done() const { return n == 0; }
	std::uint8_t u8()
	{
		if (!n)
			return 0;
		n--;
		return *p++;
	}
	std::uint16_t u16() { return std::uint16_t(u8() | u8() << 8); }
	std::uint32_t u32() { return std::uint32_t(u16()) | std::uint32_t(u16()) << 16; }
};

/* The command's argument: one mapped range (or none) and the address given. */
struct user_arg {
	unsigned long addr = 0;
	unsigned long base = 0;		/* 0: nothing mapped */
	long off = 0;			/* addr - base */
	std::size_t len = 0;
	ukern::prot prot = ukern::prot::read_write;
	std::vector<std::uint8_t> bytes;	/* contents before the command */

	bool covers(std::size_t n) const
	{
		return base && off >= 0 && std::size_t(off) + n <= len;
	}
	bool readable(std::size_t n) const { return covers(n) && prot != ukern::prot::none; }
	/* Bytes a copy of n bytes to addr gets through before it faults. */
	std::size_t writable_prefix(std::size_t n) const
	{
		if (!base || off < 0 || std::size_t(off) >= len || prot != ukern::prot::read_write)
			return 0;
		return std::min(n, len - std::size_t(off));
	}
	kelo_u32 u32_at_arg() const
	{
		kelo_u32 v;
		std::memcpy(&v, bytes.data() + off, sizeof(v));
		return v;
	}
	/* Memory as a copy of src to addr leaves it. */
	std::vector<std::uint8_t> after_copy_out(const void *src, std::size_t n) const
	{
		std::vector<std::uint8_t> out = bytes;
		if (std::size_t k = writable_prefix(n))
			std::memcpy(out.data() + off, src, k);
		return out;
	}
};

/* What the model knows of one board. */
struct board_ref {
	bool bound = false;
	bool bus = true;
	bool regblock = true;
	bool faulted = false;	/* a fault added since the last clear */
	bool bits_may_rise = false;	/* one of them may set bits of a reply */
	int flag = 0;
	int tog = 0;
	std::uint64_t next_due = 0;
	std::uint64_t pins_seen = 0;	/* set-pin calls already compared */
	std::vector<board::pin_event> expect;
};

/* A command as the board was before it, and what it returned and logged. */
struct cmd_seen {
	int board;
	kelo_u32 cmd;
	const user_arg *arg;
	long ret;
	std::string log;
	kelo_u32 reg_before;
	kelo_u32 levels;
	ukern::copy_counts copies;
	int wdt_commands;
	mcu_info_s info_before;
};

/* What the model expects of a command. */
struct cmd_expect {
	long ret = 0;
	std::uint64_t xfers = 0;
	std::vector<std::uint8_t> mem;	/* the argument's range afterwards */
	bool reg_may_change = false;
};

class fuzz_run {
public:
	explicit fuzz_run(reader &in);
	void run();

private:
	[[noreturn]] void fail(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
	void check(bool ok, const char *what)
	{
		if (!ok)
			fail("%s", what);
	}

	void trace(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
	void ticks_until(std::uint64_t t);
	void check_boards();
	kelo_u32 pick_cmd();
	user_arg make_arg();

	void step_cmd(int i);
	/* What the model expects of one command, from what it saw; one per row. */
	void expect_unknown(const cmd_seen &s, cmd_expect &e);
	void expect_gpio(const cmd_seen &s, cmd_expect &e);
	void expect_wdt(const cmd_seen &s, cmd_expect &e);
	void expect_mcu_info(const cmd_seen &s, cmd_expect &e);
	void expect_scan(const cmd_seen &s, cmd_expect &e);
	void expect_reg114(const cmd_seen &s, row rw, cmd_expect &e);
	void step_cmd_unbound(int i, kelo_u32 cmd, const user_arg &a, struct file *file);
	void step_clock();
	void step_bind(int i);
	void step_unbind(int i);
	void step_fault(int i);

	void check_mcu_info(int i);
	void check_reg(int i, row r, kelo_u32 v, kelo_u32 before);

	reader &in_;
	sim_board_config cfg_[2];
	std::unique_ptr<sim_host> host_;
	board_ref ref_[2];
	int boards_ = 1;
	std::uint64_t now_ = 0;
	int step_ = -1;
	const char *what_ = "setup";
};

} // namespace kelo_fuzz

#endif /* KELO_FUZZ_RUN_H */
