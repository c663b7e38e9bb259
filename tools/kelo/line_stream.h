// SPDX-License-Identifier: GPL-2.0
/*
 * line_stream.h - stdout and stderr of the tools, written a whole line at a
 * time.
 *
 * Each write(2) carries whole lines, so that the lines of processes sharing
 * a log or a terminal never interleave within a line, and the first failed
 * write is kept with its errno: a full disk or a closed stdout is reported
 * with its own reason, not as an I/O error found at exit.
 */
#ifndef KELO_LINE_STREAM_H
#define KELO_LINE_STREAM_H

#include <functional>
#include <streambuf>
#include <string>

class line_streambuf : public std::streambuf {
public:
	/*
	 * visible: write control characters as \xNN, as ls and systemctl do
	 * on a terminal, so that text from a script or argv cannot drive it.
	 */
	explicit line_streambuf(int fd, bool visible = false) : fd_(fd), visible_(visible) {}
	~line_streambuf() override { sync(); }
	line_streambuf(const line_streambuf &) = delete;
	line_streambuf &operator=(const line_streambuf &) = delete;

	/* errno of the first write that failed; 0 if none did. */
	int error() const { return error_; }

protected:
	int_type overflow(int_type ch) override;
	std::streamsize xsputn(const char *s, std::streamsize n) override;
	/* Writes everything held, an unfinished line too (a prompt). */
	int sync() override;

private:
	/* Writes the first n bytes held; false once a write has failed. */
	bool write_out(std::size_t n);
	/* Writes the complete lines held. */
	bool write_lines();

	int fd_;
	bool visible_;
	std::string held_;
	int error_ = 0;
};

/* text with its control characters (but newline and tab) as \xNN; UTF-8 C1 ones too. */
std::string visible_controls(const std::string &text);

/*
 * Runs fn with std::cout and std::cerr over line_streambufs on fds 1 and 2;
 * a closed one of fds 0 to 2 stays closed to the program but keeps its number.
 * On a terminal, control characters are written visibly.
 * Output that could not be written is a failure, as in coreutils: the
 * status becomes at least 1 and "PROG: write error: why" goes to stderr.
 */
int run_with_line_streams(const char *prog, const std::function<int()> &fn);

#endif /* KELO_LINE_STREAM_H */
