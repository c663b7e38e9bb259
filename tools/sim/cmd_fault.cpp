// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_fault.cpp - fault: bus faults injected into a board, listed and
 * cleared.
 */
#include <cctype>
#include <cerrno>

#include "json.h"
#include "numbers.hpp"
#include "sim_session.h"
#include "sim_words.h"

namespace {

/* A fault's parameter, such as a transfer's return value: a raw number or its negative. */
bool parse_signed(const std::string &s, int *v)
{
	// parse_raw takes no sign, so it is cut off first: "-0x10" is parsed as "0x10" and gives -16.
	// A lone "-" leaves an empty string, which fails, as "--5" does. The 0x7FFFFFFF limit keeps
	// both n and its negative within int.
	bool neg = !s.empty() && s[0] == '-';
	unsigned n;
	if (!kelo::parse_raw(neg ? s.substr(1) : s, &n, 0x7FFFFFFF))
		return false;
	*v = neg ? -int(n) : int(n);
	return true;
}

/* "0x78", or "any": in the text and in the document alike. */
std::string fault_addr(const board::fault &f)
{
	return f.addr == board::any_addr ? std::string("any") : hex_word(f.addr, 2);
}

std::string fault_plain(const board::fault &f)
{
	// Null for a kind without a row, which is then shown as "unknown" and without a parameter.
	const board::fault_kind_row *r = board::fault_kind_info(f.kind);
	std::string s = std::string("fault=") + (r ? r->name : "unknown") + " addr=" + fault_addr(f);
	if (r && r->param)
		s += std::string(" ") + r->param + "=" + std::to_string(f.param);
	return s + " skip=" + std::to_string(f.skip);
}

std::string fault_json(const board::fault &f)
{
	const board::fault_kind_row *r = board::fault_kind_info(f.kind);
	json_obj o;
	o.str("fault", r ? r->name : "unknown").str("addr", fault_addr(f));
	if (r && r->param)
		o.num(r->param, f.param);
	return o.num("skip", f.skip).text();
}

/* "fault no_answer ADDR [SKIP]", from the board model's row. */
std::string fault_form(const board::fault_kind_row &r)
{
	std::string form = std::string("fault ") + r.name + " ADDR";
	if (r.param) {
		std::string param = r.param;
		// toupper is defined for unsigned char values and EOF only, hence the cast: a plain char
		// may be negative.
		for (char &ch : param)
			ch = char(std::toupper(static_cast<unsigned char>(ch)));
		form += " " + param;
	}
	return form + " [SKIP]";
}

} // namespace

std::vector<cli_help_row> sim_session::fault_rows(std::string *note) const
{
	std::vector<cli_help_row> rows;
	for (const board::fault_kind_row &r : board::fault_kinds)
		rows.push_back({ fault_form(r),
				 r.help + (r.alias ? std::string(" (also '") + r.alias + "')" : "") });
	rows.push_back({ "fault clear", "no more faults" });
	*note = "ADDR is a 7-bit address (decimal or 0x-hex), mcu, regs or any; SKIP transfers "
		"at ADDR pass before the fault strikes.";
	return rows;
}

std::string sim_session::faults_json(int b)
{
	// Listing, clearing and adding all answer with this document, so a reader sees the same shape
	// after each; with no faults it holds an empty array.
	json_array a;
	for (const board::fault &f : host_->faults(b))
		a.add(fault_json(f));
	return json_obj().raw("faults", a.text()).text();
}

int sim_session::fault_list(int b)
{
	std::string plain;
	for (const board::fault &f : host_->faults(b))
		plain += fault_plain(f) + " board=" + std::to_string(b) + "\n";
	if (plain.empty())
		plain = "no faults on board " + std::to_string(b) + "\n";
	show("fault", b, faults_json(b), plain);
	return exit_ok;
}

int sim_session::do_fault(const std::vector<std::string> &args)
{
	int b = cmd_board_;
	if (args.empty())
		return fault_list(b);
	if (args.size() == 1 && args[0] == "clear") {
		host_->clear_faults(b);
		show("fault", b, faults_json(b),
		     "fault=clear board=" + std::to_string(b) + "\n");
		return exit_ok;
	}
	// "clear" followed by more words gets here as well and is looked up as a kind.
	const board::fault_kind_row *r = board::fault_kind_named(args[0].c_str());
	if (!r) {
		std::string kinds;
		for (const board::fault_kind_row &k : board::fault_kinds)
			kinds += std::string(k.name) + ", ";
		return usage("fault", "no fault '" + args[0] + "': " + kinds + "or clear expected", args[0]);
	}
	// Words up to the last required one: kind and ADDR, plus the parameter if the kind has one.
	// One word more is SKIP, which therefore sits at args[want]: index 2 without a parameter,
	// index 3 with one.
	std::size_t want = r->param ? 3 : 2;
	if (args.size() != want && args.size() != want + 1)
		return usage("fault", fault_form(*r) + " expected", join_words(args));

	// The words are tried before the number. "regs" is resolved to the address the board's client
	// has now, and that number is what the fault stores.
	unsigned addr;
	if (args[1] == "mcu")
		addr = board::mcu_addr7;
	else if (args[1] == "regs")
		addr = host_->bus(b)->i2c_client.addr;
	else if (args[1] == "any")
		addr = board::any_addr;
	else if (!kelo::parse_raw(args[1], &addr, 0x7F))
		return usage("fault",
			     "ADDR: a 7-bit address 0-0x7f, mcu, regs or any, not '" + args[1] + "'",
			     args[1]);
	int param = 0;
	unsigned skip = 0;
	// A kind without a parameter never reads args[2] here, as that word would be its SKIP; param
	// then stays 0.
	if (r->param && (!parse_signed(args[2], &param) || param < r->param_min ||
			 param > r->param_max))
		return usage("fault",
			     std::string(r->param) + ": a number " + std::to_string(r->param_min) +
				     " to " + std::to_string(r->param_max) + " expected, not '" +
				     args[2] + "'",
			     args[2]);
	// SKIP is a count, not a raw value: "010" skips ten transfers and "0x10" is refused, though
	// ADDR would take it.
	if (args.size() == want + 1 &&
	    !kelo::parse_count(args[want], &skip, unsigned(board::fault_skip_max)))
		return usage("fault", "SKIP: a count of transfers expected, not '" + args[want] + "'",
			     args[want]);
	board::fault f = { r->kind, kelo_u16(addr), param, int(skip) };
	// ADDR and SKIP were checked above, so a bad word is still refused, but their values are
	// dropped: the reply shows addr=any skip=0.
	if (f.kind == board::fault_late_reply)
		f = { f.kind, board::any_addr, param, 0 };	/* the controller's, whatever ADDR */
	if (!host_->add_fault(b, f)) {
		return fail("fault", b, ENOSPC,
			    "board " + std::to_string(b) + " holds the most faults it can");
	}
	/* The document lists the faults now active, as "fault" alone does. */
	show("fault", b, faults_json(b), fault_plain(f) + " board=" + std::to_string(b) + "\n");
	return exit_ok;
}
