// SPDX-License-Identifier: GPL-2.0
/*
 * json_schema.h - a small JSON reader for the tool tests, and a check of a
 * document against a schema written as JSON whose leaves name types:
 * "number", "string", "boolean" or a named schema; a key ending in "?" may
 * be absent; an array holds one schema for all its elements. "object" is
 * the result of the command that the enclosing "envelope" names, so a
 * document is checked against its own command's schema.
 */
#ifndef KELO_JSON_SCHEMA_H
#define KELO_JSON_SCHEMA_H

#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Reads JSON text into a tree of json_value and walks such a tree beside a second one that serves
// as its schema. json_parse moves a single cursor through the text and recurses for nested values;
// json_check recurses over value and schema together, carrying the path for messages and the
// command that the nearest envelope named. Schemas are themselves parsed by json_parse, so one
// type serves both sides. Both functions stop at the first problem and describe it in words
// instead of throwing.
struct json_value {
	// json_check indexes its table of names with this enum, so the order here and there must stay
	// the same.
	enum kind { null, boolean, number, string, array, object } type = null;
	std::string text;	/* a string's value; a number's digits */
	std::vector<json_value> items;	/* an array's */
	std::vector<std::pair<std::string, json_value>> members;	/* an object's, in order */

	// The pointer goes into members and is good only until that vector changes. A value that is
	// not an object has no members, so the answer is nullptr for it too.
	const json_value *member(const std::string &key) const
	{
		for (const auto &m : members)
			if (m.first == key)
				return &m.second;
		return nullptr;
	}
};

/* Parses s whole; false (and *error says where) for anything but one JSON value. */
inline bool json_parse(const std::string &s, json_value *v, std::string *error)
{
	// The cursor shared by all the lambdas below; on success each leaves it just past what it
	// read.
	std::size_t at = 0;
	auto skip = [&] {
		while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at])))
			at++;
	};
	auto fail = [&](const std::string &what) {
		*error = what + " at offset " + std::to_string(at);
		return false;
	};
	// Declared before it is assigned so that its body can call it for nested values; a plain auto
	// lambda could not name itself.
	std::function<bool(json_value *)> value;
	// Appends to *out, so the caller passes an empty string.
	auto str = [&](std::string *out) {
		if (at >= s.size() || s[at] != '"')
			return fail("a string expected");
		for (at++; at < s.size() && s[at] != '"'; at++) {
			// The cast matters: bytes of UTF-8 text are 0x80 and up and would be negative in a
			// signed char, and so be refused as control characters.
			if (static_cast<unsigned char>(s[at]) < 0x20)
				return fail("a control character in a string");
			if (s[at] != '\\') {
				*out += s[at];
				continue;
			}
			if (++at >= s.size())
				return fail("an escape cut short");
			switch (s[at]) {
			case '"': *out += '"'; break;
			case '\\': *out += '\\'; break;
			case '/': *out += '/'; break;
			case 'n': *out += '\n'; break;
			case 't': *out += '\t'; break;
			case 'r': *out += '\r'; break;
			case 'b': *out += '\b'; break;
			case 'f': *out += '\f'; break;
			case 'u':
				if (at + 4 >= s.size())
					return fail("a \\u escape cut short");
				*out += char(std::stoi(s.substr(at + 1, 4), nullptr, 16));
				// Leaves the cursor on the last of the four digits; the loop's own step then moves
				// past it.
				at += 4;
				break;
			default:
				return fail("an unknown escape");
			}
		}
		if (at >= s.size())
			return fail("an unterminated string");
		at++;
		return true;
	};
	value = [&](json_value *v) -> bool {
		skip();
		if (at >= s.size())
			return fail("a value expected");
		char c = s[at];
		if (c == '{') {
			v->type = json_value::object;
			at++;
			skip();
			// The empty object is handled before the loop, because the loop wants a key after
			// every comma. That is also why {"a":1,} fails.
			if (at < s.size() && s[at] == '}') {
				at++;
				return true;
			}
			for (;;) {
				skip();
				std::string key;
				if (!str(&key))
					return false;
				// member() finds only the first of two equal keys, so a second one would go unseen
				// if it were let in.
				if (v->member(key))
					return fail("key '" + key + "' twice");
				skip();
				if (at >= s.size() || s[at++] != ':')
					return fail("':' expected");
				json_value m;
				if (!value(&m))
					return false;
				v->members.emplace_back(key, std::move(m));
				skip();
				if (at < s.size() && s[at] == ',') {
					at++;
					continue;
				}
				if (at < s.size() && s[at] == '}') {
					at++;
					return true;
				}
				return fail("',' or '}' expected");
			}
		}
		if (c == '[') {
			v->type = json_value::array;
			at++;
			skip();
			if (at < s.size() && s[at] == ']') {
				at++;
				return true;
			}
			for (;;) {
				json_value m;
				if (!value(&m))
					return false;
				v->items.push_back(std::move(m));
				skip();
				if (at < s.size() && s[at] == ',') {
					at++;
					continue;
				}
				if (at < s.size() && s[at] == ']') {
					at++;
					return true;
				}
				return fail("',' or ']' expected");
			}
		}
		if (c == '"') {
			v->type = json_value::string;
			return str(&v->text);
		}
		// The word is kept in text, the only place where true and false differ, since both have
		// the type boolean.
		for (const char *word : { "true", "false", "null" }) {
			if (s.compare(at, std::strlen(word), word) == 0) {
				v->type = word[0] == 'n' ? json_value::null : json_value::boolean;
				v->text = word;
				at += std::strlen(word);
				return true;
			}
		}
		std::size_t start = at;
		if (at < s.size() && s[at] == '-')
			at++;
		while (at < s.size() && (std::isdigit(static_cast<unsigned char>(s[at])) || s[at] == '.'))
			at++;
		// Nothing was consumed, or only a minus sign. This is also where any stray character ends
		// up, such as the ']' of [1,].
		if (at == start || (at == start + 1 && s[start] == '-'))
			return fail("a value expected");
		v->type = json_value::number;
		// The digits are kept as written and never converted, so no precision is lost.
		v->text = s.substr(start, at - start);
		return true;
	};
	if (!value(v))
		return false;
	skip();
	// Trailing blanks are fine, but two documents run together on one line are not.
	if (at != s.size())
		return fail("text after the value");
	return true;
}

/* Named schemas: "error", "gpio get", ... */
using json_schemas = std::map<std::string, json_value>;

/*
 * Checks v against schema; "" if it holds, else where and why, with path
 * naming the place ("result.pins[2].value").
 */
inline std::string json_check(const json_value &v, const json_value &schema,
			      const json_schemas &named, const std::string &path,
			      const std::string &command = "")
{
	static const char *const kinds[] = { "null", "boolean", "number", "string", "array", "object" };
	auto mismatch = [&](const std::string &want) {
		return path + ": " + want + " expected, found " + kinds[v.type];
	};
	if (schema.type == json_value::string) {
		const std::string &t = schema.text;
		if (t == "number")
			return v.type == json_value::number ? "" : mismatch("number");
		if (t == "string")
			return v.type == json_value::string ? "" : mismatch("string");
		if (t == "boolean")
			return v.type == json_value::boolean ? "" : mismatch("boolean");
		// Stays the enclosing command unless this very leaf is an envelope, whose own command then
		// holds for everything inside it.
		std::string cmd = command;
		if (t == "envelope") {
			const json_value *c = v.member("command");
			if (!c || c->type != json_value::string)
				return path + ": an envelope without a command string";
			if (v.member("result") == nullptr && v.member("error") == nullptr)
				return path + ": an envelope with neither result nor error";
			if (v.member("result") && v.member("error"))
				return path + ": an envelope with both result and error";
			cmd = c->text;
		}
		// With "command":"info" in the envelope, an "object" leaf inside it is checked against the
		// entry "info".
		auto n = named.find(t == "object" ? cmd : t);
		if (n == named.end())
			return path + ": the schema has no entry '" + (t == "object" ? cmd : t) + "'";
		// The same value and path again, now against the named entry, so an envelope must also
		// match the keys its entry lists.
		return json_check(v, n->second, named, path, cmd);
	}
	if (schema.type == json_value::array) {
		if (v.type != json_value::array)
			return mismatch("array");
		for (std::size_t i = 0; i < v.items.size(); i++) {
			// at(0) throws on a schema array without an element, but only once the document's
			// array has something to check.
			std::string e = json_check(v.items[i], schema.items.at(0), named,
						   path + "[" + std::to_string(i) + "]", command);
			if (!e.empty())
				return e;
		}
		return "";
	}
	if (v.type != json_value::object)
		return mismatch("object");
	// Two passes are needed: this one finds keys that the schema lacks, the next finds required
	// keys that the document lacks. Against {"a":"number","b?":"number"}, {"a":1} passes,
	// {"a":1,"c":2} fails here and {"b":1} fails below.
	for (const auto &m : v.members) {
		const json_value *s = schema.member(m.first);
		if (!s)
			s = schema.member(m.first + "?");
		if (!s)
			return path + ": key '" + m.first + "' is in no schema";
		std::string e = json_check(m.second, *s, named, path + "." + m.first, command);
		if (!e.empty())
			return e;
	}
	for (const auto &m : schema.members)
		if (m.first.back() != '?' && !v.member(m.first))
			return path + ": key '" + m.first + "' is missing";
	return "";
}

#endif /* KELO_JSON_SCHEMA_H */
