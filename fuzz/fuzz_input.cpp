// SPDX-License-Identifier: GPL-2.0
/*
 * fuzz_input.cpp - what a fuzz input says: the boards' setup, the command
 * numbers and the user memory of each command's argument. See kelo_fuzz.h
 * for the input's layout.
 */
#include "fuzz_run.h"

namespace kelo_fuzz {
namespace {

/* Argument values worth trying: the edges of every command's checks. */
constexpr kelo_u32 interesting[] = {
	0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15, 16, 97, 98, 99, 100, 256,
	0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF,
};
constexpr int interesting_count = sizeof(interesting) / sizeof(interesting[0]);

/* Size fields a near-miss of a command number may carry. */
constexpr kelo_u32 sizes[] = { 0, 1, 2, 3, 4, 5, 8, 11, 12, 13, 16, 0x3FFF };

} // namespace

fuzz_run::fuzz_run(reader &in) : in_(in)
{
	std::uint8_t setup = in_.u8();
	kelo_u32 reg = in_.u32();
	boards_ = (setup & 1) ? 2 : 1;
	for (int i = 0; i < boards_; i++) {
		cfg_[i].has_bus = !(setup & (2 << i));
		cfg_[i].model.regblock_present = !(setup & (8 << i));
		cfg_[i].model.reg114 = reg;
		ref_[i].bus = cfg_[i].has_bus;
		ref_[i].regblock = cfg_[i].model.regblock_present;
	}
	/* Boards of one host share a configuration but for the two switches. */
	host_ = std::make_unique<sim_host>(boards_, cfg_[0]);
	for (int i = 0; i < boards_; i++) {
		sim_board &b = host_->board(i);
		b.has_bus = cfg_[i].has_bus;
		board::init(&b.model, cfg_[i].model);
	}
}

/* A command number: one of the table's, a near miss of one, or any. */
kelo_u32 fuzz_run::pick_cmd()
{
	std::uint8_t s = in_.u8();
	kelo_u32 base = kelo::commands[(s >> 2) % kelo::command_count].number;
	switch (s & 3) {
	case 0:
		return base;
	case 1: {
		std::uint8_t v = in_.u8();
		/* The number taken apart, one field changed, put together again. */
		kelo_u32 dir = KELO_IOC_DIR(base), type = KELO_IOC_TYPE_OF(base);
		kelo_u32 nr = KELO_IOC_NR(base), size = KELO_IOC_SIZE(base);
		switch (v & 3) {
		case 0:
			nr = in_.u8();
			break;
		case 1:
			size = sizes[(v >> 2) % (sizeof(sizes) / sizeof(sizes[0]))];
			break;
		case 2:
			dir = kelo_u32(v >> 2 & 3);
			break;
		default:
			type = in_.u8();
			break;
		}
		return KELO_IOC(dir, type, nr, size);
	}
	case 2:
		return base ^ (1u << (in_.u8() % 32));
	default:
		return in_.u32();
	}
}

/* Maps the argument's range, if any, fills it and protects it. */
user_arg fuzz_run::make_arg()
{
	user_arg a;
	std::uint8_t m = in_.u8();
	switch (m & 7) {
	case 5:
		a.addr = ukern::umem_unmapped;
		return a;
	case 6:
		a.addr = 0;
		return a;
	case 7:	/* so close to the top that a copy wraps */
		a.addr = ~0ul - (in_.u8() % 16);
		return a;
	default:
		break;
	}
	static constexpr ukern::prot prots[] = {
		ukern::prot::read_write, ukern::prot::read_write,
		ukern::prot::read_only, ukern::prot::none,
	};
	a.prot = prots[(m >> 3) & 3];
	a.len = in_.u8() % 17;
	a.off = long(in_.u8() % (a.len + 9)) - 4;
	a.bytes.assign(a.len, 0);

	/* Contents at the argument's address, cut off where the range ends. */
	std::uint8_t rec[16] = {};
	switch (m >> 5 & 3) {
	case 0:
		for (std::uint8_t &byte : rec)
			byte = in_.u8();
		break;
	case 1: {
		kelo_u32 v = interesting[in_.u8() % interesting_count];
		std::memcpy(rec, &v, sizeof(v));
		break;
	}
	case 2: {
		std::uint8_t n = in_.u8();
		kelo_gpio_s g = { kelo_u32(in_.u8() % 4),
				  n == 0xFF ? 0xFFFFFFFFu : kelo_u32(n % 14),
				  interesting[in_.u8() % interesting_count] };
		std::memcpy(rec, &g, sizeof(g));
		break;
	}
	default:
		break;
	}
	for (std::size_t k = 0; k < sizeof(rec); k++) {
		long at = a.off + long(k);
		if (at >= 0 && std::size_t(at) < a.len)
			a.bytes[at] = rec[k];
	}

	a.base = ukern::umem_map(a.len, ukern::prot::read_write);
	if (a.len)
		ukern::umem_poke(a.base, a.bytes.data(), a.len);
	ukern::umem_protect(a.base, a.prot);
	a.addr = a.base + a.off;
	return a;
}

} // namespace kelo_fuzz
