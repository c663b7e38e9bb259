// SPDX-License-Identifier: GPL-2.0
/*
 * sim_words.cpp - splitting and joining the simulator's command words.
 */
#include <cstdio>
#include <sstream>

#include "sim_words.h"

// Splits text into words and joins them again, with no state kept between calls. split_commands
// scans a line once, growing a word until a blank, ';' or comment ends it; split_words knows only
// blanks, so quotes stay in its words. join_words adds no quoting, so its result may split
// differently.
std::vector<std::string> split_words(const std::string &s)
{
	std::istringstream in(s);
	std::vector<std::string> words;
	for (std::string w; in >> w;)
		words.push_back(w);
	return words;
}

std::vector<std::vector<std::string>> split_commands(const std::string &line, std::string *error)
{
	std::vector<std::vector<std::string>> commands(1);
	std::string word;
	// Emptiness of word cannot tell this: a quoted "" must still be pushed as an argument.
	bool in_word = false;	/* a word has begun, "" too */
	auto end_word = [&] {
		if (in_word)
			commands.back().push_back(word);
		word.clear();
		in_word = false;
	};
	for (std::size_t i = 0; i < line.size(); i++) {
		char c = line[i];
		if (c == '"' || c == '\'') {
			std::size_t j = i + 1;
			for (; j < line.size() && line[j] != c; j++) {
				if (c == '"' && line[j] == '\\' && j + 1 < line.size() &&
				    (line[j + 1] == '"' || line[j + 1] == '\\'))
					j++;
				word += line[j];
			}
			if (j >= line.size()) {
				*error = std::string("unterminated ") + (c == '"' ? "\"" : "'") + " quote";
				return {};
			}
			// The word stays open past the closing quote, so a"b c"d gives the one word ab cd.
			in_word = true;
			i = j;
		} else if (c == '\\' && i + 1 < line.size()) {
			word += line[++i];
			in_word = true;
		} else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
			end_word();
		} else if (c == ';') {
			end_word();
			commands.emplace_back();
		} else if (c == '#' && !in_word) {
			break;
		} else {
			word += c;
			in_word = true;
		}
	}
	end_word();
	// Drops commands without words, as ";;" or a lone comment leaves.
	std::vector<std::vector<std::string>> kept;
	for (std::vector<std::string> &c : commands)
		if (!c.empty())
			kept.push_back(std::move(c));
	return kept;
}

bool line_continues(const std::string &line)
{
	// Trailing backslashes pair up: three leave one over and continue the line, two do not.
	std::size_t n = 0;
	while (n < line.size() && line[line.size() - 1 - n] == '\\')
		n++;
	return n % 2 == 1;
}

std::string without_bom(const std::string &line)
{
	return line.rfind("\xef\xbb\xbf", 0) == 0 ? line.substr(3) : line;
}

std::string join_words(const std::vector<std::string> &words)
{
	std::string s;
	for (const std::string &w : words)
		s += (s.empty() ? "" : " ") + w;
	return s;
}

std::string hex_word(unsigned v, int digits)
{
	// Holds "0x", 13 digits and the terminator; snprintf cuts off more.
	char buf[16];
	std::snprintf(buf, sizeof(buf), "0x%0*x", digits, v);
	return buf;
}
