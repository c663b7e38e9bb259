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
/*
 * A line of a script or the prompt, as its commands' words: ';' ends a
 * command, '#' at the start of a word starts a comment, "..." and '...'
 * quote (in "...", \" and \\ stand for " and \), and a backslash outside
 * quotes takes the next character as it is. On an unterminated quote
 * *error says so and nothing is returned.
 */
std::vector<std::vector<std::string>> split_commands(const std::string &line, std::string *error);
/* Whether the line goes on in the next: it ends in a backslash that is no character's escape. */
bool line_continues(const std::string &line);
/* The line without the UTF-8 byte-order mark it may begin with. */
std::string without_bom(const std::string &line);

/* The words with one space between them. */
std::string join_words(const std::vector<std::string> &words);
/* v in 0x-hex with at least digits digits: hex_word(0x44, 2) is "0x44". */
std::string hex_word(unsigned v, int digits);

#endif /* SIM_WORDS_H */
