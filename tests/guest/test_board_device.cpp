// SPDX-License-Identifier: GPL-2.0
/*
 * test_board_device.cpp - the faces as devices of the board: one pair for
 * every bound board however many, and none left once the host has gone
 * with its boards bound.
 */
#include <cerrno>
#include <unistd.h>

#include "faces.h"

namespace {

using namespace faces;

const char lib_name[] = "tavo_lib_cx25821";
const char host_name[] = "kelo_simhost";
const char lib_path[] = "/kelo/tavo_lib_cx25821.ko";
const char host_path[] = "/kelo/kelo_simhost.ko";

/* The faces left of boards 0 to 63, found by their labels. */
int faces_left()
{
	int n = 0;
	for (int board = 0; board < 64; board++)
		n += (watchdog_node(face_label(board)) != "") + (gpiochip_node(face_label(board)) != "");
	return n;
}

} // namespace

/*
 * Seventeen boards: one more than a table of sixteen would hold. First of
 * this program's suites with faces: before any close without 'V'.
 */
TEST(board_devices, every_bound_board_has_its_faces_and_a_host_gone_with_boards_bound_leaves_none)
{
	constexpr int boards = 17;
	ASSERT_EQ(guest::unload_module(host_name), 0);
	int loaded = guest::load_module(host_path, "boards=" + std::to_string(boards));
	if (loaded == -ENOSPC) {
		/*
		 * The host's own gpiochips of seventeen boards outgrow a GPIO
		 * number space of 512 (6.1 on arm64: ARCH_NR_GPIOS); 6.12 has
		 * none, and x86-64's 6.1 has room.
		 */
		ASSERT_EQ(guest::load_module(host_path, "boards=2"), 0);
		GTEST_SKIP() << "the kernel's GPIO numbers do not reach " << boards << " boards' host chips";
	}
	ASSERT_EQ(loaded, 0);
	for (int board = 0; board < boards; board++) {
		SCOPED_TRACE("board " + std::to_string(board));
		EXPECT_NE(watchdog_node(face_label(board)), "");
		EXPECT_NE(gpiochip_node(face_label(board)), "");
	}
	ASSERT_EQ(guest::unload_module(host_name), 0);
	EXPECT_EQ(faces_left(), 0) << "faces of boards whose host is gone";
	/* Before any close without 'V': on 6.12 one pins the library for good. */
	int unloaded = guest::unload_module(lib_name);
	EXPECT_EQ(unloaded, 0);
	EXPECT_EQ(faces_left(), 0);
	if (unloaded == 0) {
		EXPECT_EQ(guest::load_module(lib_path, ""), 0);
	}
	ASSERT_EQ(guest::load_module(host_path, "boards=2"), 0);
	EXPECT_NE(watchdog_node(face_label(1)), "");
}
