// SPDX-License-Identifier: GPL-2.0
/*
 * sim_host.cpp - the simulated host capture driver in user space.
 */
#include "sim_host.h"

#include <cstddef>

#include "ukern.h"

static_assert(offsetof(sim_board, dev) == 0, "the device record starts the board");

namespace {

sim_board *board_of(struct cx25821_dev *dev)
{
	return reinterpret_cast<sim_board *>(dev);
}

} // namespace

sim_host::sim_host(int boards, const sim_board_config &cfg)
{
	for (int i = 0; i < boards; i++) {
		auto b = std::make_unique<sim_board>();
		/* The host hands the library zero-filled records. */
		b->dev = {};
		b->bus = {};
		b->bus.i2c_client.addr = cfg.model.regblock_addr;
		b->bus.i2c_client.adapter = &b->adapter;
		b->bus.i2c_period = sim_host_period;
		b->adapter.board = b.get();
		board::init(&b->model, cfg.model);
		b->has_bus = cfg.has_bus;
		b->bound = false;
		boards_.push_back(std::move(b));
	}
}

/*
 * Unbinds every board, whatever its flag says: after a bind raced an unbind
 * the flag may be the loser's, and the library ignores an unbind of a
 * board that is not bound.
 */
sim_host::~sim_host()
{
	for (int i = 0; i < count(); i++)
		unbind(i);
}

int sim_host::bind(int i)
{
	return bind_with(i, op_i2c_xfer, op_set_gpio, op_get_gpio);
}

int sim_host::bind_with(int i, i2c_xferp xfer, cx25821_set_gpiopin_logicvaluep set,
			cx25821_get_gpiopin_logicvaluep get)
{
	sim_board &b = board(i);
	b.dev.i2c_bus_ptr = b.has_bus ? &b.bus : nullptr;
	int ret = kelo_z7_r10_init(&b.dev, count(), xfer, set, get);
	b.bound = true;
	return ret;
}

int sim_host::unbind(int i)
{
	sim_board &b = board(i);
	int ret = kelo_z7_r10_remove(&b.dev, count());
	b.bound = false;
	return ret;
}

long sim_host::ioctl(int i, unsigned int cmd, unsigned long arg, struct file *file)
{
	return kelo_z7_r10_gpio_ioctl(dev(i), file, cmd, arg);
}

int sim_host::op_i2c_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs, int num)
{
	sim_board *b = adap->board;
	/*
	 * Not strict: the library is this host's only caller, and its tests
	 * want the board's faults as the board makes them (a short reply
	 * leaves the rest of a read as it was). No other user of the bus
	 * exists here to be held to the I2C core's contract.
	 */
	board::xfer_context ctx = { ukern::now_us(), b->bus.i2c_client.flags,
				    b->bus.i2c_period, false };
	std::lock_guard<std::mutex> g(b->lock);
	return board::transfer(&b->model, msgs, num, ctx);
}

void sim_host::op_set_gpio(struct cx25821_dev *dev, int line, int level)
{
	sim_board *b = board_of(dev);
	std::uint64_t now = ukern::now_us();
	std::lock_guard<std::mutex> g(b->lock);
	board::set_pin(&b->model, line, level, now);
}

kelo_u32 sim_host::op_get_gpio(struct cx25821_dev *dev, int line)
{
	(void)line;
	sim_board *b = board_of(dev);
	std::lock_guard<std::mutex> g(b->lock);
	return board::get_pins(&b->model);
}

std::vector<board::pin_event> sim_host::pin_history(int i)
{
	sim_board &b = board(i);
	std::lock_guard<std::mutex> g(b.lock);
	std::vector<board::pin_event> out;
	for (board::u64 k = 0; k < board::pin_events_kept(&b.model); k++)
		out.push_back(*board::pin_event_at(&b.model, k));
	return out;
}

std::vector<board::xfer_record> sim_host::transfers(int i)
{
	sim_board &b = board(i);
	std::lock_guard<std::mutex> g(b.lock);
	std::vector<board::xfer_record> out;
	for (board::u64 k = 0; k < board::xfers_kept(&b.model); k++)
		out.push_back(*board::xfer_at(&b.model, k));
	return out;
}

void sim_host::clear_transfers(int i)
{
	sim_board &b = board(i);
	std::lock_guard<std::mutex> g(b.lock);
	board::clear_xfer_log(&b.model);
}

kelo_u32 sim_host::levels(int i)
{
	sim_board &b = board(i);
	std::lock_guard<std::mutex> g(b.lock);
	return board::get_pins(&b.model);
}

kelo_u32 sim_host::reg(int i, kelo_u16 r)
{
	sim_board &b = board(i);
	std::lock_guard<std::mutex> g(b.lock);
	return board::reg_read(&b.model, r);
}

void sim_host::set_reg(int i, kelo_u16 r, kelo_u32 v)
{
	sim_board &b = board(i);
	std::lock_guard<std::mutex> g(b.lock);
	board::reg_write(&b.model, r, v);
}

board::mcu_model sim_host::mcu(int i)
{
	sim_board &b = board(i);
	std::lock_guard<std::mutex> g(b.lock);
	return b.model.mcu;
}

bool sim_host::add_fault(int i, const board::fault &f)
{
	sim_board &b = board(i);
	std::lock_guard<std::mutex> g(b.lock);
	return board::add_fault(&b.model, f);
}

void sim_host::clear_faults(int i)
{
	sim_board &b = board(i);
	std::lock_guard<std::mutex> g(b.lock);
	board::clear_faults(&b.model);
}

std::vector<board::fault> sim_host::faults(int i)
{
	sim_board &b = board(i);
	board::fault f[board::max_active_faults];
	int n;
	{
		std::lock_guard<std::mutex> g(b.lock);
		n = board::active_faults(&b.model, f);
	}
	return std::vector<board::fault>(f, f + n);
}

void sim_host::reset_controller(int i)
{
	sim_board &b = board(i);
	std::lock_guard<std::mutex> g(b.lock);
	board::reset_controller(&b.model);
}
