/* SPDX-License-Identifier: GPL-2.0 */
/*
 * host_gate.h - the simulated host's operations with a gate: a test holds
 * one board's next call of one operation inside the host until it opens
 * the gate, and counts the calls made for a board after its unbind
 * returned. The pin operations record as recording_pins.h does, under
 * the gate's lock, since ticks and commands call them from other threads.
 */
#ifndef KELO_TEST_HOST_GATE_H
#define KELO_TEST_HOST_GATE_H

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "recording_pins.h"
#include "sim_host.h"

enum class gated_op { transfer, set_pin, get_pin };

class host_gate {
public:
	/* The next call of op for dev stops inside the host until open(). */
	void arm(const cx25821_dev *dev, gated_op op)
	{
		std::lock_guard<std::mutex> g(lock_);
		armed_dev_ = dev;
		armed_op_ = op;
		inside_ = false;
		opened_ = false;
	}
	bool wait_inside()
	{
		std::unique_lock<std::mutex> g(lock_);
		return cv_.wait_for(g, std::chrono::seconds(5), [this] { return inside_; });
	}
	void open()
	{
		std::lock_guard<std::mutex> g(lock_);
		armed_dev_ = nullptr;
		opened_ = true;
		cv_.notify_all();
	}
	/* From now on (until false) every call for dev counts as late. */
	void set_gone(const cx25821_dev *dev, bool gone)
	{
		std::lock_guard<std::mutex> g(lock_);
		gone_[dev] = gone;
		if (gone)
			late_[dev] = 0;
	}
	int late_calls(const cx25821_dev *dev)
	{
		std::lock_guard<std::mutex> g(lock_);
		return late_[dev];
	}
	/* Forgets dev, whose address a new host may reuse. */
	void forget(const cx25821_dev *dev)
	{
		std::lock_guard<std::mutex> g(lock_);
		if (armed_dev_ == dev)
			armed_dev_ = nullptr;
		gone_.erase(dev);
		late_.erase(dev);
	}
	std::mutex &lock() { return lock_; }

	void pass(const cx25821_dev *dev, gated_op op)
	{
		std::unique_lock<std::mutex> g(lock_);
		if (gone_[dev])
			late_[dev]++;
		if (armed_dev_ != dev || armed_op_ != op)
			return;
		armed_dev_ = nullptr;
		inside_ = true;
		cv_.notify_all();
		cv_.wait(g, [this] { return opened_; });
	}

private:
	std::mutex lock_;	/* guards everything below, and recording_pins.h's lists */
	std::condition_variable cv_;
	const cx25821_dev *armed_dev_ = nullptr;
	gated_op armed_op_ = gated_op::transfer;
	bool inside_ = false;
	bool opened_ = false;
	std::map<const cx25821_dev *, bool> gone_;
	std::map<const cx25821_dev *, int> late_;
};

inline host_gate gate;

inline int gated_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs, int num)
{
	gate.pass(&adap->board->dev, gated_op::transfer);
	return sim_host::op_i2c_xfer(adap, msgs, num);
}

inline void gated_set(struct cx25821_dev *dev, int line, int level)
{
	{
		std::lock_guard<std::mutex> g(gate.lock());
		set_calls.emplace_back(line, level);
	}
	sim_host::op_set_gpio(dev, line, level);
	gate.pass(dev, gated_op::set_pin);
}

inline kelo_u32 gated_get(struct cx25821_dev *dev, int line)
{
	gate.pass(dev, gated_op::get_pin);
	{
		std::lock_guard<std::mutex> g(gate.lock());
		get_lines.push_back(line);
	}
	return sim_host::op_get_gpio(dev, line);
}

#endif /* KELO_TEST_HOST_GATE_H */
