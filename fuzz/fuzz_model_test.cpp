// SPDX-License-Identifier: GPL-2.0
/*
 * The fuzz model's fault effects against the board: a fault kind the
 * model says sets no bits of a reply must only clear bits of a register
 * read, whatever its parameter, or the model's register check would
 * blame the library for the board's bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fuzz_run.h"

namespace {

/* The register read the library does: pointer 0x114, then four bytes into a zeroed buffer. */
kelo_u32 read_reg114(board::model *b, bool strict)
{
	kelo_u8 pointer[2] = { 0x01, 0x14 }, value[4] = {};
	i2c_msg msgs[2] = { { 0x44, 0, 2, pointer }, { 0x44, I2C_M_RD, 4, value } };
	board::transfer(b, msgs, 2, { 0, 0, 0, strict });
	return kelo_u32(value[0]) | kelo_u32(value[1]) << 8 | kelo_u32(value[2]) << 16 |
	       kelo_u32(value[3]) << 24;
}

TEST(fuzz_fault_effects, a_fault_said_to_set_no_bits_only_clears_bits_of_a_register_read)
{
	const kelo_u32 clean_values[] = { 0x00000000, 0xa5a5a5a5, 0xffffffff, 0x000f000f };
	for (const board::fault_kind_row &k : board::fault_kinds) {
		if (kelo_fuzz::fault_may_set_bits(k.kind))
			continue;
		std::vector<int> params = { k.param_min, k.param_sample, k.param_max };
		for (int p : { 0, 1, 2, 3, 4 })
			if (p >= k.param_min && p <= k.param_max)
				params.push_back(p);
		for (int param : params)
			for (kelo_u16 addr : { kelo_u16(0x44), board::any_addr })
				for (bool strict : { false, true })
					for (kelo_u32 clean : clean_values) {
						SCOPED_TRACE(testing::Message()
							     << k.name << " param " << param << " addr " << addr
							     << " strict " << strict << std::hex << " value " << clean);
						board::model b;
						board::init(&b, board::default_config);
						board::reg_write(&b, 0x114, clean);
						ASSERT_TRUE(board::add_fault(&b, { k.kind, addr, param, 0 }));
						kelo_u32 got = read_reg114(&b, strict);
						EXPECT_EQ(got & ~clean, 0u) << std::hex << "read " << got;
					}
	}
}

} // namespace
