// SPDX-License-Identifier: GPL-2.0
/*
 * faces.cpp - gpiolib and the watchdog core as the library registers with
 * them, in user space: each registration is recorded (the board, its line
 * names), so that tests see what a module would have registered and drive
 * the same callbacks gpiolib and the watchdog core would call.
 */
#include <algorithm>
#include <mutex>

#include "kelo_os.h"
#include "ukern.h"
#include "ukern_internal.h"

namespace ukern {
namespace {

std::mutex faces_lock;	/* guards everything below */
std::vector<face_record> registered;
int add_error;

} // namespace

void faces_reset()
{
	std::lock_guard<std::mutex> g(faces_lock);
	registered.clear();
	add_error = 0;
}

std::vector<face_record> faces()
{
	std::lock_guard<std::mutex> g(faces_lock);
	return registered;
}

void set_faces_add_error(int err)
{
	std::lock_guard<std::mutex> g(faces_lock);
	add_error = err;
}

} // namespace ukern

using namespace ukern;

extern "C" int kelo_os_faces_add(struct cx25821_dev *dev, const char *const *pin_names,
				 int npins, int kick_pin)
{
	std::lock_guard<std::mutex> g(faces_lock);
	if (add_error)
		return add_error;
	for (const face_record &r : registered)
		if (r.dev == dev) {
			ukern::warn("a board's gpio_chip and watchdog device registered twice");
			return KELO_EBUSY;
		}
	face_record r{ dev, {}, kick_pin };
	for (int i = 0; i < npins; i++)
		r.pin_names.emplace_back(pin_names[i]);
	registered.push_back(r);
	return 0;
}

extern "C" void kelo_os_faces_remove(struct cx25821_dev *dev)
{
	std::lock_guard<std::mutex> g(faces_lock);
	registered.erase(std::remove_if(registered.begin(), registered.end(),
					[dev](const face_record &r) { return r.dev == dev; }),
			 registered.end());
}
