// SPDX-License-Identifier: GPL-2.0
/*
 * sim_face_board.h - the faces of a board of the simulated host as the
 * shared face cases drive them (face_board.h): the library's gpio_chip and
 * watchdog callbacks called as gpiolib and the watchdog core call them for
 * a process, over the registration the stand-ins recorded. The board is
 * bound with the recording pin operations (recording_pins.h).
 *
 * Of the frameworks only what the cases rely on: gpiolib refuses a line
 * already requested (the library's kick line among them) and a drive of a
 * line not requested as output; the watchdog core starts at the open
 * unless running, pings and stops only a running device, and stops it at
 * a close after "V". A line or file held across an unbind still calls the
 * library, as a call under way at the unbind would, so that the library's
 * own refusal is what the cases see.
 */
#ifndef KELO_SIM_FACE_BOARD_H
#define KELO_SIM_FACE_BOARD_H

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "face_board.h"
#include "fixture.h"
#include "kelo_faces.h"
#include "recording_pins.h"
#include "sim_test_board.h"
#include "test_results.h"
#include "ukern.h"

inline constexpr int res_eperm = -1;	/* gpiolib: a drive of a line that is no output */

static_assert(face_board::dir_in == KELO_LINE_IN && face_board::dir_out == KELO_LINE_OUT,
	      "the library's line directions are gpiolib's");

class sim_face_board : public face_board {
public:
	/* Board i of h, bound with recording_set and recording_get. */
	sim_face_board(sim_host &h, int i) : h_(h), i_(i), cmd_(h, i)
	{
		ukern::log_set_listener([this](const std::string &text) {
			std::lock_guard<std::mutex> g(log_lock_);
			log_.push_back(text);
		});
		kicks_seen_ = h_.pin_history(i_).size();
	}
	~sim_face_board() override { ukern::log_set_listener(nullptr); }

	/* ---- gpiolib's requests of lines ---- */
	int request_line(unsigned pin, line_as as, int level) override
	{
		const ukern::face_record *f = face();
		if (!f)
			return res_enodev;
		if (pin >= f->pin_names.size())
			return res_einval;
		if (int(pin) == f->kick_pin || requested(pin))
			return res_ebusy;
		kelo_face_pin_get_direction(dev(), pin);	/* gpiolib reads it at each request */
		int ret = 0;
		if (as == line_as::input)
			ret = kelo_face_pin_direction_input(dev(), pin);
		else if (as == line_as::output)
			ret = kelo_face_pin_direction_output(dev(), pin, level);
		if (ret)
			return ret;
		lines_.push_back({ pin, as == line_as::output, true });
		return int(lines_.size() - 1);
	}
	int read_line(int h) override
	{
		int v = kelo_face_pin_get(dev(), lines_.at(h).pin);
		return v < 0 ? v : !!v;
	}
	/* gpiolib refuses a line that is not an output; its set has no result, the library's has. */
	int drive_line(int h, int level) override
	{
		if (!lines_.at(h).out)
			return res_eperm;
		return kelo_face_pin_set(dev(), lines_.at(h).pin, level);
	}
	int set_direction(int h, line_as as, int level) override
	{
		line &l = lines_.at(h);
		int ret = as == line_as::output ? kelo_face_pin_direction_output(dev(), l.pin, level)
						: kelo_face_pin_direction_input(dev(), l.pin);
		if (!ret)
			l.out = as == line_as::output;
		return ret;
	}
	void release_line(int h) override { lines_.at(h).held = false; }
	std::string line_name(unsigned pin) override
	{
		const ukern::face_record *f = face();
		return f && pin < f->pin_names.size() ? f->pin_names[pin] : "";
	}
	int line_direction(unsigned pin) override { return kelo_face_pin_get_direction(dev(), pin); }

	/* ---- the watchdog core ---- */
	int wdt_open() override
	{
		if (!face())
			return res_enodev;
		if (open_)
			return res_ebusy;
		if (!active_) {
			if (int ret = kelo_face_wdt_start(dev()))
				return ret;
			active_ = true;
		}
		open_ = true;
		magic_ = false;
		return 0;
	}
	int wdt_keepalive() override { return active_ ? kelo_face_wdt_ping(dev()) : 0; }
	int wdt_write(const char *data) override
	{
		magic_ = std::strchr(data, 'V') != nullptr;
		return wdt_keepalive();
	}
	int wdt_stop() override
	{
		if (!active_)
			return 0;
		int ret = kelo_face_wdt_stop(dev());
		if (!ret)
			active_ = false;
		return ret;
	}
	int wdt_start() override
	{
		if (active_)
			return 0;
		int ret = kelo_face_wdt_start(dev());
		if (!ret)
			active_ = true;
		return ret;
	}
	/* A stop that fails at the close leaves the device running, pinged once. */
	void wdt_close() override
	{
		if (active_ && magic_ && wdt_stop())
			kelo_face_wdt_ping(dev());
		open_ = false;
		magic_ = false;
	}

	/* ---- the board ---- */
	long gpio(kelo_gpio_s *rec) override { return cmd_.gpio(rec); }
	long wdt_mode(kelo_u32 mode) override
	{
		unsigned char arg[test_board::arg_room] = {};
		std::memcpy(arg, &mode, sizeof(mode));
		return cmd_.command(KELO_WDT, arg);
	}
	kelo_u32 levels() override { return cmd_.levels(); }
	void set_levels(kelo_u32 levels) override { cmd_.set_levels(levels); }
	void fail_controller(int result) override
	{
		h_.add_fault(i_, { board::fault_result, 0x78, result, 0 });
	}
	void clear_faults() override { h_.clear_faults(i_); }
	void unbind() override { h_.unbind(i_); }
	/* A new registration: the watchdog core's device is new and stopped. */
	void bind() override
	{
		cmd_.bind();
		active_ = open_ = magic_ = false;
	}
	void let_time_pass(unsigned ms) override { ukern::advance_ms(ms); }

	std::vector<std::vector<kelo_u8>> take_controller_writes() override
	{
		sync_transfers();
		std::vector<std::vector<kelo_u8>> out;
		for (; writes_seen_ < xfers_.size(); writes_seen_++) {
			const board::xfer_record &x = xfers_[writes_seen_];
			if (x.num == 1 && x.msgs[0].addr == 0x78 && !(x.msgs[0].flags & I2C_M_RD))
				out.push_back(msg_bytes(x.msgs[0]));
		}
		return out;
	}
	std::size_t take_transfers() override
	{
		sync_transfers();
		return xfers_.size() - std::exchange(xfers_seen_, xfers_.size());
	}
	std::vector<int> take_kicks() override
	{
		std::vector<board::pin_event> h = h_.pin_history(i_);
		std::vector<int> out;
		for (std::size_t k = kicks_seen_ <= h.size() ? kicks_seen_ : 0; k < h.size(); k++)
			if (h[k].line == 7)
				out.push_back(h[k].level);
		kicks_seen_ = h.size();
		return out;
	}
	std::vector<std::pair<int, int>> take_pin_drives() override { return cmd_.take_pin_drives(); }
	/* Each printk is a record; a leading "<N>" is its level, the kernel's default 4 without. */
	std::vector<log_record> take_log() override
	{
		std::vector<std::string> texts;
		{
			std::lock_guard<std::mutex> g(log_lock_);
			texts = std::exchange(log_, {});
		}
		std::vector<log_record> out;
		for (std::string t : texts) {
			int level = 4;
			if (t.size() >= 3 && t[0] == '<' && t[1] >= '0' && t[1] <= '7' && t[2] == '>') {
				level = t[1] - '0';
				t.erase(0, 3);
			}
			if (!t.empty() && t.back() == '\n')
				t.pop_back();
			out.push_back({ level, t });
		}
		return out;
	}
	kelo_u32 wdt_flag() override { return h_.wdt_flag(i_); }
	bool controller_wdt_on() override { return h_.mcu(i_).wdt_on; }
	bool faces_present() override { return face() != nullptr; }
	bool take_pin_reads(std::vector<int> *lines) override { return cmd_.take_pin_reads(lines); }

private:
	struct line {
		unsigned pin;
		bool out;
		bool held;
	};

	struct cx25821_dev *dev() { return h_.dev(i_); }
	/* The board's registration, from a copy kept until the next call. */
	const ukern::face_record *face()
	{
		for (const ukern::face_record &f : faces_ = ukern::faces())
			if (f.dev == dev())
				return &f;
		return nullptr;
	}
	bool requested(unsigned pin) const
	{
		for (const line &l : lines_)
			if (l.held && l.pin == pin)
				return true;
		return false;
	}
	void sync_transfers()
	{
		for (const board::xfer_record &x : h_.transfers(i_))
			xfers_.push_back(x);
		h_.clear_transfers(i_);
	}

	sim_host &h_;
	int i_;
	sim_test_board cmd_;	/* the board's commands, levels and pin calls */
	std::vector<ukern::face_record> faces_;
	std::vector<line> lines_;
	bool active_ = false;	/* the watchdog core's: started, not stopped */
	bool open_ = false;
	bool magic_ = false;	/* "V" came last */
	std::vector<board::xfer_record> xfers_;
	std::size_t xfers_seen_ = 0, writes_seen_ = 0, kicks_seen_ = 0;
	std::mutex log_lock_;	/* guards log_: a tick's printk comes from the worker */
	std::vector<std::string> log_;
};

#endif /* KELO_SIM_FACE_BOARD_H */
