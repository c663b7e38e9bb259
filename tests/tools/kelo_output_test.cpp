// SPDX-License-Identifier: GPL-2.0
/*
 * Where kelo and kelo-sim write: a failed write to stdout is reported with
 * its reason, and every line of stderr goes out in one write.
 */
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e.h"

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

TEST(kelo_output, a_failed_write_to_stdout_names_its_reason_and_exits_1)
{
	struct row {
		const char *redirect;
		const char *why;
	};
	const row rows[] = {
		{ ">/dev/full", "No space left on device" },
		{ ">&-", "Bad file descriptor" },
	};
	const std::vector<std::string> commands[] = { { "-q", "--run", "pins" }, { "--help" } };
	for (const sim_face &f : sim_faces) {
		for (const row &r : rows) {
			for (const std::vector<std::string> &c : commands) {
				std::vector<std::string> argv = f.argv;
				argv.insert(argv.end(), c.begin(), c.end());
				std::string line = shell_words(argv) + " " + r.redirect;
				SCOPED_TRACE(line);
				program_result p = run_program({ "/bin/sh", "-c", line });
				EXPECT_EQ(p.status, 1) << show(p);
				EXPECT_EQ(p.err, std::string(f.prog) + ": write error: " + r.why + "\n");
			}
		}
	}
	program_result p = run_program({ "/bin/sh", "-c", sh_quote(KELO_BIN) + " pins >&-" });
	EXPECT_EQ(p.status, 1) << show(p);
	EXPECT_EQ(p.err, "kelo: write error: Bad file descriptor\n");
}

/* The write(2) calls of a run to fd, as strace saw them. */
std::vector<std::string> writes_to(int fd, const std::vector<std::string> &argv, bool *traced)
{
	char trace[] = "/tmp/kelo_strace_XXXXXX";
	int t = mkstemp(trace);
	*traced = t >= 0 && ::access("/usr/bin/strace", X_OK) == 0;
	if (!*traced)
		return {};
	::close(t);
	/* LeakSanitizer cannot run under ptrace, and says so on stderr: off. */
	std::vector<std::string> cmd = { "/usr/bin/strace", "-f", "-qq", "-s", "4096", "-e", "trace=write",
					 "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", trace };
	cmd.insert(cmd.end(), argv.begin(), argv.end());
	run_program(cmd);
	const std::string text = file_text(trace);
	std::remove(trace);
	/* "1234  write(2, \"kelo: ...\\n\", 84) = 84": the text between the quotes */
	std::vector<std::string> calls;
	const std::string call = "write(" + std::to_string(fd) + ", \"";
	for (const std::string &l : lines(text)) {
		std::size_t at = l.find(call), end = l.rfind("\", ");
		if (at != std::string::npos && end != std::string::npos && end > at)
			calls.push_back(l.substr(at + call.size(), end - at - call.size()));
	}
	return calls;
}

TEST(kelo_output, each_line_of_stderr_is_written_whole)
{
	bool traced;
	std::vector<std::string> w = writes_to(2, { KELO_BIN, "-d", "/nonexistent/kelo", "info" }, &traced);
	if (!traced)
		GTEST_SKIP() << "strace is not installed";
	ASSERT_EQ(w.size(), 1u) << "one line, one write";
	EXPECT_EQ(w[0], "kelo: /nonexistent/kelo: info: cannot open the board (ENOENT: No such file or "
			"directory)\\n");

	/* A session: kernel lines, errors, usage errors with their hint; each write ends a line. */
	w = writes_to(2, { KELO_SIM_BIN, "--run", "gpio get 8; frob; unbind; unbind; info" }, &traced);
	ASSERT_GT(w.size(), 10u);
	for (const std::string &one : w) {
		SCOPED_TRACE(one);
		EXPECT_THAT(one, testing::EndsWith("\\n"));
	}
	EXPECT_THAT(w, testing::Contains("kelo-sim: sim:kelo0: gpio get 8: pin 8 cannot be read (EFAULT: "
					 "Bad address)\\n"));
}

/* The paths a run opened, as strace saw them. */
std::vector<std::string> opened_by(const std::vector<std::string> &argv, bool *traced)
{
	char trace[] = "/tmp/kelo_strace_XXXXXX";
	int t = mkstemp(trace);
	*traced = t >= 0 && ::access("/usr/bin/strace", X_OK) == 0;
	if (!*traced)
		return {};
	::close(t);
	std::vector<std::string> cmd = { "/usr/bin/strace", "-f", "-qq", "-e", "trace=open,openat",
					 "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", trace };
	cmd.insert(cmd.end(), argv.begin(), argv.end());
	run_program(cmd);
	const std::string text = file_text(trace);
	std::remove(trace);
	std::vector<std::string> paths;
	for (const std::string &l : lines(text)) {
		std::size_t at = l.find('"'), end = l.find('"', at + 1);
		if (at != std::string::npos && end != std::string::npos)
			paths.push_back(l.substr(at + 1, end - at - 1));
	}
	return paths;
}

/* Only a command that reads the kernel log opens /dev/kmsg. */
TEST(kelo_output, only_a_command_that_reads_the_kernel_log_opens_it)
{
	bool traced;
	/* /dev/null opens, and refuses the board's commands (ENOTTY) */
	for (const char *cmd : { "gpio get 0", "info", "wdt kick" }) {
		SCOPED_TRACE(cmd);
		std::vector<std::string> argv = { KELO_BIN, "-d", "/dev/null" };
		std::istringstream words(cmd);
		for (std::string w; words >> w;)
			argv.push_back(w);
		std::vector<std::string> paths = opened_by(argv, &traced);
		if (!traced)
			GTEST_SKIP() << "strace is not installed";
		EXPECT_THAT(paths, testing::Contains("/dev/null"));
		EXPECT_THAT(paths, Not(testing::Contains("/dev/kmsg")));
	}
	EXPECT_THAT(opened_by({ KELO_BIN, "-d", "/dev/null", "scan" }, &traced), testing::Contains("/dev/kmsg"));
}

} // namespace
