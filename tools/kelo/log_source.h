// SPDX-License-Identifier: GPL-2.0
/*
 * log_source.h - the kernel log as a command sees it: what the library
 * wrote between begin() and since().
 */
#ifndef KELO_LOG_SOURCE_H
#define KELO_LOG_SOURCE_H

#include <memory>
#include <string>

class log_source {
public:
	virtual ~log_source() = default;
	/* Marks the point from which since() reads. */
	virtual void begin() = 0;
	/* Log text written since begin(). */
	virtual std::string since() = 0;
};

/*
 * The message of one /dev/kmsg record, "prio,seq,time,flags;text\n" with
 * optional " KEY=value" lines after it; "" for a record without one.
 */
std::string kmsg_record_text(const std::string &record);

/* /dev/kmsg, or nullptr where it cannot be read. */
std::unique_ptr<log_source> kmsg_open();

#endif /* KELO_LOG_SOURCE_H */
