// SPDX-License-Identifier: GPL-2.0
/*
 * dev_env.h - boards behind the host module's device nodes.
 */
#ifndef KELO_DEV_ENV_H
#define KELO_DEV_ENV_H

#include <memory>

#include "cli.h"

class dev_env : public cli_env {
public:
	explicit dev_env(bool has_sim) : has_sim_(has_sim) {}
	bool has_sim() const override { return has_sim_; }
	std::string default_device() const override { return LIBKELO_DEFAULT_DEVICE; }
	/* "N" is /dev/keloN; anything else is a path. */
	std::string device_name(const std::string &device) const override;
	int open(const std::string &device, cli_board *b) override;

private:
	bool has_sim_;
	std::unique_ptr<kelo::fd_transport> transport_;
	std::unique_ptr<kelo::client> client_;
	std::unique_ptr<log_source> log_;
};

#endif /* KELO_DEV_ENV_H */
