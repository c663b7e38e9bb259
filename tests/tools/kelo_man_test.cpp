// SPDX-License-Identifier: GPL-2.0
/*
 * The man page against the tool's tables: each form of a board command in
 * the synopsis and with an entry of its own, each simulator command (and its
 * other spelling) with an entry, each fault kind (and its other spelling)
 * in the fault entry. The tables come from the simulator's help document,
 * so a command or a fault added to a table and not to the page fails here.
 * And libkelo(3) against libkelo.hpp: each public method of kelo::client
 * in the page's entry for the class.
 */
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "help_catalogue.h"

namespace {

/* The lines of the page's section title, up to the next section. */
std::vector<std::string> man_section(const std::string &title, const std::string &page = KELO_MAN)
{
	std::vector<std::string> out;
	bool in = false;
	for (const std::string &l : lines(file_text(page))) {
		if (l.rfind(".SH ", 0) == 0) {
			in = l == ".SH " + title;
			continue;
		}
		if (in)
			out.push_back(l);
	}
	EXPECT_FALSE(out.empty()) << "no section " << title;
	return out;
}

/* The words of each entry's tag (the line after .TP), quotes and fonts aside. */
std::vector<std::set<std::string>> entry_tags(const std::vector<std::string> &section)
{
	std::vector<std::set<std::string>> entries;
	for (std::size_t i = 0; i + 1 < section.size(); i++) {
		if (section[i] != ".TP")
			continue;
		std::string tag = section[i + 1];
		for (const char *font : { "\\fB", "\\fI", "\\fR" })
			for (std::size_t at; (at = tag.find(font)) != std::string::npos;)
				tag.replace(at, 3, " ");
		for (char &c : tag)
			c = c == '"' || c == ',' || c == '|' || c == '[' || c == ']' ? ' ' : c;
		std::istringstream in(tag);
		std::set<std::string> words;
		for (std::string w; in >> w;)
			words.insert(w);
		entries.push_back(words);
	}
	return entries;
}

/* The words of every entry's tag together. */
std::set<std::string> tag_words(const std::vector<std::string> &section)
{
	std::set<std::string> all;
	for (const std::set<std::string> &e : entry_tags(section))
		all.insert(e.begin(), e.end());
	return all;
}

/* Each form of each board command ("gpio get", "reg114 hi", "info"): in the synopsis, with an entry. */
TEST(kelo_man, every_board_command_form_is_in_the_synopsis_and_has_its_entry)
{
	help_catalogue cat = read_help_catalogue();
	std::vector<std::string> synopsis = man_section("SYNOPSIS");
	std::vector<std::set<std::string>> entries = entry_tags(man_section("COMMANDS"));
	for (const help_catalogue::row &r : cat.board_commands)
		for (const std::string &form : help_catalogue::document_commands(r)) {
			SCOPED_TRACE(form);
			std::string name = form.substr(0, form.find(' '));
			std::string sub = form.size() > name.size() ? form.substr(name.size() + 1) : "";
			/* "\fBgpio get\fR", "\fBreg114 lo\fR|\fBhi\fR", "\fBinfo\fR|\fBscan\fR" */
			bool in_synopsis = false;
			for (const std::string &l : synopsis)
				in_synopsis = in_synopsis ||
					      (std::regex_search(l, std::regex("\\\\fB" + name + "[ \\\\]")) &&
					       (sub.empty() || l.find("\\fB" + form) != std::string::npos ||
						l.find("|\\fB" + sub + "\\fR") != std::string::npos));
			EXPECT_TRUE(in_synopsis) << "not in the synopsis";
			bool entry = false;
			for (const std::set<std::string> &e : entries)
				entry = entry || (e.count(name) && (sub.empty() || e.count(sub)));
			EXPECT_TRUE(entry) << "no entry under COMMANDS";
		}
}

TEST(kelo_man, every_simulator_command_and_spelling_has_an_entry)
{
	help_catalogue cat = read_help_catalogue();
	std::set<std::string> entries = tag_words(man_section("SIMULATOR"));
	for (const help_catalogue::row &r : cat.commands) {
		SCOPED_TRACE(r.usage);
		EXPECT_TRUE(entries.count(help_catalogue::names({ r })[0])) << "no entry under SIMULATOR";
		if (!help_catalogue::alias(r).empty()) {
			EXPECT_TRUE(entries.count(help_catalogue::alias(r))) << "the other spelling";
		}
	}
}

TEST(kelo_man, the_fault_entry_names_every_kind_and_spelling)
{
	help_catalogue cat = read_help_catalogue();
	std::vector<std::string> sim = man_section("SIMULATOR");
	std::string entry;
	for (std::size_t i = 0; i + 1 < sim.size(); i++)
		if (sim[i] == ".TP" && sim[i + 1].rfind(".BR fault ", 0) == 0)
			for (std::size_t k = i + 1; k < sim.size() && sim[k] != ".TP"; k++)
				entry += sim[k] + "\n";
	ASSERT_NE(entry, "") << "no entry for fault";
	for (const help_catalogue::row &r : cat.faults) {
		SCOPED_TRACE(r.usage);
		std::string name = r.usage.substr(6, r.usage.find(' ', 6) - 6);
		EXPECT_THAT(entry, testing::HasSubstr("\\fB" + name + "\\fR"));
		if (!help_catalogue::fault_alias(r).empty()) {
			EXPECT_THAT(entry, testing::HasSubstr("\\fB" + help_catalogue::fault_alias(r) + "\\fR"));
		}
	}
}

/*
 * The public methods of kelo::client, by name: the declarations indented
 * once between "public:" and the next access label of the class, but for
 * its constructors and destructor.
 */
std::vector<std::string> client_methods()
{
	const std::regex decl("^\t(?:[A-Za-z_][^(]*[ *&])?(~?[A-Za-z_]\\w*)\\(");
	std::vector<std::string> out;
	bool in_class = false, in_public = false;
	for (const std::string &l : lines(file_text(KELO_LIBKELO_HPP))) {
		if (l == "class client {") {
			in_class = true;
			continue;
		}
		if (!in_class)
			continue;
		if (l == "};")
			break;
		if (l == "public:" || l == "protected:" || l == "private:") {
			in_public = l == "public:";
			continue;
		}
		std::smatch m;
		if (in_public && std::regex_search(l, m, decl) && m[1] != "client" && m[1] != "~client")
			out.push_back(m[1]);
	}
	return out;
}

TEST(libkelo_man, every_public_method_of_the_client_is_in_the_entry_of_its_class)
{
	std::vector<std::string> desc = man_section("DESCRIPTION", KELO_LIBKELO_MAN);
	std::string entry;
	for (std::size_t i = 0; i + 1 < desc.size(); i++)
		if (desc[i] == ".TP" && desc[i + 1] == ".B class client")
			for (std::size_t k = i + 2; k < desc.size() && desc[k] != ".TP"; k++)
				entry += desc[k] + "\n";
	ASSERT_NE(entry, "") << "no entry for class client";
	std::vector<std::string> methods = client_methods();
	ASSERT_FALSE(methods.empty()) << "no public method of class client found in " << KELO_LIBKELO_HPP;
	for (const std::string &m : methods)
		EXPECT_THAT(entry, testing::HasSubstr("\\fB" + m + "(")) << "kelo::client::" << m << " is not in libkelo(3)";
}

} // namespace
