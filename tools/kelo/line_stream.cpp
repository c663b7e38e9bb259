// SPDX-License-Identifier: GPL-2.0
/*
 * line_stream.cpp - whole lines to a file descriptor.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

#include "line_stream.h"

namespace {

constexpr std::size_t held_max = 65536;	/* bytes held before a line without end is written */

/*
 * A closed stdin, stdout or stderr is held by an O_PATH descriptor of
 * /dev/null, so that no file the program opens later (a board, /dev/kmsg)
 * takes its number and receives the program's output. Reads and writes on
 * an O_PATH descriptor fail with EBADF, as on a closed one.
 */
void hold_closed_std_fds()
{
	for (int fd = 0; fd <= 2; fd++) {
		if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
			continue;
		int held = ::open("/dev/null", O_PATH | O_CLOEXEC);
		if (held >= 0 && held != fd)
			::close(held);
	}
}

} // namespace

std::string visible_controls(const std::string &text)
{
	std::string v;
	for (std::size_t i = 0; i < text.size(); i++) {
		unsigned char c = static_cast<unsigned char>(text[i]);
		unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
		bool c1 = c == 0xc2 && next >= 0x80 && next <= 0x9f;	/* U+0080 to U+009F */
		if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f || c1) {
			unsigned code = c1 ? next : c;
			char esc[8];
			std::snprintf(esc, sizeof(esc), "\\x%02x", code);
			v += esc;
			i += c1 ? 1 : 0;
		} else {
			v += char(c);
		}
	}
	return v;
}

bool line_streambuf::write_out(std::size_t n)
{
	if (error_) {
		held_.clear();
		return false;
	}
	if (visible_) {
		std::string shown = visible_controls(held_.substr(0, n));
		held_.replace(0, n, shown);
		n = shown.size();
	}
	std::size_t done = 0;
	while (done < n) {
		ssize_t w = ::write(fd_, held_.data() + done, n - done);
		if (w < 0 && errno == EINTR)
			continue;
		if (w < 0) {
			error_ = errno;
			held_.clear();
			return false;
		}
		done += std::size_t(w);
	}
	held_.erase(0, n);
	return true;
}

bool line_streambuf::write_lines()
{
	std::size_t end = held_.rfind('\n');
	if (end != std::string::npos)
		return write_out(end + 1);
	if (held_.size() >= held_max)
		return write_out(held_.size());
	return !error_;
}

line_streambuf::int_type line_streambuf::overflow(int_type ch)
{
	if (traits_type::eq_int_type(ch, traits_type::eof()))
		return sync() == 0 ? traits_type::not_eof(ch) : traits_type::eof();
	held_ += traits_type::to_char_type(ch);
	return write_lines() ? ch : traits_type::eof();
}

std::streamsize line_streambuf::xsputn(const char *s, std::streamsize n)
{
	held_.append(s, std::size_t(n));
	return write_lines() ? n : 0;
}

int line_streambuf::sync()
{
	return write_out(held_.size()) ? 0 : -1;
}

int run_with_line_streams(const char *prog, const std::function<int()> &fn)
{
	hold_closed_std_fds();
	line_streambuf out(1, ::isatty(1)), err(2, ::isatty(2));
	std::streambuf *old_out = std::cout.rdbuf(&out);
	std::streambuf *old_err = std::cerr.rdbuf(&err);
	/* cerr flushes after every <<, which would cut a line into pieces. */
	std::cerr.unsetf(std::ios::unitbuf);

	int status = fn();
	std::cout.flush();
	if (out.error() || !std::cout) {
		int e = out.error() ? out.error() : EIO;
		std::cerr << prog << ": write error: " << std::strerror(e) << "\n";
		if (status < 1)
			status = 1;
	}
	std::cerr.flush();
	std::cout.rdbuf(old_out);
	std::cerr.rdbuf(old_err);
	return status;
}
