// SPDX-License-Identifier: GPL-2.0
/*
 * kernel_log_reader.h - the kernel log as it is written, for the guest
 * programs that run long enough for their log to outgrow the kernel's ring
 * (the guest stress, the guest fuzz): /dev/kmsg followed from its end, one
 * record per read, while the run goes on.
 *
 * What it reads it counts: the records, those the ring overwrote before
 * they were read, those holding a text the caller watches for, and the
 * first of those that report a kernel fault (a warning, an oops, a lockdep
 * or sanitizer report).
 */
#ifndef KELO_KERNEL_LOG_READER_H
#define KELO_KERNEL_LOG_READER_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct kernel_log_counts {
	std::uint64_t records = 0;
	std::uint64_t overruns = 0;	/* records overwritten before they were read */
	std::uint64_t watched = 0;	/* records holding the watched text */
	std::vector<std::string> faults;	/* the first records that report a kernel fault */
};

class kernel_log_reader {
public:
	static constexpr std::size_t faults_kept = 20;

	/* watched: a text whose records it counts ("" for none). */
	explicit kernel_log_reader(std::string watched = "") : watched_(std::move(watched)) {}
	~kernel_log_reader();
	kernel_log_reader(const kernel_log_reader &) = delete;
	kernel_log_reader &operator=(const kernel_log_reader &) = delete;

	/* Opens /dev/kmsg at its end: the records written from now on. 0 or errno. */
	int open_at_end();

	/* Reads every record written so far. True when one of them held mark (if not ""). */
	bool drain(const std::string &mark = "");
	/*
	 * Reads on, waiting for records, to the one that holds mark; gives up
	 * (false) grace_us after stopped() first says so. after_each runs after
	 * every read that found records, for a caller that publishes the counts.
	 */
	bool follow_to(const std::string &mark, const std::function<bool()> &stopped,
		       std::uint64_t grace_us, const std::function<void()> &after_each = {});

	const kernel_log_counts &counts() const { return counts_; }

private:
	int fd_ = -1;
	std::string watched_;
	kernel_log_counts counts_;
};

#endif /* KELO_KERNEL_LOG_READER_H */
