// SPDX-License-Identifier: GPL-2.0
/* The kernel stand-ins keep the kernel's contracts that the library relies on. */
#include "fixture.h"
#include "kelo_os.h"

namespace {

// Checks user copies, delayed work and sleeping through the kelo_os calls, with ukern used to map
// memory, move the clock and read the counters. Each test starts from a reset and ends with a
// shutdown. Time is virtual here, so due times can be checked to the millisecond.
class ukern_test : public ::testing::Test {
protected:
	void SetUp() override { ukern::reset(); }
	void TearDown() override { ukern::shutdown(); }
};

TEST_F(ukern_test, short_copy_from_user_reports_the_rest_and_zero_fills_it)
{
	unsigned long addr = ukern::umem_map(3);
	const kelo_u8 src[3] = { 1, 2, 3 };
	ukern::umem_poke(addr, src, 3);
	kelo_u8 dst[5] = { 9, 9, 9, 9, 9 };
	// The return value is the count not copied: 5 asked, 3 mapped, 2 left. The 9s make the zero
	// fill visible.
	EXPECT_EQ(kelo_os_copy_from_user(dst, addr, 5), 2u);
	EXPECT_THAT(dst, ::testing::ElementsAre(1, 2, 3, 0, 0));
}

TEST_F(ukern_test, copies_respect_the_access_of_the_range)
{
	kelo_u32 v = 0x11223344, out = 0;
	unsigned long ro = ukern::umem_map_value(v, ukern::prot::read_only);
	unsigned long none = ukern::umem_map_value(v, ukern::prot::none);
	EXPECT_EQ(kelo_os_copy_from_user(&out, ro, 4), 0u);
	EXPECT_EQ(out, v);
	// A remainder equal to the full size means that nothing was copied.
	EXPECT_EQ(kelo_os_copy_to_user(ro, &out, 4), 4u);
	EXPECT_EQ(kelo_os_copy_from_user(&out, none, 4), 4u);
	EXPECT_EQ(kelo_os_copy_to_user(ukern::umem_unmapped, &out, 4), 4u);
}

// Shared by the tests, so each one that checks it sets it to zero first.
int runs;
void count_run(struct work_struct *) { runs++; }

TEST_F(ukern_test, pending_work_is_not_scheduled_twice_and_cancel_drops_it)
{
	struct delayed_work dw = {};
	runs = 0;
	kelo_os_init_delayed_work(&dw, count_run);
	EXPECT_EQ(kelo_os_schedule_delayed_work(&dw, 100), 1);
	// The second call returns 0 and leaves the first due time alone; had the delay of 10 been
	// taken, the work would have run before 99 ms.
	EXPECT_EQ(kelo_os_schedule_delayed_work(&dw, 10), 0);
	ukern::advance_ms(99);
	EXPECT_EQ(runs, 0);
	ukern::advance_ms(1);
	EXPECT_EQ(runs, 1);
	kelo_os_schedule_delayed_work(&dw, 100);
	kelo_os_cancel_delayed_work_sync(&dw);
	ukern::advance_ms(1000);
	EXPECT_EQ(runs, 1);
	EXPECT_TRUE(ukern::warnings().empty());
}

TEST_F(ukern_test, setting_up_a_pending_work_again_is_reported)
{
	struct delayed_work dw = {};
	kelo_os_init_delayed_work(&dw, count_run);
	kelo_os_schedule_delayed_work(&dw, 100);
	kelo_os_init_delayed_work(&dw, count_run);
	EXPECT_EQ(ukern::warnings().size(), 1u);
	// The work lives on this stack frame, so it is cancelled before the frame goes away.
	kelo_os_cancel_delayed_work_sync(&dw);
}

TEST_F(ukern_test, a_sleep_moves_virtual_time_and_runs_what_falls_due)
{
	struct delayed_work dw = {};
	runs = 0;
	kelo_os_init_delayed_work(&dw, count_run);
	kelo_os_schedule_delayed_work(&dw, 5);
	// The work falls due at 5 ms, inside the sleep, and the clock still ends at exactly 20 ms.
	kelo_os_sleep_ms(20);
	EXPECT_EQ(ukern::now_us(), 20000u);
	EXPECT_EQ(runs, 1);
	EXPECT_EQ(ukern::sleeps().sleeps, 1);
	EXPECT_EQ(ukern::sleeps().slept_us, 20000u);
}

} // namespace
