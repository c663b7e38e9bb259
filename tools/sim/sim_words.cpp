// SPDX-License-Identifier: GPL-2.0
/*
 * sim_words.cpp - splitting and joining the simulator's command words.
 */
#include <cstdio>
#include <sstream>

#include "sim_words.h"

// Splits text into words, rejoins them with single spaces and formats numbers in hex; nothing is
// kept between calls.
std::vector<std::string> split_words(const std::string &s)
{
	std::istringstream in(s);
	std::vector<std::string> words;
	for (std::string w; in >> w;)
		words.push_back(w);
	return words;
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
	char buf[16];
	// digits is a minimum width: 0x123 with digits 2 prints as 0x123, uncut.
	std::snprintf(buf, sizeof(buf), "0x%0*x", digits, v);
	return buf;
}
