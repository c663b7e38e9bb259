// SPDX-License-Identifier: GPL-2.0
/*
 * run_program.cpp - fork, exec and collect; stdin, stdout and stderr are
 * pipes, served together so that a chatty program never blocks.
 */
#include "run_program.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a child on three pipes, feeds its stdin and gathers its output in one poll() loop until
// both output pipes are closed, then reaps it and turns the wait status into one number. If a pipe
// cannot be made, the result keeps status -1 and empty texts.
program_result run_program(const std::vector<std::string> &argv, const std::string &in,
			   bool merge_stderr)
{
	program_result r;
	int pin[2], pout[2], perr[2];
	if (pipe(pin) || pipe(pout) || pipe(perr))
		return r;
	// Lets a write to a child that has closed its stdin fail with EPIPE instead of killing this
	// process.
	signal(SIGPIPE, SIG_IGN);
	pid_t pid = fork();
	if (pid == 0) {
		dup2(pin[0], 0);
		dup2(pout[1], 1);
		dup2(merge_stderr ? pout[1] : perr[1], 2);
		for (int fd : { pin[0], pin[1], pout[0], pout[1], perr[0], perr[1] })
			close(fd);
		std::vector<char *> args;
		for (const std::string &a : argv)
			args.push_back(const_cast<char *>(a.c_str()));
		args.push_back(nullptr);
		execvp(args[0], args.data());
		// Reached only when execvp() fails, so a program that is not found shows as status 127.
		_exit(127);
	}
	// With a write end of an output pipe still open here, read() would never report end of file
	// and the loop would not finish.
	close(pin[0]);
	close(pout[1]);
	close(perr[1]);

	std::size_t sent = 0;
	int fds_in[3] = { pout[0], perr[0], pin[1] };	/* stdout, stderr, stdin */
	if (in.empty()) {
		close(fds_in[2]);
		// poll() ignores negative descriptors, so -1 marks a pipe that is done.
		fds_in[2] = -1;
	}
	while (fds_in[0] >= 0 || fds_in[1] >= 0) {
		pollfd fds[3] = { { fds_in[0], POLLIN, 0 }, { fds_in[1], POLLIN, 0 },
				  { fds_in[2], POLLOUT, 0 } };
		if (poll(fds, 3, -1) < 0) {
			if (errno == EINTR)
				continue;
			break;
		}
		char buf[4096];
		for (int i = 0; i < 2; i++) {
			if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
				continue;
			ssize_t n = read(fds_in[i], buf, sizeof(buf));
			if (n > 0) {
				(i ? r.err : r.out).append(buf, std::size_t(n));
			} else if (n == 0 || errno != EINTR) {
				close(fds_in[i]);
				fds_in[i] = -1;
			}
		}
		if (fds_in[2] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
			ssize_t n = write(fds_in[2], in.data() + sent, in.size() - sent);
			if (n > 0)
				sent += std::size_t(n);
			if (n < 0 || sent == in.size()) {
				close(fds_in[2]);
				fds_in[2] = -1;
			}
		}
	}
	for (int fd : fds_in)
		if (fd >= 0)
			close(fd);
	int ws = 0;
	waitpid(pid, &ws, 0);
	r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? 128 + WTERMSIG(ws) : -1;
	return r;
}
