// SPDX-License-Identifier: GPL-2.0
/*
 * cli.cpp - options, help and command dispatch of kelo, for the
 * device-node tool and the simulator alike.
 */
#include <cctype>
#include <cerrno>
#include <sstream>

#include "cli.h"
#include "json.h"
#include "option_table.h"

// Turns a kelo command line into a call of one command function, with the boards supplied by
// whatever cli_env is passed in. cli_main parses the options, looks up the first remaining word in
// cli_commands and calls that row's function with a cmd_ctx and the other words. The command opens
// its board through the cmd_ctx, which gathers errors and warnings, and finish turns them into
// output and an exit status. Parsing, dispatch and help read the same tables, so they stay in
// step. Option parsing uses getopt_long's global variables, so two threads must not parse at once.
const char *const kelo_version = KELO_VERSION;

/* gpio appears twice, one row per form; the first row of a name dispatches. */
const cli_command cli_commands[] = {
	/* gpio's pins are offered by what each can do (complete.cpp), from the pin table. */
	cli_command{ "gpio", cmd_gpio }
		.form("gpio get [PIN...]", "read pins; none: every readable pin")
		.completes("get", "", true)
		.issuing("gpio"),
	cli_command{ "gpio", cmd_gpio }
		.form("gpio set PIN=VALUE...", "drive pins to VALUE, low or high")
		.completes("set", "", true)
		.issuing("gpio"),
	cli_command{ "wdt", cmd_wdt }
		.form("wdt on|off|kick|nokick|MODE", "send watchdog mode 1, 2, 98, 99 or MODE")
		.completes("on off kick nokick")
		.issuing("wdt"),
	cli_command{ "info", cmd_info }
		.form("info", "read the board controller's identity")
		.issuing("mcu_info"),
	cli_command{ "scan", cmd_scan }
		.form("scan", "probe the board's I2C bus")
		.issuing("i2c_scan"),
	cli_command{ "reg114", cmd_reg114 }
		.form("reg114 lo|hi VALUE", "send bits 0-3 or 16-19 of register 0x114")
		.completes("lo hi", "0 1 2 3 4 5 6 7 8")
		.issuing("reg114_lo reg114_hi"),
	cli_command{ "pins", cmd_pins }
		.form("pins", "the pin table: pin, bridge line, read, drive"),
};
const std::size_t cli_command_count = sizeof(cli_commands) / sizeof(cli_commands[0]);

/* As gpioset takes them. */
const cli_level cli_levels[] = {
	{ "0", 0 },	   { "low", 0 }, { "off", 0 }, { "inactive", 0 }, { "false", 0 },
	{ "1", 1 },	   { "high", 1 }, { "on", 1 }, { "active", 1 },	  { "true", 1 },
};
const std::size_t cli_level_count = sizeof(cli_levels) / sizeof(cli_levels[0]);

// The match is exact and case-sensitive: "high" gives 1, while "High" and "2" return false and
// leave *v as it was.
bool cli_parse_level(const std::string &s, unsigned *v)
{
	for (const cli_level &l : cli_levels) {
		if (s == l.name) {
			*v = l.level;
			return true;
		}
	}
	return false;
}

namespace {

constexpr std::size_t help_col = 32, help_width = 79;	/* columns of a help row */
constexpr std::size_t help_indent = 8;	/* a help below its form */

/*
 * kelo's options: getopt_long's table and letters, the bundles, --help
 * and the completion all come from these rows (kelo sim's own are in
 * sim_main.cpp). A row's flag is what it sets; the one without sets the
 * device.
 */
struct option_row {
	// Also the value by which apply finds the row again, so no two rows may share a letter.
	char letter;
	const char *name;
	const char *arg;	/* the argument's name in --help, or nullptr */
	// A row without a flag must have an arg: apply reads the argument of such a row without
	// checking the pointer.
	bool cli_options::*flag;
	// A null sim_help means that help serves the simulator too.
	const char *help, *sim_help;
};
const option_row option_rows[] = {
	{ 'd', "device", "DEVICE", nullptr, "board N (/dev/keloN) or a path; default 0",
	  "board N (or /dev/keloN); default: the current" },
	{ 'j', "json", nullptr, &cli_options::json, "one JSON document per command on stdout", nullptr },
	{ 'h', "help", nullptr, &cli_options::help, "this help; after a command, its forms", nullptr },
	{ 'V', "version", nullptr, &cli_options::version, "the version", nullptr },
};

const option_row *row_of(char letter)
{
	for (const option_row &r : option_rows)
		if (r.letter == letter)
			return &r;
	return nullptr;
}

const option_row *row_named(const std::string &name)
{
	for (const option_row &r : option_rows)
		if (name == r.name)
			return &r;
	return nullptr;
}

// "-j", "--json" and "--" are options; "-" and "-5" are words. The cast is needed because isdigit
// is undefined for negative char values.
bool is_option(const std::string &a)
{
	return a.size() >= 2 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]));
}

/* Applies option c with its argument (if it takes one); "" or a usage error. */
std::string apply(char c, const std::string *arg, const std::string &spelled, cli_options *o)
{
	// c must be a letter from option_rows, as the caller ensures by passing only what getopt_long
	// matched; the row is not checked for null.
	const option_row *r = row_of(c);
	if (r->flag) {
		o->*r->flag = true;
		return "";
	}
	// Reached by "--device=", where getopt_long does find an argument, but an empty one.
	if (arg->empty())
		return "option '" + spelled + "' needs a device: a board number or a path";
	// The last one given wins: "-d 0 -d 1" selects "1".
	o->device = *arg;
	return "";
}

} // namespace

// Whitespace runs and newlines in text collapse to single spaces. A word wider than the limit gets
// a line of its own, unbroken, and empty text prints an empty line.
void cli_print_text(std::ostream &out, const std::string &text)
{
	std::istringstream words(text);
	std::string line;
	for (std::string w; words >> w;) {
		// The 1 is the joining space: after 70 characters a word of 8 still fits, 70 + 1 + 8 = 79,
		// and one of 9 starts a new line.
		if (!line.empty() && line.size() + 1 + w.size() > help_width) {
			out << line << "\n";
			line.clear();
		}
		line += (line.empty() ? "" : " ") + w;
	}
	out << line << "\n";
}

namespace {

/*
 * argv for getopt_long, which kelo's options have always meant: a bundle
 * ends at its first unknown letter (-xj is -x alone), a long option is
 * spelled whole (getopt_long takes abbreviations), and a word of '-' and
 * a digit is a word. Such words go in as stand-ins, "\x01" and the word's
 * index (a number) or "--\x01" and it (an unknown option), and come back out.
 */
std::vector<std::string> getopt_words(const std::vector<std::string> &args, bool anywhere)
{
	// getopt_long skips argv[0], so a program name has to fill that place.
	std::vector<std::string> in = { "kelo" };
	bool options = true;
	for (std::size_t i = 0; i < args.size(); i++) {
		std::string a = args[i];
		// Set when the following word is this option's argument, which must not be judged as an
		// option or as the first plain word.
		bool takes_next = false;
		if (options && a == "--") {
			options = false;
		} else if (options && is_option(a) && a[1] == '-') {
			std::size_t eq = a.find('=');
			// For "--device=3" eq is 8, so 6 characters from position 2 give "device"; without '='
			// npos takes the rest of the word.
			std::string name = a.substr(2, eq == std::string::npos ? eq : eq - 2);
			const option_row *r = row_named(name);
			if (!r) {	/* getopt_long would take it for an abbreviation */
				in.push_back("--\x01" + std::to_string(i));
				continue;
			}
			takes_next = r->arg && eq == std::string::npos;
		} else if (options && is_option(a)) {
			for (std::size_t k = 1; k < a.size(); k++) {
				const option_row *r = row_of(a[k]);
				// What follows such a letter is its argument, not more letters: in "-jd3" the 3
				// belongs to d, while in "-jd" the next word does.
				if (r && r->arg) {
					takes_next = k + 1 == a.size();
					break;
				}
				if (!r) {
					// Cut just after the unknown letter, so "-jxV" becomes "-jx": j applies, x is
					// reported and V is never seen.
					a.resize(k + 1);
					break;
				}
			}
		} else if (!anywhere) {
			// Matches the '+' that cli_parse_options puts before the letters: the first plain word
			// ends the options.
			options = false;
		}
		in.push_back(!is_option(a) && a.size() >= 2 && a[0] == '-' ? "\x01" + std::to_string(i) : a);
		if (takes_next && i + 1 < args.size()) {
			i++;
			// An argument is taken even if it looks like an option, so "-d -j" names the device
			// "-j". If no word is left, nothing is added and getopt_long reports the missing
			// argument.
			in.push_back(args[i][0] == '-' ? "\x01" + std::to_string(i) : args[i]);
		}
	}
	return in;
}

} // namespace

std::string cli_parse_options(const std::vector<std::string> &args, bool anywhere,
			      cli_options *o, std::vector<std::string> *words, std::string *item)
{
	std::vector<std::string> in = getopt_words(args, anywhere);
	auto original = [&](const char *w) {
		if (w[0] == '\x01')
			return args[std::stoul(w + 1)];
		if (w[0] == '-' && w[1] == '-' && w[2] == '\x01')
			return args[std::stoul(w + 3)];
		return std::string(w);
	};
	// These pointers lead into the strings of in, which must stay unchanged until the last word is
	// read. getopt_long reorders the pointers, not the strings.
	std::vector<char *> argv;
	for (std::string &a : in)
		argv.push_back(&a[0]);
	argv.push_back(nullptr);
	int argc = int(in.size());

	std::string first;
	// Keeps only the first error, but the loop runs on, so in "-x --json" the json flag is still
	// set and the error can be reported as JSON.
	auto note = [&](const std::string &e, const std::string &at) {
		if (first.empty() && !e.empty()) {
			first = e;
			*item = at;
		}
	};
	const std::vector<option> longs = getopt_table(option_rows);
	// The ':' makes getopt_long return ':' for a missing argument instead of '?', which tells it
	// apart from an unknown option.
	const std::string letters = getopt_letters(option_rows, anywhere ? ":" : "+:");
	optind = 0;	/* glibc: start afresh */
	opterr = 0;
	for (;;) {
		// Stays -1 for a short option; a long one sets it to its index in longs.
		int li = -1;
		int c = getopt_long(argc, argv.data(), letters.c_str(), longs.data(), &li);
		if (c == -1)
			break;
		/* a long option's error leaves optind past its word */
		std::string word = optind > 0 ? original(argv[optind - 1]) : "";
		std::string named = word.substr(0, word.find('='));
		bool long_error = word.rfind("--", 0) == 0;
		// For an unknown long option optopt is 0. For "--json=1" it is 'j', whose row takes no
		// argument, and that selects the "takes no argument" message.
		const option_row *takes_none = row_of(char(optopt));
		if (c == '?' && (optopt == 0 || (takes_none && !takes_none->arg && long_error))) {
			note(optopt ? "option '" + named + "' takes no argument" : "unknown option '" + named + "'",
			     word);
		} else if (c == '?') {
			// Built from optopt and not from word, since optind may not have moved past a bundle
			// yet.
			note("unknown option '-" + std::string(1, char(optopt)) + "'", "-" + std::string(1, char(optopt)));
		} else if (c == ':') {
			std::string spelled = long_error ? named : "-" + std::string(1, char(optopt));
			note("option '" + spelled + "' needs an argument", long_error ? word : spelled);
		} else {
			std::string arg = optarg ? original(optarg) : "";
			std::string spelled = li >= 0 ? "--" + std::string(longs[li].name)
						      : "-" + std::string(1, char(c));
			note(apply(char(c), &arg, spelled, o), arg);
		}
	}
	// With anywhere set, getopt_long has moved the plain words behind the options, in their order;
	// otherwise everything from the first word on is still in place.
	for (int i = optind; i < argc; i++)
		words->push_back(original(argv[i]));
	return first;
}

void cli_print_row(std::ostream &out, const std::string &usage, const std::string &help)
{
	std::string line = "  " + usage;
	// One row needs two blanks before the help column and a help that ends within the width. The
	// wdt form makes a line of 29, and 29 + 2 is within 32, so it just fits.
	if (line.size() + 2 <= help_col && help_col + help.size() <= help_width) {
		line.resize(help_col, ' ');
		out << line << help << "\n";
		return;
	}
	/* Too long for one row: the form alone, its help below as a paragraph. */
	out << line << "\n";
	std::istringstream words(help);
	const std::string indent(help_indent, ' ');
	line = indent;
	for (std::string w; words >> w;) {
		// The line starts out as the indent, so its size is compared with the indent's to tell
		// whether it holds a word yet.
		if (line.size() > indent.size() && line.size() + 1 + w.size() > help_width) {
			out << line << "\n";
			line = indent;
		}
		line += (line.size() > indent.size() ? " " : "") + w;
	}
	out << line << "\n";
}

void cli_print_commands(std::ostream &out)
{
	out << "Commands:\n";
	for (const cli_command &r : cli_commands)
		cli_print_row(out, r.usage, r.help);
}

std::vector<cli_help_row> cli_option_rows(bool sim)
{
	std::vector<cli_help_row> rows;
	for (const option_row &r : option_rows) {
		rows.push_back({ option_form(r), sim && r.sim_help ? r.sim_help : r.help });
	}
	// Added by hand because "--" has no row in option_rows: getopt_long itself handles it.
	rows.push_back({ "--", "the end of the options" });
	return rows;
}

std::vector<std::string> cli_option_words()
{
	std::vector<std::string> words;
	for (const option_row &r : option_rows) {
		words.push_back(std::string("-") + r.letter);
		words.push_back(std::string("--") + r.name);
	}
	return words;
}

void cli_print_options(std::ostream &out, bool sim)
{
	out << "Options (before or after the command):\n";
	for (const cli_help_row &r : cli_option_rows(sim))
		cli_print_row(out, r.usage, r.help);
}

void cli_print_values(std::ostream &out)
{
	// Gathered from cli_levels, so the help names exactly the words that cli_parse_level accepts.
	std::string low, high;
	for (const cli_level &l : cli_levels) {
		std::string &s = l.level ? high : low;
		s += (s.empty() ? "" : ", ") + std::string(l.name);
	}
	cli_print_text(out, "PIN is a logical pin, 0-11, decimal ('kelo pins' shows what each can do). "
		  "VALUE is " + low + " for low; " + high + " for high.");
}

void cli_print_help(std::ostream &out, bool with_sim)
{
	out << "Usage: kelo [OPTIONS] COMMAND [ARGS...]\n";
	if (with_sim)
		out << "       kelo sim [SIM OPTIONS]   (see kelo sim --help)\n";
	out << "\nBoard commands for TAVO kelo-z7-r10 capture boards.\n\n";
	cli_print_commands(out);
	out << "\n";
	cli_print_values(out);
	out << "\n";
	cli_print_options(out, false);
	out << "\n";
	cli_print_text(out, "Boards and counts are decimal; modes and register values decimal or 0x-hex. "
		  "Exit status: 0 success, 1 the board refused or failed, 2 usage error.");
}

// Opens at most once; later calls return true at once. On failure the error is already on stderr
// and, with json, on stdout, so a call of finish afterwards would write a second document.
bool cmd_ctx::open_board()
{
	if (opened)
		return true;
	int e = env.open(device, &board);
	if (e) {
		fail(kelo::error{ command, "", e, "cannot open the board" });
		emit_failure(json_error(errors.back()));
		return false;
	}
	opened = true;
	return true;
}

// Prints at once and keeps the error for finish, so a command can go on with its other items after
// one has failed.
void cmd_ctx::fail(const kelo::error &e)
{
	errors.push_back(e);
	err << env.program() << ": " << device_name() << ": " << e.what() << ": " << e.why() << "\n";
}

void cmd_ctx::warn(const std::string &item, const std::string &text)
{
	warnings.push_back({ item, text });
	err << env.program() << ": " << device_name() << ": " << command
	    << (item.empty() ? "" : " " + item) << ": warning: " << text << "\n";
}

int cmd_ctx::usage(const std::string &what, const std::string &it)
{
	err << env.program() << ": " << (command.empty() ? "" : command + ": ") << what << "\n"
	    << env.usage_hint() << "\n";
	emit_failure(json_usage_error(what, it));
	return exit_usage;
}

namespace {

std::string warnings_json(const std::vector<cli_warning> &ws)
{
	// No warnings give an empty string, not an empty array.
	if (ws.empty())
		return "";
	json_array a;
	for (const cli_warning &w : ws) {
		json_obj o;
		if (!w.item.empty())
			o.str("item", w.item);
		a.add(o.str("message", w.text).text());
	}
	return a.text();
}

} // namespace

// The JSON document gets its newline here; plain is written as it is and must bring its own.
void cmd_ctx::emit(const std::string &result_json, const std::string &plain)
{
	if (json)
		out << json_result(device_name(), command, result_json, warnings_json(warnings)) << "\n";
	else
		out << plain;
}

// Without json stdout stays empty, since the message has already gone to stderr.
void cmd_ctx::emit_failure(const std::string &error_json)
{
	if (json)
		out << json_failure(device_name(), command, error_json, warnings_json(warnings)) << "\n";
}

int cmd_ctx::finish(const std::string &result_json, const std::string &plain)
{
	// A single error discards the whole result, plain or JSON. The JSON failure carries only the
	// first error, while stderr has had each of them.
	if (errors.empty()) {
		emit(result_json, plain);
		return exit_ok;
	}
	emit_failure(json_error(errors.front()));
	return exit_failed;
}

int cli_main(const std::vector<std::string> &args, cli_env &env, std::ostream &out,
	     std::ostream &err)
{
	cli_options o;
	std::vector<std::string> words;
	std::string item;
	std::string bad = cli_parse_options(args, true, &o, &words, &item);

	cmd_ctx c(env, o.device.empty() ? env.default_device() : o.device, o.json, out, err);
	const cli_command *found = nullptr;
	if (!words.empty())
		for (const cli_command &r : cli_commands)
			if (words[0] == r.name && !found)
				found = &r;
	// Set before the option errors are reported, so that their messages can name the command.
	if (found)
		c.command = words[0];
	// Errors come before version and help: "kelo -x --help" is a usage error.
	if (!bad.empty())
		return c.usage(bad, item);
	if (o.version) {
		out << env.program() << " " << kelo_version << "\n";
		return exit_ok;
	}
	// An unknown command with --help lands here too and gets the general help with exit status 0.
	if (o.help && !found) {
		cli_print_help(out, env.has_sim());
		return exit_ok;
	}
	if (words.empty())
		return c.usage("a command is needed");
	if (!found) {
		c.command = words[0];
		return c.usage("unknown command", words[0]);
	}
	/* "kelo gpio --help": the forms of that command. */
	if (o.help) {
		out << "Usage:\n";
		// Goes through all rows instead of using found, because gpio has two forms and found is
		// only the first.
		for (const cli_command &r : cli_commands)
			if (words[0] == r.name)
				cli_print_row(out, "kelo " + std::string(r.usage), r.help);
		return exit_ok;
	}
	return found->fn(c, std::vector<std::string>(words.begin() + 1, words.end()));
}
