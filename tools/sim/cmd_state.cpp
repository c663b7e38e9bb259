// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_state.cpp - state: the board as the simulator sees it.
 */
#include "json.h"
#include "sim_session.h"
#include "sim_words.h"

int sim_session::do_state(const std::vector<std::string> &args)
{
	if (!args.empty())
		return usage("state", "no arguments expected");
	int b = current_;
	kelo_u32 lv = host_->levels(b);
	board::mcu_model m = host_->mcu(b);
	bool bound = host_->bound(b);
	std::string plain = "board=" + std::to_string(b) + " bound=" + (bound ? "1" : "0");
	json_obj o;
	o.num("board", b).boolean("bound", bound);
	if (bound) {
		plain += " wdt_flag=" + std::to_string(host_->wdt_flag(b));
		o.num("wdt_flag", host_->wdt_flag(b));
	} else {
		plain += " tick=stopped";	/* the library keeps no state of an unbound board */
		o.str("tick", "stopped");
	}
	plain += " line5=" + std::to_string(lv >> 5 & 1) + " line6=" + std::to_string(lv >> 6 & 1) +
		 " line7=" + std::to_string(lv >> 7 & 1) + " levels=" + hex_word(lv, 8) +
		 " reg114=" + hex_word(host_->reg(b, 0x114), 8) + " mcu_wdt=" + (m.wdt_on ? "on" : "off") +
		 " mcu_wdt_commands=" + std::to_string(m.wdt_commands) +
		 " resets=" + std::to_string(resets_us_[std::size_t(b)].size()) + "\n";
	o.num("levels", lv)
		.num("reg114", host_->reg(b, 0x114))
		.boolean("mcu_wdt", m.wdt_on)
		.num("mcu_wdt_commands", m.wdt_commands)
		.num("resets", (long long)resets_us_[std::size_t(b)].size());
	show("state", b, o.text(), plain);
	return exit_ok;
}
