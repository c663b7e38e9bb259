// SPDX-License-Identifier: GPL-2.0
/*
 * The board's gpio_chip and watchdog device: what bind registers, the
 * cases the guest suite runs too (face_cases.h) over the callbacks as
 * gpiolib and the watchdog core call them, and what only the callbacks
 * show.
 */
#include "face_cases.h"
#include "fixture.h"
#include "kelo_faces.h"
#include "kelo_os.h"
#include "pin_oracle.h"
#include "recording_pins.h"
#include "sim_face_board.h"
#include "test_results.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Checks the gpio and watchdog callbacks of boards bound on a simulated host. Most tests prepare a
// board with recording_host, wrap it in a sim_face_board and pass that to a case from face_cases.
// The others call the kelo_face functions directly and compare return codes, recorded pin calls,
// bus transfers, log text and kicks. The recordings and the log carry over from one call to the
// next, so a test clears them just before the step it measures.
class faces_test : public kelo_test {
protected:
	// The log and the pin recordings are wiped only after the last bind, since a bind itself
	// leaves traces such as a kick. Wiped any earlier, those traces would be counted against the
	// code under test.
	sim_host &recording_host(int boards = 1)
	{
		sim_host &h = make_host(board_setup().boards(boards));
		for (int i = 0; i < boards; i++) {
			h.bind_with(i, sim_host::op_i2c_xfer, recording_set, recording_get);
			h.clear_transfers(i);
		}
		ukern::log_clear();
		get_lines.clear();
		set_calls.clear();
		return h;
	}
	long wdt(kelo_u32 mode) { return host().ioctl(0, KELO_WDT, u32_arg(mode)); }
	std::vector<int> kicks() { return line_levels(host().pin_history(0), 7); }
	struct cx25821_dev *dev() { return host().dev(0); }
};

/* ---- registration ---- */

TEST_F(faces_test, bind_registers_one_chip_of_the_twelve_named_pins_and_unbind_removes_it)
{
	sim_host &h = make_host(board_setup().boards(2));
	h.bind(0);
	h.bind(1);
	// auto makes f a copy, so it does not follow later unbinds and is fetched again after the
	// first one.
	auto f = ukern::faces();
	ASSERT_EQ(f.size(), 2u);
	EXPECT_EQ(f[0].dev, h.dev(0));
	EXPECT_EQ(f[1].dev, h.dev(1));
	EXPECT_THAT(f[0].pin_names,
		    ElementsAre("pin0", "pin1", "pin2", "pin3", "pin4", "pin5", "pin6", "pin7",
				"pin8", "pin9", "pin10-kick", "pin11"));
	h.unbind(0);
	f = ukern::faces();
	ASSERT_EQ(f.size(), 1u);
	// With board 0 gone, board 1 moves to index 0: the unbind took out its own entry and not
	// merely the last one.
	EXPECT_EQ(f[0].dev, h.dev(1));
	h.unbind(1);
	EXPECT_THAT(ukern::faces(), IsEmpty());
}

TEST_F(faces_test, second_bind_of_a_bound_board_registers_its_faces_again_once)
{
	sim_host &h = make_host();
	h.bind(0);
	h.bind(0);
	ASSERT_EQ(ukern::faces().size(), 1u);	/* a second registration would warn */
	// One unbind undoes both binds, so binds are not counted.
	h.unbind(0);
	EXPECT_THAT(ukern::faces(), IsEmpty());
}

TEST_F(faces_test, failed_registration_is_logged_and_the_board_works_without_faces)
{
	sim_host &h = make_host();
	ukern::set_faces_add_error(-12);
	// The bind still returns 0: a failed registration costs the board its faces and nothing else.
	EXPECT_EQ(h.bind(0), 0);
	EXPECT_THAT(log(), ::testing::EndsWith(
		"kelo-z7-r10: gpio_chip or watchdog device not registered: -12\n"));
	EXPECT_THAT(ukern::faces(), IsEmpty());
	EXPECT_EQ(h.ioctl(0, KELO_GPIO, gpio_record(KELO_GPIO_SET, 0, 1)), 0);
	EXPECT_EQ(h.levels(0) & (1u << 20), 1u << 20);
	// The unbind must also succeed when there are no registered faces to remove.
	EXPECT_EQ(h.unbind(0), 0);
}

/* ---- the cases the guest suite runs too (face_cases.h), over the callbacks ---- */

TEST_F(faces_test, lines_read_drive_and_refuse_as_the_pin_table_says)
{
	// Each shared case gets a host of its own, so levels, kicking state and log text from one case
	// cannot reach the next.
	sim_face_board t(recording_host(), 0);
	face_cases::lines_read_drive_and_refuse_as_the_pin_table_says(t);
}

TEST_F(faces_test, lines_are_named_after_their_pins)
{
	sim_face_board t(recording_host(), 0);
	face_cases::lines_are_named_after_their_pins(t);
}

TEST_F(faces_test, direction_is_fixed_for_one_way_pins_and_follows_the_chip_for_the_others)
{
	sim_face_board t(recording_host(), 0);
	face_cases::direction_is_fixed_for_one_way_pins_and_follows_the_chip_for_the_others(t);
}

TEST_F(faces_test, the_kick_line_is_the_librarys_and_a_request_of_it_is_busy)
{
	sim_face_board t(recording_host(), 0);
	face_cases::the_kick_line_is_the_librarys_and_a_request_of_it_is_busy(t);
}

TEST_F(faces_test, a_read_of_a_driven_line_gives_its_level_and_logs_nothing)
{
	sim_face_board t(recording_host(), 0);
	face_cases::a_read_of_a_driven_line_gives_its_level_and_logs_nothing(t);
}

TEST_F(faces_test, refusals_through_the_chip_are_rate_limited_for_everyone)
{
	sim_face_board t(recording_host(), 0);
	face_cases::refusals_through_the_chip_are_rate_limited_for_everyone(t);
}

TEST_F(faces_test, an_open_switches_the_controller_on_and_only_keep_alives_kick)
{
	sim_face_board t(recording_host(), 0);
	face_cases::an_open_switches_the_controller_on_and_only_keep_alives_kick(t);
}

TEST_F(faces_test, a_magic_close_is_mode_2_and_kicking_goes_back_to_the_tick)
{
	sim_face_board t(recording_host(), 0);
	face_cases::a_magic_close_is_mode_2_and_kicking_goes_back_to_the_tick(t);
}

TEST_F(faces_test, disablecard_stops_and_enablecard_starts_again)
{
	sim_face_board t(recording_host(), 0);
	face_cases::disablecard_stops_and_enablecard_starts_again(t);
}

TEST_F(faces_test, keep_alives_continue_the_ticks_alternation)
{
	sim_face_board t(recording_host(), 0);
	face_cases::keep_alives_continue_the_ticks_alternation(t);
}

TEST_F(faces_test, kelo_wdt_and_the_kick_pin_are_busy_while_the_device_owns_kicking)
{
	sim_face_board t(recording_host(), 0);
	face_cases::kelo_wdt_and_the_kick_pin_are_busy_while_the_device_owns_kicking(t);
}

TEST_F(faces_test, start_and_stop_fail_with_the_controller_and_change_nothing)
{
	sim_face_board t(recording_host(), 0);
	face_cases::start_and_stop_fail_with_the_controller_and_change_nothing(t);
}

TEST_F(faces_test, a_failed_start_hands_the_opener_an_errno_whatever_the_transfer_returned)
{
	sim_face_board t(recording_host(), 0);
	face_cases::a_failed_start_hands_the_opener_an_errno_whatever_the_transfer_returned(t);
}

TEST_F(faces_test, the_device_leaves_a_board_switched_on_through_kelo_wdt_as_it_found_it)
{
	sim_face_board t(recording_host(), 0);
	face_cases::the_device_leaves_a_board_switched_on_through_kelo_wdt_as_it_found_it(t);
}

TEST_F(faces_test, a_line_and_a_watchdog_held_across_unbind_fail_and_reach_nothing)
{
	sim_face_board t(recording_host(), 0);
	face_cases::a_line_and_a_watchdog_held_across_unbind_fail_and_reach_nothing(t);
}

/* ---- what only the callbacks show ---- */

/*
 * gpiolib drives only lines it made outputs, with 0 or 1: the callbacks
 * still keep the pin table's rules for any other call, and take any
 * non-zero value as high.
 */
TEST_F(faces_test, callbacks_keep_the_pin_table_for_calls_gpiolib_never_makes)
{
	recording_host();
	for (unsigned int pin = 0; pin < KELO_PIO_COUNT; pin++) {
		const pin_oracle &r = pin_oracle_table[pin];
		SCOPED_TRACE(testing::Message() << "pin " << pin);
		// Cleared for each pin, so the expectations below see only this pin's calls.
		set_calls.clear();
		ukern::log_clear();
		if (r.drivable) {
			// 256 has a zero low byte, so a value cut to 8 bits would drive low.
			EXPECT_EQ(kelo_face_pin_set(dev(), pin, 256), 0);
			// Only the sign bit is set here: a test for greater than zero would take it as low,
			// and so would a mask with 1. Both calls must arrive as level 1.
			EXPECT_EQ(kelo_face_pin_direction_output(dev(), pin, int(0x80000000u)), 0);
			EXPECT_THAT(set_calls, ElementsAre(std::pair(r.line, 1), std::pair(r.line, 1)));
			EXPECT_EQ(log(), "");
		} else {
			// The newline comes first and none follows, so the whole log can be compared exactly.
			const std::string no_out = "\n PIO " + std::to_string(pin) + " not support output";
			EXPECT_EQ(kelo_face_pin_set(dev(), pin, 1), res_einval);
			EXPECT_THAT(set_calls, IsEmpty());
			EXPECT_EQ(log(), no_out);
		}
	}
	// get_lines is not cleared in the loop, so this one check covers all pins: neither a drive nor
	// a refusal reads a line.
	EXPECT_THAT(get_lines, IsEmpty());
}

/*
 * A start or stop already under way when the unbind came: nothing to
 * start or stop, and success, as the watchdog core's open needs.
 */
TEST_F(faces_test, start_and_stop_under_way_at_unbind_succeed_and_reach_nothing)
{
	sim_host &h = recording_host();
	kelo_face_wdt_start(dev());
	h.unbind(0);
	// Start and unbind may leave traces of their own; only the two late calls below are to be
	// measured.
	h.clear_transfers(0);
	set_calls.clear();
	ukern::log_clear();
	// dev() is used after the unbind on purpose: the callbacks have to notice for themselves that
	// the board is gone.
	EXPECT_EQ(kelo_face_wdt_stop(dev()), 0) << "nothing left to stop";
	EXPECT_EQ(kelo_face_wdt_start(dev()), 0)
		<< "nothing to start, and no start may fail while the device goes";
	EXPECT_THAT(set_calls, IsEmpty());
	EXPECT_THAT(h.transfers(0), IsEmpty());
	EXPECT_EQ(log(), "");
}

/* After a stop the controller refused, the device's keep-alives kick and the tick does not. */
TEST_F(faces_test, a_failed_stop_leaves_the_devices_keep_alives_kicking)
{
	sim_host &h = bound_host();
	ASSERT_EQ(kelo_face_wdt_start(dev()), 0);
	// Added after the start has succeeded, so that the stop is the call that meets the fault.
	h.add_fault(0, { board::fault_result, 0x78, -5, 0 });
	EXPECT_EQ(kelo_face_wdt_stop(dev()), res_eio);
	EXPECT_EQ(kelo_face_wdt_ping(dev()), 0);
	// Long enough for the tick to have kicked if it had taken kicking back; the next test sees a
	// kick within 1000 ms.
	ukern::advance_ms(3000);
	EXPECT_THAT(kicks(), ElementsAre(1, 0)) << "bind's, then the keep-alive's alone";
}

TEST_F(faces_test, a_new_bind_gives_kicking_back_to_the_tick)
{
	sim_host &h = bound_host();
	kelo_face_wdt_start(dev());
	h.bind(0);
	// Success shows that the device no longer owns kicking, for the mode would be refused as busy
	// if it did.
	EXPECT_EQ(wdt(98), 0);
	ukern::advance_ms(1000);
	// The first 1 is the first bind's and the second 1 the new bind's, which starts the
	// alternation over; the 0 continues from there.
	EXPECT_THAT(kicks(), ElementsAre(1, 1, 0));
}

} // namespace
