// SPDX-License-Identifier: GPL-2.0
/*
 * sim_prompt.cpp - the simulator's prompt over libedit's readline interface.
 *
 * SIGINT is caught without SA_RESTART: at the prompt it makes readline
 * return, and the line typed so far is dropped; while a line runs it stops
 * the line after the command under way (a board command is one ioctl and
 * cannot be cut short) and ends a sleep at once.
 */
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <editline/readline.h>

#include "sim_prompt.h"
#include "sim_words.h"

namespace {

std::vector<std::string> completion_words;	/* the candidates of the word being completed */
std::size_t completion_next;

void on_sigint(int)
{
	sim_interrupted = 1;
}

const sim_session *completing;	/* the session whose prompt completes */

char *generator(const char *text, int state)
{
	if (!state)
		completion_next = 0;
	std::size_t len = std::strlen(text);
	while (completion_next < completion_words.size()) {
		const std::string &w = completion_words[completion_next++];
		if (w.compare(0, len, text) == 0)
			return strdup(w.c_str());
	}
	return nullptr;
}

/* The words of the command being typed: after the last ';'. */
char **complete(const char *text, int start, int)
{
	std::string before(rl_line_buffer, std::size_t(start));
	std::size_t semi = before.rfind(';');
	if (semi != std::string::npos)
		before = before.substr(semi + 1);
	completion_words = completing->complete(split_words(before));
	/* "10=" waits for its level: no space after it. */
	bool open_word = !completion_words.empty();
	for (const std::string &w : completion_words)
		open_word = open_word && w.back() == '=';
	rl_completion_append_character = open_word ? '\0' : ' ';
	rl_attempted_completion_over = 1;	/* never fall back to file names */
	return rl_completion_matches(text, generator);
}

} // namespace

void sim_prompt_run(sim_session &s)
{
	struct sigaction sa = {};
	sa.sa_handler = on_sigint;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = 0;	/* no SA_RESTART: the read at the prompt returns */
	struct sigaction old;
	sigaction(SIGINT, &sa, &old);

	completing = &s;
	rl_readline_name = "kelo-sim";
	rl_attempted_completion_function = complete;
	rl_catch_signals = 0;	/* ours is the only SIGINT handler */
	std::cerr << "Type 'help' for the commands, 'quit' to leave.\n" << std::flush;
	while (!s.done()) {
		sim_interrupted = 0;
		std::string prompt = s.prompt();
		char *line = readline(prompt.c_str());
		if (!line && sim_interrupted) {
			std::cout << "^C\n" << std::flush;
			continue;
		}
		if (!line) {
			std::cout << "\n";
			break;
		}
		std::string text = line;
		std::free(line);
		if (text.find_first_not_of(" \t") != std::string::npos)
			add_history(text.c_str());
		s.run_line(text);
	}
	sigaction(SIGINT, &old, nullptr);
}
