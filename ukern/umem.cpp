// SPDX-License-Identifier: GPL-2.0
/*
 * umem.cpp - simulated memory of the calling process, for the copies to and
 * from user space. A copy moves byte by byte and stops at the first byte that
 * is unmapped or lacks the access, as a real copy stops at a faulting page;
 * like the kernel's, a short copy from user space zero-fills the rest.
 */
#include <cstring>
#include <map>
#include <functional>
#include <mutex>
#include <vector>

#include "kelo_os.h"
#include "ukern.h"
#include "ukern_internal.h"

namespace ukern {
namespace {

constexpr unsigned long umem_base = 0x10000000ul;
constexpr unsigned long umem_gap = 0x1000ul;	/* unmapped space between ranges */

struct range {
	std::vector<unsigned char> bytes;
	prot access;
};

std::mutex umem_lock;	/* guards ranges, next_addr and counts */
std::map<unsigned long, range> ranges;
unsigned long next_addr = umem_base;
copy_counts counts;

/* The range holding addr, or nullptr. Called with umem_lock held. */
range *find_locked(unsigned long addr, unsigned long *offset)
{
	auto it = ranges.upper_bound(addr);
	if (it == ranges.begin())
		return nullptr;
	--it;
	unsigned long off = addr - it->first;
	if (off >= it->second.bytes.size())
		return nullptr;
	*offset = off;
	return &it->second;
}

bool can_read(prot p) { return p != prot::none; }
bool can_write(prot p) { return p == prot::read_write; }

} // namespace

void umem_reset()
{
	std::lock_guard<std::mutex> g(umem_lock);
	ranges.clear();
	next_addr = umem_base;
	counts = {};
}

unsigned long umem_map(std::size_t len, prot p)
{
	std::lock_guard<std::mutex> g(umem_lock);
	unsigned long addr = next_addr;
	ranges[addr] = range{ std::vector<unsigned char>(len), p };
	next_addr += (len + 2 * umem_gap - 1) / umem_gap * umem_gap;
	return addr;
}

void umem_protect(unsigned long addr, prot p)
{
	std::lock_guard<std::mutex> g(umem_lock);
	auto it = ranges.find(addr);
	if (it != ranges.end())
		it->second.access = p;
}

void umem_unmap(unsigned long addr)
{
	std::lock_guard<std::mutex> g(umem_lock);
	ranges.erase(addr);
}

bool umem_poke(unsigned long addr, const void *src, std::size_t n)
{
	std::lock_guard<std::mutex> g(umem_lock);
	unsigned long off;
	range *r = find_locked(addr, &off);
	if (!r || n > r->bytes.size() - off)
		return false;
	std::memcpy(r->bytes.data() + off, src, n);
	return true;
}

bool umem_peek(unsigned long addr, void *dst, std::size_t n)
{
	std::lock_guard<std::mutex> g(umem_lock);
	unsigned long off;
	range *r = find_locked(addr, &off);
	if (!r || n > r->bytes.size() - off)
		return false;
	std::memcpy(dst, r->bytes.data() + off, n);
	return true;
}

copy_counts umem_copies()
{
	std::lock_guard<std::mutex> g(umem_lock);
	return counts;
}

} // namespace ukern

using namespace ukern;

namespace {

std::mutex fault_lock;	/* guards fault_handler */
std::function<void(unsigned long)> fault_handler;

/* A page fault of the library's copy, served before the copy goes on. */
void umem_fault(unsigned long addr)
{
	std::function<void(unsigned long)> h;
	{
		std::lock_guard<std::mutex> g(fault_lock);
		h = fault_handler;
	}
	if (h)
		h(addr);
}

} // namespace

void ukern::umem_set_fault_handler(std::function<void(unsigned long addr)> handler)
{
	std::lock_guard<std::mutex> g(fault_lock);
	fault_handler = std::move(handler);
}

extern "C" unsigned long kelo_os_copy_from_user(void *to, unsigned long from,
						unsigned long n)
{
	umem_fault(from);
	std::lock_guard<std::mutex> g(umem_lock);
	counts.from_user++;
	auto *dst = static_cast<unsigned char *>(to);
	unsigned long done = 0;
	for (; done < n; done++) {
		unsigned long off;
		if (from + done < from)
			break;	/* wrapped past the top of the address space */
		range *r = find_locked(from + done, &off);
		if (!r || !can_read(r->access))
			break;
		dst[done] = r->bytes[off];
	}
	std::memset(dst + done, 0, n - done);
	return n - done;
}

extern "C" unsigned long kelo_os_copy_to_user(unsigned long to, const void *from,
					      unsigned long n)
{
	umem_fault(to);
	std::lock_guard<std::mutex> g(umem_lock);
	counts.to_user++;
	auto *src = static_cast<const unsigned char *>(from);
	unsigned long done = 0;
	for (; done < n; done++) {
		unsigned long off;
		if (to + done < to)
			break;
		range *r = find_locked(to + done, &off);
		if (!r || !can_write(r->access))
			break;
		r->bytes[off] = src[done];
	}
	return n - done;
}
