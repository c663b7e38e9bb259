// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_bind.cpp - bind, unbind and board: which boards are bound, and
 * which one the commands go to.
 */
#include <cerrno>

#include "json.h"
#include "sim_session.h"
#include "sim_words.h"

// Picks the board that bind, unbind and board act on. Each handler first calls board_arg, which
// gives the command's own board when no argument is there; on a bad one it has already reported
// the usage error, so a negative result just ends the handler with exit_usage. Two or more words
// count as bad, as an unknown board does.
int sim_session::board_arg(const std::vector<std::string> &args, const char *command)
{
	if (args.empty())
		return cmd_board_;
	int n = args.size() == 1 ? parse_device(args[0]) : -1;
	if (n < 0) {
		usage(command,
		      "no board '" + join_words(args) + "' (boards 0-" +
			      std::to_string(host_->count() - 1) + ")",
		      join_words(args));
		return -1;
	}
	return n;
}

int sim_session::do_bind(const std::vector<std::string> &args)
{
	int b = board_arg(args, "bind");
	if (b < 0)
		return exit_usage;
	// Read before bind_board, since afterwards the board's earlier state can no longer be told.
	bool restart = host_->bound(b);
	/* Said before the bind, so that it comes before the bind's kernel lines. */
	if (!cmd_json_)
		out_ << bind_note(b) << std::flush;
	bind_board(b);
	if (cmd_json_)
		show("bind", b, json_obj().num("board", b).boolean("restarted", restart).text(), "");
	return exit_ok;
}

int sim_session::do_unbind(const std::vector<std::string> &args)
{
	int b = board_arg(args, "unbind");
	if (b < 0)
		return exit_usage;
	if (!host_->bound(b))
		return fail("unbind", b, EALREADY, "board " + std::to_string(b) + " is not bound already");
	unbind_board(b);
	show("unbind", b, json_obj().num("board", b).text(),
	     "sim: board " + std::to_string(b) + " unbound (tick stopped)\n");
	return exit_ok;
}

int sim_session::do_board(const std::vector<std::string> &args)
{
	if (args.size() > 1)
		return usage("board", "one board number expected", args[1]);
	int b = board_arg(args, "board");
	if (b < 0)
		return exit_usage;
	// An unbound board may be chosen too; the reply then says bound=0.
	current_ = b;
	bool bound = host_->bound(b);
	show("board", b,
	     json_obj().num("board", b).boolean("bound", bound).text(),
	     "board=" + std::to_string(b) + " device=" + device_name(std::to_string(b)) +
		     " bound=" + (bound ? "1" : "0") + "\n");
	return exit_ok;
}
