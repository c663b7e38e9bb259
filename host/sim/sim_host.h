// SPDX-License-Identifier: GPL-2.0
/*
 * sim_host.h - a simulated host capture driver in user space.
 *
 * Owns the device and bus records of one or more boards, implements the
 * host's three operations over the board model, binds and unbinds boards
 * through the library's entry points, and issues commands the way the
 * host's ioctl handler does: with an address in the simulated process
 * memory of the kernel stand-ins.
 */
#ifndef SIM_HOST_H
#define SIM_HOST_H

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "board_model.h"
#include "cx25821.h"

/* The host's own clock-period word, which a controller transaction must keep. */
constexpr kelo_u32 sim_host_period = 0x000186A0;

struct sim_board_config {
	board::config model = board::default_config;
	bool has_bus = true;	/* false: the device record has no bus record */
};

struct i2c_adapter {
	struct sim_board *board;
};

/* One simulated board; a stable address from creation to destruction. */
struct sim_board {
	struct cx25821_dev dev;	/* first: the set-pin operations find the board from it */
	struct cx25821_i2c bus;
	struct i2c_adapter adapter;
	board::model model;
	std::mutex lock;	/* guards model: ticks, commands and tests call in at once */
	bool has_bus;
	std::atomic<bool> bound;	/* a bind and an unbind may race (the library serialises them) */
};

class sim_host {
public:
	explicit sim_host(int boards = 1, const sim_board_config &cfg = {});
	~sim_host();
	sim_host(const sim_host &) = delete;
	sim_host &operator=(const sim_host &) = delete;

	int count() const { return int(boards_.size()); }
	struct cx25821_dev *dev(int i) { return &boards_.at(i)->dev; }
	struct cx25821_i2c *bus(int i) { return &boards_.at(i)->bus; }
	sim_board &board(int i) { return *boards_.at(i); }

	/* Sets the bus pointer as the host does, then binds; the library's result. */
	int bind(int i);
	/* The same, handing the library other operations (tests wrap the host's). */
	int bind_with(int i, i2c_xferp xfer, cx25821_set_gpiopin_logicvaluep set,
		      cx25821_get_gpiopin_logicvaluep get);
	int unbind(int i);
	bool bound(int i) const { return boards_.at(i)->bound; }
	/* The kicking word the library keeps in the board's record (1: kicking). */
	kelo_u32 wdt_flag(int i) const { return boards_.at(i)->dev.wdt_flag; }
	/* The host's ioctl handler: hands the command to the library. */
	long ioctl(int i, unsigned int cmd, unsigned long arg, struct file *file = nullptr);

	/* Snapshots and changes of a board's model, taken under its lock. */
	std::vector<board::pin_event> pin_history(int i);
	std::vector<board::xfer_record> transfers(int i);
	void clear_transfers(int i);
	kelo_u32 levels(int i);
	kelo_u32 reg(int i, kelo_u16 r);
	void set_reg(int i, kelo_u16 r, kelo_u32 v);
	board::mcu_model mcu(int i);
	bool add_fault(int i, const board::fault &f);
	void clear_faults(int i);
	/* The board model's active faults, a late reply included. */
	std::vector<board::fault> faults(int i);
	/* The board controller starts again, its watchdog off. */
	void reset_controller(int i);

	/* The host's operations, as handed to the library at bind. */
	static int op_i2c_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs, int num);
	static void op_set_gpio(struct cx25821_dev *dev, int line, int level);
	static kelo_u32 op_get_gpio(struct cx25821_dev *dev, int line);

private:
	std::vector<std::unique_ptr<sim_board>> boards_;
};

#endif /* SIM_HOST_H */
