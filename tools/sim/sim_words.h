// SPDX-License-Identifier: GPL-2.0
/*
 * sim_words.h - the simulator's words: a command line split at blanks and
 * joined again for messages, and numbers as its output writes them. The session and the prompt's completion split
 * lines the same way, so completion offers what a line would run.
 */
#ifndef SIM_WORDS_H
#define SIM_WORDS_H

#include <string>
#include <vector>

/* The words of s, split at blanks (spaces, tabs, newlines). */
std::vector<std::string> split_words(const std::string &s);
/* The words with one space between them. */
std::string join_words(const std::vector<std::string> &words);
/* v in 0x-hex with at least digits digits: hex_word(0x44, 2) is "0x44". */
std::string hex_word(unsigned v, int digits);

#endif /* SIM_WORDS_H */
