// SPDX-License-Identifier: GPL-2.0
/*
 * The board's gpio_chip and watchdog device: what bind registers, and the
 * callbacks gpiolib and the watchdog core would call, driven directly.
 */
#include "fixture.h"
#include "kelo_faces.h"
#include "kelo_os.h"
#include "pin_oracle.h"
#include "recording_pins.h"
#include "test_results.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class faces_test : public kelo_test {
protected:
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
	void set_levels(kelo_u32 levels)
	{
		std::lock_guard<std::mutex> g(host().board(0).lock);
		host().board(0).model.levels = levels;
	}
	long wdt(kelo_u32 mode) { return host().ioctl(0, KELO_WDT, u32_arg(mode)); }
	std::vector<std::vector<kelo_u8>> mcu_writes()
	{
		std::vector<std::vector<kelo_u8>> out;
		for (const auto &x : host().transfers(0))
			if (x.num == 1 && x.msgs[0].addr == 0x78 && !(x.msgs[0].flags & I2C_M_RD))
				out.push_back(msg_bytes(x.msgs[0]));
		return out;
	}
	std::vector<int> kicks() { return line_levels(host().pin_history(0), 7); }
	struct cx25821_dev *dev() { return host().dev(0); }
	/* What bind drives on the fixed lines 5, 6 and 7 (pins 8 to 10). */
	static int bind_level(unsigned int pin) { return pin == 9 ? 0 : 1; }
	/* Every controller write of the board fails as a transfer would. */
	void fail_controller() { host().add_fault(0, { board::fault_result, 0x78, -5, 0 }); }
};

/* ---- registration ---- */

TEST_F(faces_test, bind_registers_one_chip_of_the_twelve_named_pins_and_unbind_removes_it)
{
	sim_host &h = make_host(board_setup().boards(2));
	h.bind(0);
	h.bind(1);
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
	h.unbind(0);
	EXPECT_THAT(ukern::faces(), IsEmpty());
}

TEST_F(faces_test, failed_registration_is_logged_and_the_board_works_without_faces)
{
	sim_host &h = make_host();
	ukern::set_faces_add_error(-12);
	EXPECT_EQ(h.bind(0), 0);
	EXPECT_THAT(log(), ::testing::EndsWith(
		"kelo-z7-r10: gpio_chip or watchdog device not registered: -12\n"));
	EXPECT_THAT(ukern::faces(), IsEmpty());
	EXPECT_EQ(h.ioctl(0, KELO_GPIO, gpio_record(KELO_GPIO_SET, 0, 1)), 0);
	EXPECT_EQ(h.levels(0) & (1u << 20), 1u << 20);
	EXPECT_EQ(h.unbind(0), 0);
}

/* ---- the gpio_chip ---- */

TEST_F(faces_test, lines_read_drive_and_refuse_as_the_pin_table_says)
{
	recording_host();
	for (unsigned int pin = 0; pin < KELO_PIO_COUNT; pin++) {
		const pin_oracle &r = pin_oracle_table[pin];
		SCOPED_TRACE(testing::Message() << "pin " << pin << " line " << r.line);
		const std::string no_in = "\n PIO " + std::to_string(pin) + " not support input";
		const std::string no_out = "\n PIO " + std::to_string(pin) + " not support output";

		for (bool high : { true, false }) {
			set_levels(high ? 1u << r.line : ~(1u << r.line));
			get_lines.clear();
			ukern::log_clear();
			if (r.readable) {
				EXPECT_EQ(kelo_face_pin_get(dev(), pin), high ? 1 : 0);
				EXPECT_THAT(get_lines, ElementsAre(r.line));
				EXPECT_EQ(log(), "");
			} else {
				EXPECT_EQ(kelo_face_pin_get(dev(), pin), bind_level(pin))
					<< "an output reads back what bind drove";
				EXPECT_THAT(get_lines, IsEmpty());
				EXPECT_EQ(log(), "");
			}
		}

		set_calls.clear();
		ukern::log_clear();
		if (r.drivable) {
			EXPECT_EQ(kelo_face_pin_set(dev(), pin, 0), 0);
			if (!r.readable) {
				EXPECT_EQ(kelo_face_pin_get(dev(), pin), 0);
			}
			EXPECT_EQ(kelo_face_pin_direction_output(dev(), pin, 256), 0);
			if (!r.readable) {
				EXPECT_EQ(kelo_face_pin_get(dev(), pin), 1);
			}
			EXPECT_THAT(set_calls, ElementsAre(std::pair(r.line, 0), std::pair(r.line, 1)));
			EXPECT_EQ(log(), "");
		} else {
			EXPECT_EQ(kelo_face_pin_set(dev(), pin, 1), res_einval);
			EXPECT_EQ(kelo_face_pin_direction_output(dev(), pin, 1), res_einval);
			EXPECT_THAT(set_calls, IsEmpty());
			EXPECT_EQ(log(), no_out + no_out);
		}

		ukern::log_clear();
		get_lines.clear();
		set_calls.clear();
		EXPECT_EQ(kelo_face_pin_direction_input(dev(), pin), r.readable ? 0 : res_einval);
		EXPECT_EQ(log(), r.readable ? "" : no_in);
		EXPECT_THAT(get_lines, IsEmpty()) << "a direction change reads nothing";
		EXPECT_THAT(set_calls, IsEmpty()) << "nor drives";
	}
	EXPECT_THAT(host().transfers(0), IsEmpty());
}

TEST_F(faces_test, direction_is_fixed_for_one_way_pins_and_follows_the_chip_for_the_others)
{
	recording_host();
	for (unsigned int pin = 0; pin < KELO_PIO_COUNT; pin++) {
		const pin_oracle &r = pin_oracle_table[pin];
		SCOPED_TRACE(testing::Message() << "pin " << pin);
		int fixed = !r.readable ? KELO_LINE_OUT : !r.drivable ? KELO_LINE_IN : -1;
		EXPECT_EQ(kelo_face_pin_get_direction(dev(), pin), fixed < 0 ? KELO_LINE_IN : fixed)
			<< "after bind";
		kelo_face_pin_direction_output(dev(), pin, 1);
		EXPECT_EQ(kelo_face_pin_get_direction(dev(), pin), fixed < 0 ? KELO_LINE_OUT : fixed);
		kelo_face_pin_direction_input(dev(), pin);
		EXPECT_EQ(kelo_face_pin_get_direction(dev(), pin), fixed < 0 ? KELO_LINE_IN : fixed);
	}
	/* Outputs of one bind are inputs after the next. */
	kelo_face_pin_direction_output(dev(), 3, 1);
	host().bind(0);
	EXPECT_EQ(kelo_face_pin_get_direction(dev(), 3), KELO_LINE_IN);
}

TEST_F(faces_test, callbacks_after_unbind_fail_and_reach_nothing)
{
	sim_host &h = recording_host();
	kelo_face_wdt_start(dev());
	h.unbind(0);
	h.clear_transfers(0);
	get_lines.clear();
	set_calls.clear();
	ukern::log_clear();
	EXPECT_EQ(kelo_face_pin_get(dev(), 0), res_enodev);
	EXPECT_EQ(kelo_face_pin_set(dev(), 0, 1), res_enodev);
	EXPECT_EQ(kelo_face_pin_direction_output(dev(), 0, 1), res_enodev);
	EXPECT_EQ(kelo_face_pin_direction_input(dev(), 0), res_enodev);
	EXPECT_EQ(kelo_face_pin_get_direction(dev(), 0), res_enodev);
	EXPECT_EQ(kelo_face_wdt_ping(dev()), res_enodev);
	EXPECT_EQ(kelo_face_wdt_stop(dev()), 0) << "nothing left to stop";
	EXPECT_EQ(kelo_face_wdt_start(dev()), 0)
		<< "nothing to start, and no start may fail while the device goes";
	EXPECT_THAT(get_lines, IsEmpty());
	EXPECT_THAT(set_calls, IsEmpty());
	EXPECT_THAT(h.transfers(0), IsEmpty());
	EXPECT_EQ(log(), "");
}

/* ---- the watchdog device ---- */

TEST_F(faces_test, start_switches_the_controller_on_and_only_keep_alives_kick)
{
	sim_host &h = bound_host();
	EXPECT_EQ(kelo_face_wdt_start(dev()), 0);
	EXPECT_THAT(mcu_writes(), ElementsAre(ElementsAre(1, 0, 0, 0, 0)));
	EXPECT_TRUE(h.mcu(0).wdt_on);
	EXPECT_EQ(h.wdt_flag(0), 1u);
	ukern::advance_ms(5000);
	EXPECT_THAT(kicks(), ElementsAre(1)) << "the tick kicks no more (only bind's 1)";
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(kelo_face_wdt_ping(dev()), 0);
		ukern::advance_ms(300);
	}
	EXPECT_THAT(kicks(), ElementsAre(1, 0, 1, 0)) << "one kick a keep-alive, low first";
	EXPECT_THAT(mcu_writes().size(), 1u);
	EXPECT_EQ(log(), "");
}

TEST_F(faces_test, keep_alives_continue_the_ticks_alternation)
{
	bound_host();
	EXPECT_EQ(wdt(98), 0);
	ukern::advance_ms(1000);
	EXPECT_THAT(kicks(), ElementsAre(1, 0));
	kelo_face_wdt_start(dev());
	kelo_face_wdt_ping(dev());
	EXPECT_THAT(kicks(), ElementsAre(1, 0, 1));
	kelo_face_wdt_stop(dev());
	EXPECT_EQ(wdt(98), 0);
	ukern::advance_ms(1000);
	EXPECT_THAT(kicks(), ElementsAre(1, 0, 1, 0)) << "the tick goes on from the device's phase";
}

TEST_F(faces_test, stop_is_mode_2_and_kicking_goes_back_to_the_tick)
{
	sim_host &h = bound_host();
	kelo_face_wdt_start(dev());
	kelo_face_wdt_ping(dev());
	EXPECT_EQ(kelo_face_wdt_stop(dev()), 0);
	EXPECT_THAT(mcu_writes(), ElementsAre(ElementsAre(1, 0, 0, 0, 0), ElementsAre(2, 0, 0, 0, 0)));
	EXPECT_FALSE(h.mcu(0).wdt_on);
	EXPECT_EQ(h.wdt_flag(0), 0u);
	ukern::advance_ms(3000);
	EXPECT_THAT(kicks(), ElementsAre(1, 0)) << "the tick kicks nothing until a mode says so";
	EXPECT_EQ(wdt(1), 0);
	ukern::advance_ms(2000);
	EXPECT_THAT(kicks(), ElementsAre(1, 0, 1, 0));
}

TEST_F(faces_test, kelo_wdt_is_busy_while_the_device_owns_kicking)
{
	sim_host &h = bound_host();
	kelo_face_wdt_start(dev());
	h.clear_transfers(0);
	for (kelo_u32 mode : { 1u, 2u, 98u, 99u, 5u }) {
		SCOPED_TRACE(testing::Message() << "mode " << mode);
		EXPECT_EQ(wdt(mode), res_ebusy);
		EXPECT_EQ(h.wdt_flag(0), 1u);
		EXPECT_TRUE(h.mcu(0).wdt_on);
	}
	EXPECT_THAT(h.transfers(0), IsEmpty());
	EXPECT_EQ(log(), "");
	ukern::advance_ms(2000);
	EXPECT_THAT(kicks(), ElementsAre(1));

	kelo_face_wdt_stop(dev());
	EXPECT_EQ(wdt(99), 0);
	EXPECT_EQ(wdt(5), 0);
	EXPECT_EQ(log(), "KELO_WDT not support cmd 0x5 \n");
}

TEST_F(faces_test, start_and_stop_fail_with_the_controller_and_change_nothing)
{
	sim_host &h = bound_host();
	fail_controller();
	EXPECT_EQ(kelo_face_wdt_start(dev()), res_eio);
	EXPECT_EQ(h.wdt_flag(0), 0u);
	EXPECT_EQ(wdt(98), 0) << "kicking stays with the tick";
	ukern::advance_ms(1000);
	EXPECT_THAT(kicks(), ElementsAre(1, 0));

	h.clear_faults(0);
	EXPECT_EQ(kelo_face_wdt_start(dev()), 0);
	fail_controller();
	EXPECT_EQ(kelo_face_wdt_stop(dev()), res_eio);
	EXPECT_EQ(wdt(99), res_ebusy) << "the device still owns kicking";
	EXPECT_EQ(kelo_face_wdt_ping(dev()), 0);
	ukern::advance_ms(3000);
	EXPECT_THAT(kicks(), ElementsAre(1, 0, 1)) << "only its keep-alives kick";

	h.clear_faults(0);
	EXPECT_EQ(kelo_face_wdt_stop(dev()), 0);
	EXPECT_FALSE(h.mcu(0).wdt_on);
	EXPECT_EQ(wdt(99), 0);
}

/* The watchdog core takes what start returns for an errno: a host's odd result is none. */
TEST_F(faces_test, start_hands_the_watchdog_core_an_errno_whatever_the_transfer_returned)
{
	struct row {
		int transfer;
		int start;
	};
	const row rows[] = { { -5, -5 }, { -110, -110 }, { -4096, res_eio },
			     { board::param_any_min, res_eio }, { 0, res_eio }, { 7, res_eio } };
	sim_host &h = bound_host();
	for (const row &r : rows) {
		SCOPED_TRACE(testing::Message() << "transfer result " << r.transfer);
		h.clear_faults(0);
		ASSERT_TRUE(h.add_fault(0, { board::fault_result, 0x78, r.transfer, 0 }));
		EXPECT_EQ(kelo_face_wdt_start(dev()), r.start);
		EXPECT_EQ(wdt(99), 0) << "kicking stays with the library";
	}
}

TEST_F(faces_test, the_device_leaves_a_board_switched_on_through_kelo_wdt_as_it_found_it)
{
	sim_host &h = bound_host();
	EXPECT_EQ(wdt(1), 0);
	ukern::advance_ms(1000);
	EXPECT_EQ(kelo_face_wdt_start(dev()), 0);
	EXPECT_EQ(kelo_face_wdt_stop(dev()), 0);
	EXPECT_THAT(mcu_writes(), ElementsAre(ElementsAre(1, 0, 0, 0, 0), ElementsAre(1, 0, 0, 0, 0)))
		<< "no code 2 after the device's session";
	EXPECT_TRUE(h.mcu(0).wdt_on);
	EXPECT_EQ(h.wdt_flag(0), 1u);
	ukern::advance_ms(2000);
	EXPECT_THAT(kicks(), ElementsAre(1, 0, 1, 0)) << "the tick kicks again";

	EXPECT_EQ(wdt(2), 0);
	EXPECT_EQ(kelo_face_wdt_start(dev()), 0);
	EXPECT_EQ(kelo_face_wdt_stop(dev()), 0);
	EXPECT_FALSE(h.mcu(0).wdt_on) << "a board found off is left off";
	EXPECT_EQ(h.wdt_flag(0), 0u);
}

TEST_F(faces_test, the_kick_line_is_the_devices_while_it_owns_kicking)
{
	sim_host &h = bound_host();
	ASSERT_EQ(ukern::faces().size(), 1u);
	EXPECT_EQ(ukern::faces()[0].kick_pin, 10) << "held in gpiolib by the library";
	kelo_face_wdt_start(dev());
	EXPECT_EQ(h.ioctl(0, KELO_GPIO, gpio_record(KELO_GPIO_SET, 10, 0)), res_ebusy);
	EXPECT_EQ(h.ioctl(0, KELO_GPIO, gpio_record(KELO_GPIO_SET, 9, 1)), 0);
	EXPECT_THAT(kicks(), ElementsAre(1));
	EXPECT_EQ(log(), "");
	kelo_face_wdt_stop(dev());
	EXPECT_EQ(h.ioctl(0, KELO_GPIO, gpio_record(KELO_GPIO_SET, 10, 0)), 0);
	EXPECT_THAT(kicks(), ElementsAre(1, 0));
}

TEST_F(faces_test, refusals_through_the_chip_are_rate_limited_for_everyone)
{
	bound_host();
	for (int i = 0; i < 15; i++)
		EXPECT_EQ(kelo_face_pin_direction_input(dev(), 8), res_einval);
	std::string ten;
	for (int i = 0; i < 10; i++)
		ten += "\n PIO 8 not support input";
	EXPECT_EQ(log(), ten);
	ukern::log_clear();
	ukern::advance_ms(5000);
	EXPECT_EQ(kelo_face_pin_direction_input(dev(), 8), res_einval);
	EXPECT_EQ(log(), "<4>kelo-z7-r10: 5 callbacks suppressed\n\n PIO 8 not support input");
}

TEST_F(faces_test, a_new_bind_gives_kicking_back_to_the_tick)
{
	sim_host &h = bound_host();
	kelo_face_wdt_start(dev());
	h.bind(0);
	EXPECT_EQ(wdt(98), 0);
	ukern::advance_ms(1000);
	EXPECT_THAT(kicks(), ElementsAre(1, 1, 0));
}

} // namespace
