// SPDX-License-Identifier: GPL-2.0
/*
 * guest_face_board.h - the faces of a board of kelo_simhost as the shared
 * face cases drive them (face_board.h): its gpiochip through the GPIO
 * character device (the v2 line requests of linux/gpio.h), its watchdog
 * through /dev/watchdogN, the board through its device node and debugfs
 * files, the log as /dev/kmsg records. The chip's node stays open while
 * bound, so that its line information still answers, with an error, once
 * the chip is gone. Reads of lines it cannot see.
 */
#ifndef GUEST_FACE_BOARD_H
#define GUEST_FACE_BOARD_H

#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/watchdog.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "face_board.h"
#include "faces.h"
#include "guest_test_board.h"

class guest_face_board : public face_board {
public:
	explicit guest_face_board(guest::board &b)
		: b_(b), cmd_(b), log_(std::make_unique<guest::kmsg>()), kick_seq_(b.pin_seq())
	{
		find_faces();
	}
	/* Whatever a case left open; a running watchdog is stopped as its users stop it. */
	~guest_face_board() override
	{
		for (int fd : lines_)
			if (fd >= 0)
				::close(fd);
		if (wdt_fd_ >= 0) {
			(void)!::write(wdt_fd_, "V", 1);
			::close(wdt_fd_);
		}
		if (chip_fd_ >= 0)
			::close(chip_fd_);
	}

	int request_line(unsigned pin, line_as as, int level) override
	{
		gpio_v2_line_request req{};
		req.offsets[0] = pin;
		req.num_lines = 1;
		config(&req.config, as, level);
		std::strcpy(req.consumer, "kelo-guest-test");
		if (::ioctl(chip_fd_, GPIO_V2_GET_LINE_IOCTL, &req))
			return -errno;
		lines_.push_back(req.fd);
		return int(lines_.size() - 1);
	}
	int read_line(int h) override
	{
		gpio_v2_line_values v{ 0, 1 };
		if (::ioctl(lines_.at(h), GPIO_V2_LINE_GET_VALUES_IOCTL, &v))
			return -errno;
		return int(v.bits & 1);
	}
	int drive_line(int h, int level) override
	{
		gpio_v2_line_values v{ std::uint64_t(level ? 1 : 0), 1 };
		return ::ioctl(lines_.at(h), GPIO_V2_LINE_SET_VALUES_IOCTL, &v) ? -errno : 0;
	}
	int set_direction(int h, line_as as, int level) override
	{
		gpio_v2_line_config c{};
		config(&c, as, level);
		return ::ioctl(lines_.at(h), GPIO_V2_LINE_SET_CONFIG_IOCTL, &c) ? -errno : 0;
	}
	void release_line(int h) override
	{
		::close(lines_.at(h));
		lines_.at(h) = -1;
	}
	std::string line_name(unsigned pin) override
	{
		gpio_v2_line_info info{};
		info.offset = pin;
		return ::ioctl(chip_fd_, GPIO_V2_GET_LINEINFO_IOCTL, &info) ? "" : info.name;
	}
	int line_direction(unsigned pin) override
	{
		gpio_v2_line_info info{};
		info.offset = pin;
		if (::ioctl(chip_fd_, GPIO_V2_GET_LINEINFO_IOCTL, &info))
			return -errno;
		return (info.flags & GPIO_V2_LINE_FLAG_OUTPUT) ? dir_out : dir_in;
	}

	int wdt_open() override
	{
		if (wdt_fd_ >= 0)
			return res_ebusy;
		wdt_fd_ = ::open(wdt_node_.c_str(), O_WRONLY | O_CLOEXEC);
		return wdt_fd_ < 0 ? -errno : 0;
	}
	int wdt_keepalive() override { return ::ioctl(wdt_fd_, WDIOC_KEEPALIVE, 0) ? -errno : 0; }
	int wdt_write(const char *data) override
	{
		return ::write(wdt_fd_, data, std::strlen(data)) < 0 ? -errno : 0;
	}
	int wdt_stop() override { return options(WDIOS_DISABLECARD); }
	int wdt_start() override { return options(WDIOS_ENABLECARD); }
	void wdt_close() override
	{
		EXPECT_EQ(::close(wdt_fd_), 0) << std::strerror(errno);
		wdt_fd_ = -1;
	}
	bool wdt_set_timeout(int seconds, long *ret) override
	{
		*ret = ::ioctl(wdt_fd_, WDIOC_SETTIMEOUT, &seconds) ? -errno : 0;
		return true;
	}

	long gpio(kelo_gpio_s *rec) override { return cmd_.gpio(rec); }
	long wdt_mode(kelo_u32 mode) override { return b_.wdt(mode); }
	kelo_u32 levels() override { return b_.levels(); }
	void set_levels(kelo_u32 levels) override { b_.set_levels(levels); }
	void fail_controller(int result) override
	{
		b_.add_fault("result 0x78 " + std::to_string(result));
	}
	void clear_faults() override { b_.clear_faults(); }
	void unbind() override { b_.unbind(); }
	/* A new binding: a new chip and watchdog device, found by their label. */
	void bind() override
	{
		b_.bind();
		find_faces();
	}
	void let_time_pass(unsigned ms) override { guest::sleep_ms(ms); }

	std::vector<std::vector<kelo_u8>> take_controller_writes() override
	{
		sync_xfers();
		std::vector<std::vector<kelo_u8>> out;
		for (; writes_seen_ < xfers_.size(); writes_seen_++) {
			const guest::xfer &x = xfers_[writes_seen_];
			if (x.num == 1 && x.msgs[0].addr == mcu_addr7 && !(x.msgs[0].flags & 1))
				out.emplace_back(x.msgs[0].data.begin(), x.msgs[0].data.end());
		}
		return out;
	}
	std::size_t take_transfers() override
	{
		sync_xfers();
		return xfers_.size() - std::exchange(xfers_seen_, xfers_.size());
	}
	std::vector<int> take_kicks() override
	{
		std::vector<int> out;
		for (const guest::pin_event &e : b_.line_since(faces::kick_line, kick_seq_)) {
			out.push_back(e.level);
			kick_seq_ = e.seq + 1;
		}
		return out;
	}
	std::vector<std::pair<int, int>> take_pin_drives() override { return cmd_.take_pin_drives(); }
	std::vector<log_record> take_log() override
	{
		std::vector<log_record> out;
		for (const guest::kmsg_record &r : log_->take())
			out.push_back({ r.level, r.text });
		return out;
	}
	kelo_u32 wdt_flag() override { return cmd_.wdt_flag(); }
	bool controller_wdt_on() override { return b_.mcu()["wdt_on"] == "1"; }
	bool faces_present() override
	{
		return faces::watchdog_node(label_) != "" && faces::gpiochip_node(label_) != "";
	}
	/* The watchdog core's state in sysfs. */
	bool wdt_active(bool *active) override
	{
		std::string name = wdt_node_.substr(wdt_node_.rfind('/') + 1);
		std::string state = guest::read_file("/sys/class/watchdog/" + name + "/state");
		*active = state == "active\n";
		EXPECT_TRUE(*active || state == "inactive\n") << "state " << state;
		return true;
	}

private:
	/* The line flags and output level of a request or a new configuration. */
	static void config(gpio_v2_line_config *c, line_as as, int level)
	{
		if (as == line_as::input)
			c->flags = GPIO_V2_LINE_FLAG_INPUT;
		if (as != line_as::output)
			return;
		c->flags = GPIO_V2_LINE_FLAG_OUTPUT;
		c->num_attrs = 1;
		c->attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
		c->attrs[0].attr.values = std::uint64_t(level ? 1 : 0);
		c->attrs[0].mask = 1;
	}
	int options(int opt) { return ::ioctl(wdt_fd_, WDIOC_SETOPTIONS, &opt) ? -errno : 0; }
	void find_faces()
	{
		label_ = faces::face_label(b_.index());
		wdt_node_ = faces::watchdog_node(label_);
		EXPECT_NE(wdt_node_, "") << "no watchdog device with identity " << label_;
		if (chip_fd_ >= 0)
			::close(chip_fd_);
		std::string chip = faces::gpiochip_node(label_);
		chip_fd_ = ::open(chip.c_str(), O_RDONLY | O_CLOEXEC);
		EXPECT_GE(chip_fd_, 0) << "no gpiochip labelled " << label_;
	}
	void sync_xfers()
	{
		for (guest::xfer &x : b_.xfers())
			xfers_.push_back(std::move(x));
		b_.clear_xfers();
	}

	guest::board &b_;
	guest_test_board cmd_;	/* the board's pin command and set-pin calls */
	std::unique_ptr<guest::kmsg> log_;
	std::string label_, wdt_node_;
	int chip_fd_ = -1;
	int wdt_fd_ = -1;
	std::vector<int> lines_;
	std::vector<guest::xfer> xfers_;
	std::size_t xfers_seen_ = 0, writes_seen_ = 0;
	std::uint64_t kick_seq_;
};

#endif /* GUEST_FACE_BOARD_H */
