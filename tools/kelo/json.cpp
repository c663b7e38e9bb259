// SPDX-License-Identifier: GPL-2.0
/*
 * json.cpp - JSON text for kelo --json.
 */
#include <cerrno>
#include <cstdio>

#include "json.h"

// Builds JSON by appending text, with no tree in between. json_quote() escapes strings, while
// json_obj and json_array collect members in body_ and add the outer brackets only in text(). The
// error builders return bare error objects; envelope() wraps such an object, or a result, with the
// device and command. It inserts them through raw(), unquoted and unchecked, so callers must pass
// valid JSON.
std::string json_quote(const std::string &s)
{
	std::string q = "\"";
	// Unsigned, because a signed char from 0x80 up would be negative and land in the
	// control-character branch. This way UTF-8 bytes pass through unchanged.
	for (unsigned char ch : s) {
		switch (ch) {
		case '"': q += "\\\""; break;
		case '\\': q += "\\\\"; break;
		case '\n': q += "\\n"; break;
		case '\t': q += "\\t"; break;
		default:
			if (ch < 0x20) {
				char u[8];
				std::snprintf(u, sizeof(u), "\\u%04x", ch);
				q += u;
			} else {
				q += char(ch);
			}
		}
	}
	return q + "\"";
}

void json_obj::key(const std::string &k)
{
	// An empty body_ marks the first member, so the comma goes before each later one and none
	// trails.
	if (!body_.empty())
		body_ += ",";
	body_ += json_quote(k) + ":";
}

json_obj &json_obj::num(const std::string &k, long long v)
{
	key(k);
	body_ += std::to_string(v);
	return *this;
}

json_obj &json_obj::str(const std::string &k, const std::string &v)
{
	key(k);
	body_ += json_quote(v);
	return *this;
}

json_obj &json_obj::boolean(const std::string &k, bool v)
{
	key(k);
	body_ += v ? "true" : "false";
	return *this;
}

json_obj &json_obj::raw(const std::string &k, const std::string &v)
{
	key(k);
	body_ += v;
	return *this;
}

json_array &json_array::add(const std::string &json)
{
	if (!body_.empty())
		body_ += ",";
	body_ += json;
	return *this;
}

std::string json_error(const kelo::error &e)
{
	json_obj o;
	o.num("errno", e.errnum).str("name", kelo::errno_name(e.errnum));
	if (!e.argument.empty())
		o.str("item", e.argument);
	if (!e.reason.empty())
		o.str("reason", e.reason);
	return o.str("message", e.why()).text();
}

std::string json_error(int errnum, const std::string &message, const std::string &item)
{
	json_obj o;
	o.num("errno", errnum).str("name", kelo::errno_name(errnum));
	if (!item.empty())
		o.str("item", item);
	return o.str("message", message).text();
}

std::string json_usage_error(const std::string &message, const std::string &item)
{
	json_obj o;
	// A usage error has no errno from a command, so it borrows EINVAL; the "usage" member tells it
	// from a board's own EINVAL.
	o.num("errno", EINVAL).str("name", kelo::errno_name(EINVAL));
	if (!item.empty())
		o.str("item", item);
	return o.boolean("usage", true).str("message", message).text();
}

namespace {

std::string envelope(const std::string &device, const std::string &command,
		     const char *member, const std::string &body, const std::string &warnings)
{
	json_obj o;
	o.str("device", device).str("command", command).raw(member, body);
	// Only "" drops the member; "[]" is not empty and would be written out.
	if (!warnings.empty())
		o.raw("warnings", warnings);
	return o.text();
}

} // namespace

std::string json_result(const std::string &device, const std::string &command,
			const std::string &result, const std::string &warnings)
{
	return envelope(device, command, "result", result, warnings);
}

std::string json_failure(const std::string &device, const std::string &command,
			 const std::string &error, const std::string &warnings)
{
	return envelope(device, command, "error", error, warnings);
}
