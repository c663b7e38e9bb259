// SPDX-License-Identifier: GPL-2.0
/*
 * client_fixture.h - a simulated kernel and bound boards, reached through
 * the client library over the simulator's transport, as kelo reaches them.
 */
#ifndef KELO_CLIENT_FIXTURE_H
#define KELO_CLIENT_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "libkelo.hpp"
#include "sim_host.h"
#include "sim_transport.h"
#include "ukern.h"

class client_test : public ::testing::Test {
protected:
	void SetUp() override
	{
		ukern::reset(ukern::clock_mode::virtual_time);
		host_ = std::make_unique<sim_host>(1, cfg_);
		host_->bind(0);
		ukern::log_clear();
		transport_ = std::make_unique<sim_transport>(*host_, 0);
		client_ = std::make_unique<kelo::client>(*transport_);
	}
	void TearDown() override
	{
		client_.reset();
		transport_.reset();
		host_.reset();
		ukern::shutdown();
	}

	sim_host &host() { return *host_; }
	sim_transport &transport() { return *transport_; }
	kelo::client &client() { return *client_; }

	sim_board_config cfg_;
	std::unique_ptr<sim_host> host_;
	std::unique_ptr<sim_transport> transport_;
	std::unique_ptr<kelo::client> client_;
};

#endif /* KELO_CLIENT_FIXTURE_H */
