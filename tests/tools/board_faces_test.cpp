// SPDX-License-Identifier: GPL-2.0
/*
 * Finding a board's gpiochip and watchdog device: by the label the library
 * gives both, from a sysfs tree, and in the simulator from what the
 * stand-ins recorded as registered.
 */
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "board_faces.h"
#include "faces.hpp"
#include "sim_session.h"
#include "ukern.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using kelo::named_face;
using kelo::pick_board_face;
using kelo::sysfs_gpiochips;
using kelo::sysfs_watchdogs;

TEST(board_faces, the_boards_own_is_the_librarys_label_ending_with_its_number)
{
	const std::vector<named_face> two = {
		{ "gpiochip0", "INT34C6:00" },
		{ "gpiochip1", "kelo-z7-r10 kelo_simhost 1" },
		{ "gpiochip2", "kelo-z7-r10 kelo_simhost 0" },
		{ "gpiochip3", "kelo-z7-r100 other 0" },	/* another label, however alike */
	};
	const std::vector<named_face> bare = { { "watchdog0", "iTCO_wdt" }, { "watchdog1", "kelo-z7-r10" } };
	struct pick {
		const std::vector<named_face> *faces;
		int board;
		const char *name;
	};
	const pick cases[] = {
		{ &two, 0, "gpiochip2" }, { &two, 1, "gpiochip1" }, { &two, 2, "" }, { &two, -1, "" },
		/* one label of the library without a number: it is whichever board asks */
		{ &bare, 0, "watchdog1" }, { &bare, 5, "watchdog1" }, { &bare, -1, "watchdog1" },
	};
	for (const pick &c : cases) {
		SCOPED_TRACE(std::to_string(c.board));
		EXPECT_EQ(pick_board_face(*c.faces, c.board), c.name);
	}
	const std::vector<named_face> two_bare = { { "watchdog1", "kelo-z7-r10" }, { "watchdog2", "kelo-z7-r10" } };
	EXPECT_EQ(pick_board_face(two_bare, 0), "") << "two boards without numbers: neither is known";
	EXPECT_EQ(pick_board_face({}, 0), "");
}

TEST(board_faces, watchdogs_come_from_sysfs_with_their_identity)
{
	namespace fs = std::filesystem;
	char tmpl[] = "/tmp/kelo_sysfs_XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	fs::path root = tmpl;
	for (const char *w : { "watchdog1", "watchdog0", "watchdog2" })
		fs::create_directories(root / "sys/class/watchdog" / w);
	std::ofstream(root / "sys/class/watchdog/watchdog0/identity") << "iTCO_wdt\n";
	std::ofstream(root / "sys/class/watchdog/watchdog1/identity") << "kelo-z7-r10 kelo_simhost 0\n";
	/* watchdog2 has no identity: a driver without sysfs attributes, skipped */
	fs::create_directories(root / "sys/bus/gpio/devices/gpiochip0");
	fs::create_directories(root / "dev");
	std::ofstream(root / "dev/gpiochip0") << "";	/* no chip behind it: no label */

	std::vector<named_face> w = sysfs_watchdogs(root.string());
	ASSERT_EQ(w.size(), 2u);
	EXPECT_EQ(w[0].name, "watchdog0");
	EXPECT_EQ(w[1].name, "watchdog1");
	EXPECT_EQ(w[1].label, "kelo-z7-r10 kelo_simhost 0");
	EXPECT_EQ(pick_board_face(w, 0), "watchdog1");
	EXPECT_TRUE(sysfs_gpiochips(root.string()).empty());
	fs::remove_all(root);
}

/*
 * The board's faces by their parent: the I2C adapter the library gives
 * both shares its parent (the board's PCI function) with the board's
 * node; without one, the label's number decides.
 */
TEST(board_faces, a_face_is_the_boards_whose_adapter_shares_the_nodes_parent)
{
	namespace fs = std::filesystem;
	char tmpl[] = "/tmp/kelo_sysfs_XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	fs::path root = tmpl;
	/* two boards; their labels' numbers say the opposite of their parents */
	const struct {
		const char *pci, *adapter, *chip, *wdt, *label;
	} boards[] = {
		{ "0000:00:05.0", "i2c-3", "gpiochip2", "watchdog1", "kelo-z7-r10 cx25821 1" },
		{ "0000:00:06.0", "i2c-4", "gpiochip5", "watchdog2", "kelo-z7-r10 cx25821 0" },
	};
	for (const auto &b : boards) {
		fs::path adapter = root / "sys/devices/pci0000:00" / b.pci / b.adapter;
		fs::create_directories(adapter / b.chip);
		fs::create_directories(root / "sys/bus/gpio/devices");
		fs::create_directories(root / "sys/class/watchdog" / b.wdt);
		fs::create_symlink(adapter / b.chip, root / "sys/bus/gpio/devices" / b.chip);
		fs::create_symlink(adapter, root / "sys/class/watchdog" / b.wdt / "device");
		std::ofstream(root / "sys/class/watchdog" / b.wdt / "identity") << b.label << "\n";
	}
	/* a watchdog of another driver, without an adapter */
	fs::create_directories(root / "sys/class/watchdog/watchdog0");
	std::ofstream(root / "sys/class/watchdog/watchdog0/identity") << "iTCO_wdt\n";

	/* each node in its class directory under the board's PCI function */
	std::string first = fs::canonical(root / "sys/devices/pci0000:00/0000:00:05.0").string() + "/kelo/kelo0";
	std::string second = fs::canonical(root / "sys/devices/pci0000:00/0000:00:06.0").string() + "/kelo/kelo1";
	using kelo::board_face;
	using kelo::face_kind;
	EXPECT_EQ(board_face(root, first, 0, face_kind::gpiochip), "gpiochip2");
	EXPECT_EQ(board_face(root, first, 0, face_kind::watchdog), "watchdog1");
	EXPECT_EQ(board_face(root, second, 1, face_kind::gpiochip), "gpiochip5");
	EXPECT_EQ(board_face(root, second, 1, face_kind::watchdog), "watchdog2");
	EXPECT_EQ(board_face(root, fs::canonical(root / "sys/devices/pci0000:00").string() + "/x", 0,
			     face_kind::watchdog), "watchdog2") << "a device above both is no board's: the label";
	/* a node without a parent (a virtual device): the label's number */
	EXPECT_EQ(board_face(root, "", 0, face_kind::watchdog), "watchdog2");
	EXPECT_EQ(board_face(root, "", 1, face_kind::watchdog), "watchdog1");
	EXPECT_EQ(board_face(root, "", 7, face_kind::watchdog), "");
	fs::remove_all(root);

	char name[16];
	EXPECT_EQ(kelo::face_name("watchdog1", name, sizeof(name)), 0);
	EXPECT_STREQ(name, "watchdog1");
	EXPECT_EQ(kelo::face_name("watchdog1", name, 9), -ENOSPC);
	EXPECT_EQ(kelo::face_name("", name, sizeof(name)), -ENOENT);
	EXPECT_EQ(kelo::face_name("watchdog1", nullptr, 0), -EINVAL);
}

/* What wdctl shows of a device, from its sysfs attributes: each only where the kernel has it. */
TEST(board_faces, the_watchdogs_state_comes_from_its_sysfs_attributes)
{
	namespace fs = std::filesystem;
	char tmpl[] = "/tmp/kelo_sysfs_XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	fs::path dir = fs::path(tmpl) / "sys/class/watchdog/watchdog1";
	fs::create_directories(dir);
	std::ofstream(dir / "state") << "active\n";
	std::ofstream(dir / "timeout") << "60\n";
	std::ofstream(dir / "nowayout") << "1\n";
	std::ofstream(dir / "bootstatus") << "32\n";	/* no timeleft: the driver cannot tell */
	board_faces f;
	f.watchdog = "watchdog1";
	sysfs_watchdog_state(tmpl, &f);
	EXPECT_EQ(f.wdt_state, "active");
	EXPECT_EQ(f.wdt_timeout, "60");
	EXPECT_EQ(f.wdt_timeleft, "");
	EXPECT_EQ(f.wdt_nowayout, "1");
	EXPECT_EQ(f.wdt_bootstatus, "32");
	board_faces none;
	sysfs_watchdog_state(tmpl, &none);	/* no device: nothing read */
	EXPECT_EQ(none.wdt_state, "");
	fs::remove_all(tmpl);
}

/* The simulator names only what the stand-ins recorded as registered. */
TEST(board_faces, the_simulator_names_only_registered_faces)
{
	sim_options opt;
	opt.quiet = true;
	std::ostringstream out, err;
	sim_session s(opt, out, err);
	s.run_line("info");
	EXPECT_THAT(out.str(), HasSubstr(" gpiochip=sim:gpiochip0 watchdog=sim:watchdog0 "
							 "watchdog_state=inactive watchdog_timeout=5 watchdog_nowayout=0 watchdog_bootstatus=0\n"));
	/* a bind whose registrations fail leaves the board working without them */
	ukern::set_faces_add_error(-12);
	s.run_line("bind; info; watchdog open");
	EXPECT_THAT(out.str(), HasSubstr("card_id=3\n"));
	EXPECT_THAT(err.str(), HasSubstr("sim:watchdog0: watchdog open: its registration failed at bind (ENOENT: "));
	ukern::set_faces_add_error(0);
	s.run_line("bind; info");
	EXPECT_THAT(out.str(), testing::EndsWith("card_id=3 gpiochip=sim:gpiochip0 watchdog=sim:watchdog0 "
							 "watchdog_state=inactive watchdog_timeout=5 watchdog_nowayout=0 watchdog_bootstatus=0\n"));
}

} // namespace
