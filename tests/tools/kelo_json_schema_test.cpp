// SPDX-License-Identifier: GPL-2.0
/*
 * Every JSON document kelo and the simulator print holds to the schema of
 * the man page: each key one type, whatever the command's outcome. The
 * schema has an entry for exactly the commands of the tables, and the
 * script gives each of them a result.
 */
#include <fstream>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "help_catalogue.h"

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

/* The man page's schema, from the lines between its marker and .fi. */
json_schemas man_schema()
{
	std::ifstream man(KELO_MAN);
	std::string line, name, body;
	json_schemas named;
	bool in = false;
	auto done = [&] {
		if (name.empty())
			return;
		json_value v;
		std::string error;
		EXPECT_TRUE(json_parse(body, &v, &error)) << name << ": " << error;
		named[name] = v;
		name.clear();
		body.clear();
	};
	while (std::getline(man, line)) {
		if (line.find("kelo-json-schema") != std::string::npos) {
			in = true;
			continue;
		}
		if (!in)
			continue;
		if (line == ".fi")
			break;
		if (!line.empty() && line[0] == ' ') {
			body += line.substr(line.find_first_not_of(' '));
			continue;
		}
		done();
		std::size_t brace = line.find('{');
		name = line.substr(0, line.find_last_not_of(' ', brace - 1) + 1);
		body = line.substr(brace);
	}
	done();
	return named;
}

TEST(kelo_json, every_json_document_holds_to_the_man_pages_schema)
{
	json_schemas named = man_schema();
	ASSERT_GT(named.size(), 20u);
	/* every command in every outcome the tests know: results, errors, warnings, usage errors */
	const char *script =
		"gpio get; gpio get 0 8; gpio set 0=1 11=1; wdt kick; gpio set 10=1; wdt on; wdt 5; wdt bogus;"
		"info; fault noanswer mcu; info; fault clear; scan; reg114 lo 3; reg114 hi 8; reg114 hi 9; reg114 mid 1;"
		"pins; bind; unbind; state; info; bind; board; board 1; history; history all wave;"
		"history 5 wave; history 99; fault; fault short mcu 1; fault late mcu 100; fault result regs -5 2;"
		"fault; fault clear; sleep 0.1; expect 1 gpio get 8; expect 0 gpio get 8; expect 2 frob;"
		"log on; log off; echo hi; help; help fault; help frob; gpio get x; frob; --frob; -d 9 info;"
		"-d 1 state; watchdog; watchdog open; watchdog open; wdt on; watchdog keepalive; watchdog close V;"
		"watchdog close; watchdog frob; quit";
	program_result p = quiet_sim(script, { "--json" });
	std::vector<std::string> docs = lines(p.out);
	program_result d = run_program({ KELO_BIN, "--json", "-d", "/dev/null", "gpio", "get" });
	program_result e = run_program({ KELO_BIN, "--json", "--frob" });
	program_result o = run_program({ KELO_BIN, "-j", "-d", "/nonexistent/kelo", "info" });
	for (const program_result *r : { &d, &e, &o })
		docs.push_back(r->out.substr(0, r->out.size() - 1));
	EXPECT_EQ(docs.size(), 59u + 3) << "one document per command\n" << show(p);
	std::set<std::string> commands;
	for (const std::string &doc : docs) {
		SCOPED_TRACE(doc);
		json_value v;
		std::string error;
		ASSERT_TRUE(json_parse(doc, &v, &error)) << error;
		json_value envelope;
		envelope.type = json_value::string;
		envelope.text = "envelope";
		EXPECT_EQ(json_check(v, envelope, named, "document"), "");
		if (v.member("result"))	/* an unknown command's usage error shows no entry */
			commands.insert(v.member("command")->text);
	}
	/* the schema's entries are the tables' commands, and each gave a result */
	std::set<std::string> entries, tables;
	for (const auto &n : named)
		if (n.first != "envelope" && n.first != "error" && n.first != "warning" && n.first != "row")
			entries.insert(n.first);
	help_catalogue cat = read_help_catalogue();
	for (const help_catalogue::row &r : cat.board_commands)
		for (const std::string &c : help_catalogue::document_commands(r))
			tables.insert(c);
	for (const std::string &c : help_catalogue::names(cat.commands))
		tables.insert(c);
	EXPECT_EQ(entries, tables) << "the man page's schema, one entry per command of the tables";
	for (const std::string &c : tables)
		EXPECT_TRUE(commands.count(c)) << c << " gave no result: run it in the script above";
	/* warnings are in the document, as on stderr */
	EXPECT_THAT(p.out, AllOf(HasSubstr("\"warnings\":[{\"item\":\"10=1\",\"message\":\"pin 10 is the watchdog "
					   "kick line and kicking is on: "),
				 HasSubstr("\"warnings\":[{\"item\":\"5\",\"message\":\"not a watchdog mode"),
				 HasSubstr("\"warnings\":[{\"message\":\"all zeros: the controller may not have "
					   "answered (the library does not tell)\"}]")));
}

/*
 * Each command of the tables alone, whatever it answers, and a fault of
 * each kind of the table hold to the schema too.
 */
TEST(kelo_json, every_command_of_the_tables_alone_holds_to_the_schema)
{
	json_schemas named = man_schema();
	help_catalogue cat = read_help_catalogue();
	std::vector<std::string> names = help_catalogue::names(cat.board_commands);
	for (const std::string &n : help_catalogue::names(cat.commands))
		if (n != "quit")
			names.push_back(n);
	names.push_back("quit");
	std::string script;
	for (const std::string &n : names)
		script += (script.empty() ? "" : "; ") + n;
	/* and a fault of every kind, its parameter (or skip) 1, listed with the others */
	std::string faults;
	std::size_t kinds = 0;
	for (const std::string &k : cat.fault_names())
		if (k != "clear") {
			faults += "fault " + k + " mcu 1; ";
			kinds++;
		}
	script = faults + "fault; fault clear; " + script;
	for (std::size_t i = 0; i < kinds + 2; i++)
		names.insert(names.begin(), "fault");
	program_result p = quiet_sim(script, { "--json" });
	std::vector<std::string> docs = lines(p.out);
	ASSERT_EQ(docs.size(), names.size()) << "one document per command\n" << show(p);
	for (std::size_t i = 0; i < docs.size(); i++) {
		SCOPED_TRACE(names[i] + ": " + docs[i]);
		json_value v;
		std::string error;
		ASSERT_TRUE(json_parse(docs[i], &v, &error)) << error;
		json_value envelope;
		envelope.type = json_value::string;
		envelope.text = "envelope";
		EXPECT_EQ(json_check(v, envelope, named, "document"), "");
	}
}

} // namespace
