// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_state.cpp - state: the board as the simulator sees it.
 *
 * The same keys whether the board is bound or not: an unbound board's
 * record keeps the last wdt_flag the library wrote, and tick says that
 * nothing reads it.
 */
#include "json.h"
#include "sim_session.h"
#include "sim_words.h"

int sim_session::do_state(const std::vector<std::string> &args)
{
	if (!args.empty())
		return usage("state", "no arguments expected", args[0]);
	int b = cmd_board_;
	kelo_u32 lv = host_->levels(b);
	board::mcu_model m = host_->mcu(b);
	bool bound = host_->bound(b);
	unsigned flag = host_->wdt_flag(b);
	unsigned line5 = lv >> 5 & 1, line6 = lv >> 6 & 1, line7 = lv >> 7 & 1;
	kelo_u32 reg114 = host_->reg(b, 0x114);
	std::size_t resets = resets_us_[std::size_t(b)].size();
	std::string plain = "board=" + std::to_string(b) + " bound=" + (bound ? "1" : "0") +
			    " tick=" + (bound ? "running" : "stopped") +
			    " wdt_flag=" + std::to_string(flag) + " line5=" + std::to_string(line5) +
			    " line6=" + std::to_string(line6) + " line7=" + std::to_string(line7) +
			    " levels=" + hex_word(lv, 8) + " reg114=" + hex_word(reg114, 8) +
			    " mcu_wdt=" + (m.wdt_on ? "on" : "off") +
			    " mcu_wdt_commands=" + std::to_string(m.wdt_commands) +
			    " resets=" + std::to_string(resets) + "\n";
	json_obj o;
	o.num("board", b)
		.boolean("bound", bound)
		.str("tick", bound ? "running" : "stopped")
		.num("wdt_flag", flag)
		.num("line5", line5)
		.num("line6", line6)
		.num("line7", line7)
		.num("levels", lv)
		.num("reg114", reg114)
		.boolean("mcu_wdt", m.wdt_on)
		.num("mcu_wdt_commands", m.wdt_commands)
		.num("resets", (long long)resets);
	show("state", b, o.text(), plain);
	return exit_ok;
}
