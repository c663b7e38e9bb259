// SPDX-License-Identifier: GPL-2.0
/*
 * fuzz_program.cpp - the guided guest fuzz's programs: text form, and the
 * random calls and changes the corpus loop makes.
 */
#include "fuzz_program.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "board_model.h"

namespace fuzz {

const char *const op_names[op_kinds] = {
	"ioctl", "bind", "unbind", "rebind", "knob", "fault", "clear",
	"chip_open", "chip_info", "line_info", "line_watch", "line_req", "line_get",
	"line_set", "line_release", "chip_close",
	"wdt_open", "wdt_write", "wdt_ioctl", "wdt_close", "sleep",
};

std::string to_text(const program &p, const char *sep)
{
	std::string s;
	for (const call &c : p) {
		if (!s.empty())
			s += sep;
		s += std::to_string(c.thread) + " " + op_names[c.op] + " " + std::to_string(c.board);
		int n = max_args;
		while (n > 0 && c.a[n - 1] == 0)
			n--;
		for (int i = 0; i < n; i++)
			s += " " + std::to_string(c.a[i]);
		if (c.fail)
			s += " fail=" + std::to_string(c.fail);
	}
	return s;
}

namespace {

bool parse_call(const std::string &line, call *c)
{
	std::istringstream in(line);
	std::string thread, op, board, word;
	if (!(in >> thread >> op >> board))
		return false;
	c->thread = std::uint8_t(std::atoi(thread.c_str()) % threads);
	c->board = std::uint8_t(std::atoi(board.c_str()) % boards);
	int k = 0;
	for (; k < op_kinds && op != op_names[k]; k++)
		;
	if (k == op_kinds)
		return false;
	c->op = std::uint8_t(k);
	for (int i = 0; in >> word;) {
		if (word.compare(0, 5, "fail=") == 0)
			c->fail = std::uint8_t(std::strtoul(word.c_str() + 5, nullptr, 0));
		else if (i < max_args)
			c->a[i++] = std::uint32_t(std::strtoul(word.c_str(), nullptr, 0));
		else
			return false;
	}
	return true;
}

} // namespace

std::vector<program> parse(const std::string &text, std::string *err)
{
	std::vector<program> out;
	program cur;
	std::istringstream in(text);
	std::string line;
	err->clear();
	auto flush = [&] {
		if (!cur.empty())
			out.push_back(cur);
		cur.clear();
	};
	while (std::getline(in, line)) {
		std::size_t hash = line.find('#');
		if (hash != std::string::npos)
			line.erase(hash);
		/* A console line: calls joined by ';'. */
		for (std::size_t pos = 0; pos <= line.size();) {
			std::size_t end = line.find(';', pos);
			if (end == std::string::npos)
				end = line.size();
			std::string part = line.substr(pos, end - pos);
			pos = end + 1;
			if (part.find_first_not_of(" \t\r") == std::string::npos)
				continue;
			if (part.find("---") != std::string::npos) {
				flush();
				continue;
			}
			call c;
			if (!parse_call(part, &c)) {
				if (err->empty())
					*err = part;
				continue;
			}
			if (int(cur.size()) < max_calls)
				cur.push_back(c);
		}
	}
	flush();
	return out;
}

namespace {

/* How often each kind of call comes up in a new one. */
struct weighted_op {
	op_kind op;
	unsigned weight;
};
constexpr weighted_op op_weights[] = {
	{ op_ioctl, 30 }, { op_bind, 3 }, { op_unbind, 4 }, { op_rebind, 4 }, { op_knob, 7 },
	{ op_fault, 5 }, { op_clear, 1 },
	{ op_chip_open, 4 }, { op_chip_info, 1 }, { op_line_info, 2 }, { op_line_watch, 1 },
	{ op_line_req, 5 }, { op_line_get, 2 }, { op_line_set, 2 }, { op_line_release, 1 },
	{ op_chip_close, 1 },
	{ op_wdt_open, 4 }, { op_wdt_write, 3 }, { op_wdt_ioctl, 6 }, { op_wdt_close, 2 },
	{ op_sleep, 2 },
};

op_kind pick_op(lcg &r)
{
	unsigned total = 0;
	for (const weighted_op &w : op_weights)
		total += w.weight;
	unsigned x = r.below(total);
	for (const weighted_op &w : op_weights) {
		if (x < w.weight)
			return w.op;
		x -= w.weight;
	}
	return op_sleep;
}

/* A value for argument i of a call of kind op. */
std::uint32_t pick_arg(lcg &r, op_kind op, int i)
{
	const std::uint32_t edges[] = { 0u, 1u, 2u, 3u, 7u, 11u, 12u, 31u, 97u, 98u, 99u, 100u,
					0x7fffffffu, 0xffffffffu };
	if (r.below(16) == 0)
		return r.pick(edges);
	switch (op) {
	case op_ioctl:
		switch (i) {
		case 0: return r.below(4) ? r.below(6) : r.below(8) ? 6 + r.below(36) : r.u32();
		case 1: return r.below(3) ? std::uint32_t(arg_valid) : r.below(arg_shapes);
		case 2: return r.below(4) ? r.below(4) : r.u32();	/* gpio: get, set; wdt: off, on */
		case 3: return r.below(4) ? r.below(14) : r.u32();	/* gpio: the pin; the rest: 0-13 */
		default: return r.below(4) ? r.below(2) : r.u32();
		}
	case op_knob:
		return i == 0 ? r.below(knob_kinds) : r.below(2) ? r.below(2) : r.below(5000);
	case op_fault:
		return i == 0 ? r.below(board::fault_kind_rows) : i == 1 ? r.below(3) : r.below(4);
	case op_line_info: case op_line_watch:
		return r.below(14);
	case op_line_req:
		return i == 0 ? r.below(14) : i == 1 ? r.below(line_flags_all + 1) : 1 + r.below(2);
	case op_line_set:
		return r.below(4);
	case op_wdt_write:
		return r.below(3);
	case op_wdt_ioctl:
		return i == 0 ? r.below(wdt_ioctl_kinds) : r.below(2) ? r.below(4) : r.below(200);
	case op_wdt_close:
		return r.below(8) == 0;
	case op_sleep:
		return r.below(20);
	default:
		return 0;
	}
}

int arg_count(op_kind op)
{
	switch (op) {
	case op_ioctl: return 5;
	case op_fault: return 4;
	case op_line_req: return 3;
	case op_knob: case op_wdt_ioctl: return 2;
	case op_line_info: case op_line_watch: case op_line_set: case op_wdt_write: case op_wdt_close:
	case op_sleep:
		return 1;
	default:
		return 0;
	}
}

std::uint8_t pick_fail(lcg &r)
{
	return std::uint8_t(r.below(2) ? 1 + r.below(4) : 1 + r.below(120));
}

} // namespace

call random_call(lcg &r)
{
	call c;
	c.thread = std::uint8_t(r.below(threads));
	c.board = std::uint8_t(r.below(8) ? 0 : 1);	/* two boards: most calls meet on one */
	c.op = std::uint8_t(pick_op(r));
	for (int i = 0; i < arg_count(op_kind(c.op)); i++)
		c.a[i] = pick_arg(r, op_kind(c.op), i);
	if (r.below(10) == 0)
		c.fail = pick_fail(r);
	return c;
}

program random_program(lcg &r)
{
	program p;
	for (int i = 0, n = 2 + int(r.below(8)); i < n; i++)
		p.push_back(random_call(r));
	return p;
}

void mutate(lcg &r, program &p, const program &other)
{
	for (int n = 1 + int(r.below(3)); n > 0; n--) {
		std::size_t at = p.empty() ? 0 : r.below(std::uint32_t(p.size()));
		switch (r.below(9)) {
		case 0: case 1:	/* a new call */
			if (int(p.size()) < max_calls)
				p.insert(p.begin() + std::ptrdiff_t(r.below(std::uint32_t(p.size() + 1))),
					 random_call(r));
			break;
		case 2:	/* a call less */
			if (p.size() > 1)
				p.erase(p.begin() + std::ptrdiff_t(at));
			break;
		case 3: case 4: {	/* an argument */
			call &c = p[at];
			int k = arg_count(op_kind(c.op));
			if (k == 0)
				break;
			int i = int(r.below(std::uint32_t(k)));
			c.a[i] = r.below(2) ? pick_arg(r, op_kind(c.op), i) : c.a[i] + r.below(3) - 1;
			break;
		}
		case 5:	/* another thread or board */
			if (r.below(2))
				p[at].thread = std::uint8_t(r.below(threads));
			else
				p[at].board ^= 1;
			break;
		case 6:	/* a failure, or none, or the next one */
			p[at].fail = r.below(3) == 0 ? 0 : p[at].fail && r.below(2) ? std::uint8_t(p[at].fail + 1)
									       : pick_fail(r);
			break;
		case 7:	/* two calls swapped, or one twice */
			if (at + 1 < p.size()) {
				if (r.below(2))
					std::swap(p[at], p[at + 1]);
				else if (int(p.size()) < max_calls)
					p.insert(p.begin() + std::ptrdiff_t(at), p[at]);
			}
			break;
		default:	/* the start of this one, the rest of the other */
			if (!other.empty()) {
				std::size_t from = r.below(std::uint32_t(other.size()));
				p.resize(at + 1);
				for (std::size_t i = from; i < other.size() && int(p.size()) < max_calls; i++)
					p.push_back(other[i]);
			}
			break;
		}
	}
	if (p.empty())
		p.push_back(random_call(r));
}

} // namespace fuzz
