// SPDX-License-Identifier: GPL-2.0
/*
 * test_user_memory.cpp - a command whose argument page the kernel has to
 * wait for (a userfaultfd page nobody has filled yet, or a page of a FUSE
 * file whose read its daemon leaves unanswered) never keeps an unbind
 * waiting: the library copies from and to the caller outside its hold of
 * the board. The unbind returns at once while the command waits for its
 * page; served afterwards, the command ends with -ENODEV or its result,
 * and reaches no host operation after the unbind returned. The host here
 * does not serialise its ioctl against unbind, so only the library's own
 * rule is at work.
 *
 * The FUSE route is an unprivileged member's: Debian lets anyone mount
 * FUSE in a user namespace of their own (/dev/fuse is 0666).
 */
#include <fcntl.h>
#include <linux/fuse.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "guest_fixture.h"

namespace {

constexpr std::size_t page = 4096;
constexpr unsigned unbind_at_once_ms = 1000;	/* an unbind with nothing to wait for takes milliseconds */

/* A command and the record it copies in, put in the page once it is served. */
struct stalled_case {
	const char *name;
	unsigned int cmd;
	std::vector<std::uint8_t> record;
};

template <typename T>
std::vector<std::uint8_t> bytes_of(const T &v)
{
	const auto *p = reinterpret_cast<const std::uint8_t *>(&v);
	return { p, p + sizeof(v) };
}

const std::vector<stalled_case> &stalled_cases()
{
	static const std::vector<stalled_case> cases = {
		{ "KELO_GPIO get pin 11", KELO_GPIO, bytes_of(kelo_gpio_s{ KELO_GPIO_GET, 11, 0 }) },
		{ "KELO_WDT kick", KELO_WDT, bytes_of(std::uint32_t(KELO_WDT_KICK)) },
	};
	return cases;
}

/*
 * The two ends of a stalled page: the child writes 'F' once the kernel
 * waits for the page and then waits for the test's 'S' to serve it.
 */
struct stall_pipes {
	int faulted[2];
	int serve[2];
	stall_pipes()
	{
		EXPECT_EQ(::pipe(faulted), 0);
		EXPECT_EQ(::pipe(serve), 0);
	}
	~stall_pipes()
	{
		for (int fd : { faulted[0], faulted[1], serve[0], serve[1] })
			::close(fd);
	}
	/* The child's side. */
	void tell_faulted() { (void)!::write(faulted[1], "F", 1); }
	void wait_serve()
	{
		char c;
		(void)!::read(serve[0], &c, 1);
	}
	/* The test's side. */
	bool faulted_within(int ms)
	{
		pollfd p{ faulted[0], POLLIN, 0 };
		char c;
		return ::poll(&p, 1, ms) == 1 && ::read(faulted[0], &c, 1) == 1 && c == 'F';
	}
	void serve_now() { (void)!::write(serve[1], "S", 1); }
};

class stalled_page_test : public board_test {
protected:
	void SetUp() override
	{
		board_test::SetUp();
		b.set_ioctl_unserialised(true);
	}
	void TearDown() override
	{
		b.set_ioctl_unserialised(false);
		if (!b.bound())
			b.bind();
		board_test::TearDown();
	}

	/*
	 * Forks child(pipes), whose ioctl waits for its argument page; unbinds
	 * once the page is waited for, serves it a second after at the latest,
	 * and checks what the unbind and the command did.
	 */
	void unbind_while_stalled(const std::function<int(stall_pipes &)> &child)
	{
		const long long calls_before = b.rec("calls_unbound");
		stall_pipes pipes;
		pid_t pid = ::fork();
		ASSERT_GE(pid, 0);
		if (pid == 0)
			::_exit(child(pipes));
		if (!pipes.faulted_within(10000)) {
			::kill(pid, SIGKILL);
			ADD_FAILURE() << "the command never waited for its page (exit status "
				      << guest::exit_status(pid) << ")";
			return;
		}
		std::atomic<bool> unbound{ false };
		std::uint64_t t0 = guest::now_us(), took_us = 0;
		std::thread unbinder([&] {
			b.unbind();
			took_us = guest::now_us() - t0;
			unbound = true;
		});
		for (unsigned waited = 0; !unbound && waited < unbind_at_once_ms + 500; waited += 5)
			guest::sleep_ms(5);
		/* Read nothing of the board before serving: its files wait for the unbind. */
		const bool returned_while_stalled = unbound;
		pipes.serve_now();
		/* A page served wrong keeps the command waiting: killed, it lets the unbind go. */
		for (unsigned waited = 0; !unbound && waited < 10000; waited += 5)
			guest::sleep_ms(5);
		if (!unbound) {
			ADD_FAILURE() << "the unbind still waits once the page was served; killing the command";
			::kill(pid, SIGKILL);
		}
		unbinder.join();
		int status = guest::exit_status(pid);
		std::printf("unbind with a command waiting for its page: %.1f ms%s\n", took_us / 1000.0,
			    returned_while_stalled ? "" : " (returned only once the page was served)");
		EXPECT_TRUE(returned_while_stalled) << "the unbind waited for the user page";
		EXPECT_LT(took_us, unbind_at_once_ms * 1000ull);
		EXPECT_TRUE(status == ENODEV || status == 0)
			<< "the command ended with status " << status;
		EXPECT_EQ(b.rec("calls_unbound"), calls_before)
			<< "the command reached a host operation after the unbind returned";
	}
};

/* ---- userfaultfd, as root ---- */

int uffd_child(const stalled_case &c, stall_pipes &pipes, int index)
{
	guest::board own(index);
	int uffd = int(::syscall(SYS_userfaultfd, O_CLOEXEC));
	if (uffd < 0)
		return 100;
	uffdio_api api{ UFFD_API, 0, 0 };
	if (::ioctl(uffd, UFFDIO_API, &api))
		return 101;
	void *mem = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (mem == MAP_FAILED)
		return 102;
	uffdio_register reg{};
	reg.range = { reinterpret_cast<std::uint64_t>(mem), page };
	reg.mode = UFFDIO_REGISTER_MODE_MISSING;
	if (::ioctl(uffd, UFFDIO_REGISTER, &reg))
		return 103;
	std::thread server([&] {
		uffd_msg msg{};
		if (::read(uffd, &msg, sizeof(msg)) != sizeof(msg) || msg.event != UFFD_EVENT_PAGEFAULT)
			return;
		pipes.tell_faulted();
		pipes.wait_serve();
		alignas(page) static std::uint8_t src[page];
		std::memcpy(src, c.record.data(), c.record.size());
		uffdio_copy copy{ reinterpret_cast<std::uint64_t>(mem), reinterpret_cast<std::uint64_t>(src),
				  page, 0, 0 };
		::ioctl(uffd, UFFDIO_COPY, &copy);
	});
	long ret = own.ioctl(c.cmd, reinterpret_cast<unsigned long>(mem));
	server.join();
	return int(-ret) & 0xff;
}

TEST_F(stalled_page_test, an_unbind_does_not_wait_for_a_userfaultfd_page)
{
	int probe = int(::syscall(SYS_userfaultfd, O_CLOEXEC));
	if (probe < 0 && errno == ENOSYS)
		GTEST_SKIP() << "this kernel has no userfaultfd";
	if (probe >= 0)
		::close(probe);
	for (const stalled_case &c : stalled_cases()) {
		SCOPED_TRACE(c.name);
		unbind_while_stalled([&](stall_pipes &p) { return uffd_child(c, p, b.index()); });
		b.bind();
	}
}

/* ---- FUSE in a member's own user namespace ---- */

const char fuse_mount_point[] = "/tmp/kelo-fuse";
constexpr std::uint64_t fuse_file_node = 2;

/* A FUSE daemon of one file, "f", one page long, whose first read waits for 'S'. */
class one_file_daemon {
public:
	one_file_daemon(int fd, const std::vector<std::uint8_t> &content, stall_pipes &pipes)
		: fd_(fd), content_(content), pipes_(pipes)
	{
	}

	void serve()
	{
		static std::uint8_t buf[FUSE_MIN_READ_BUFFER + 128 * 1024];
		for (;;) {
			ssize_t n = ::read(fd_, buf, sizeof(buf));
			if (n < 0 && (errno == EINTR || errno == ENOENT))
				continue;
			if (n < ssize_t(sizeof(fuse_in_header)))
				return;	/* unmounted */
			const auto *in = reinterpret_cast<const fuse_in_header *>(buf);
			if (!answer(*in, buf + sizeof(*in)))
				return;
		}
	}

private:
	static fuse_attr attr_of(std::uint64_t node)
	{
		fuse_attr a{};
		a.ino = node;
		a.nlink = 1;
		a.blksize = page;
		if (node == FUSE_ROOT_ID) {
			a.mode = S_IFDIR | 0755;
		} else {
			a.mode = S_IFREG | 0444;
			a.size = page;
			a.blocks = page / 512;
		}
		return a;
	}

	template <typename T>
	void reply(std::uint64_t unique, const T &out) { reply_raw(unique, 0, &out, sizeof(out)); }
	void reply_raw(std::uint64_t unique, int error, const void *data, std::size_t len)
	{
		std::vector<std::uint8_t> msg(sizeof(fuse_out_header) + len);
		fuse_out_header h{ std::uint32_t(msg.size()), error, unique };
		std::memcpy(msg.data(), &h, sizeof(h));
		if (len)
			std::memcpy(msg.data() + sizeof(h), data, len);
		(void)!::write(fd_, msg.data(), msg.size());
	}

	bool answer(const fuse_in_header &in, const std::uint8_t *arg)
	{
		switch (in.opcode) {
		case FUSE_INIT: {
			const auto *init = reinterpret_cast<const fuse_init_in *>(arg);
			fuse_init_out out{};
			out.major = FUSE_KERNEL_VERSION;
			out.minor = std::min<std::uint32_t>(init->minor, FUSE_KERNEL_MINOR_VERSION);
			out.max_readahead = init->max_readahead;
			out.max_write = page;
			reply(in.unique, out);
			return true;
		}
		case FUSE_LOOKUP: {
			if (std::strcmp(reinterpret_cast<const char *>(arg), "f") != 0) {
				reply_raw(in.unique, -ENOENT, nullptr, 0);
				return true;
			}
			fuse_entry_out out{};
			out.nodeid = fuse_file_node;
			out.generation = 1;
			out.entry_valid = out.attr_valid = 3600;
			out.attr = attr_of(fuse_file_node);
			reply(in.unique, out);
			return true;
		}
		case FUSE_GETATTR: {
			fuse_attr_out out{};
			out.attr_valid = 3600;
			out.attr = attr_of(in.nodeid);
			reply(in.unique, out);
			return true;
		}
		case FUSE_OPEN: {
			fuse_open_out out{};
			out.fh = 1;
			reply(in.unique, out);
			return true;
		}
		case FUSE_READ: {
			/* The page fault of the command's copy: left waiting until 'S'. */
			const auto *rd = reinterpret_cast<const fuse_read_in *>(arg);
			if (!served_) {
				pipes_.tell_faulted();
				pipes_.wait_serve();
				served_ = true;
			}
			std::vector<std::uint8_t> data(page);
			std::memcpy(data.data(), content_.data(), content_.size());
			std::size_t from = std::min<std::size_t>(rd->offset, page);
			std::size_t len = std::min<std::size_t>(rd->size, page - from);
			reply_raw(in.unique, 0, data.data() + from, len);
			return true;
		}
		case FUSE_FLUSH:
		case FUSE_RELEASE:
			reply_raw(in.unique, 0, nullptr, 0);
			return true;
		case FUSE_FORGET:
		case FUSE_BATCH_FORGET:
		case FUSE_INTERRUPT:
			return true;
		case FUSE_DESTROY:
			return false;
		default:
			reply_raw(in.unique, -ENOSYS, nullptr, 0);
			return true;
		}
	}

	int fd_;
	const std::vector<std::uint8_t> &content_;
	stall_pipes &pipes_;
	bool served_ = false;
};

bool write_proc(const char *file, const std::string &text)
{
	return guest::write_file(std::string("/proc/self/") + file, text) == 0;
}

/* The member's process: its own user and mount namespaces, a FUSE file, the command. */
int fuse_member_child(const stalled_case &c, stall_pipes &pipes, int index)
{
	if (!guest::become_member())
		return 110;
	int dev = ::open((KELO_SIMHOST_DEVICE + std::to_string(index)).c_str(), O_RDWR | O_CLOEXEC);
	if (dev < 0)
		return 111;
	/* A process whose ids changed is not dumpable: its /proc files are root's. */
	if (::prctl(PR_SET_DUMPABLE, 1) || ::unshare(CLONE_NEWUSER | CLONE_NEWNS))
		return 112;
	if (!write_proc("setgroups", "deny") || !write_proc("uid_map", "0 " + std::to_string(guest::member_uid) + " 1") ||
	    !write_proc("gid_map", "0 " + std::to_string(guest::member_uid) + " 1"))
		return 113;
	int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
	if (fuse < 0)
		return 114;
	std::string opts = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0";
	if (::mount("kelo", fuse_mount_point, "fuse", MS_NOSUID | MS_NODEV, opts.c_str()))
		return 115;
	/*
	 * The daemon is a process of its own: the command's process closes the
	 * file on its way out, and that flush wants an answer.
	 */
	pid_t daemon_pid = ::fork();
	if (daemon_pid < 0)
		return 116;
	if (daemon_pid == 0) {
		one_file_daemon(fuse, c.record, pipes).serve();
		::_exit(0);
	}
	::close(fuse);
	int result = 117;
	int file = ::open((std::string(fuse_mount_point) + "/f").c_str(), O_RDONLY | O_CLOEXEC);
	if (file >= 0) {
		/* Private and writable: a command copies its record back out. */
		void *mem = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE, file, 0);
		if (mem != MAP_FAILED) {
			long ret = ::ioctl(dev, c.cmd, mem);
			result = ret < 0 ? errno : 0;
			::munmap(mem, page);
		}
		::close(file);
	}
	::kill(daemon_pid, SIGKILL);
	::waitpid(daemon_pid, nullptr, 0);
	return result;
}

TEST_F(stalled_page_test, an_unbind_does_not_wait_for_an_unprivileged_members_fuse_page)
{
	if (::access("/dev/fuse", F_OK) != 0)
		GTEST_SKIP() << "this guest has no /dev/fuse";
	/* What Debian's udev rules and a user's own folder give. */
	ASSERT_EQ(::chmod("/dev/fuse", 0666), 0);
	::mkdir(fuse_mount_point, 0777);
	ASSERT_EQ(::chmod(fuse_mount_point, 0777), 0);
	guest::grant_group(b.index());
	const stalled_case &c = stalled_cases()[0];
	SCOPED_TRACE(c.name);
	unbind_while_stalled([&](stall_pipes &p) { return fuse_member_child(c, p, b.index()); });
	guest::ungrant_group(b.index());
}

} // namespace
