// SPDX-License-Identifier: GPL-2.0
/*
 * json.cpp - JSON text for kelo --json.
 */
#include <cerrno>
#include <cstdio>

#include "json.h"

namespace {

/* The length of the UTF-8 sequence at s[i] (RFC 3629), 0 if none starts there. */
std::size_t utf8_length(const std::string &s, std::size_t i)
{
	// Past the end this reads 0, which is no continuation byte and lies in no second-byte range,
	// so a sequence cut short by the end of s yields 0 without a separate length check.
	auto at = [&s](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
	unsigned c = at(i);
	auto cont = [&at](std::size_t k) { return (at(k) & 0xc0) == 0x80; };
	if (c < 0x80)
		return 1;
	// 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII.
	if (c >= 0xc2 && c <= 0xdf)
		return cont(i + 1) ? 2 : 0;
	if (c >= 0xe0 && c <= 0xef) {
		unsigned lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;	/* no overlong, no surrogate */
		return at(i + 1) >= lo && at(i + 1) <= hi && cont(i + 2) ? 3 : 0;
	}
	if (c >= 0xf0 && c <= 0xf4) {
		// After 0xf0 the lower bound keeps out overlong forms of code points below U+10000; after
		// 0xf4 the upper bound keeps out those above U+10FFFF.
		unsigned lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
		return at(i + 1) >= lo && at(i + 1) <= hi && cont(i + 2) && cont(i + 3) ? 4 : 0;
	}
	return 0;
}

} // namespace

/* A byte that starts no UTF-8 sequence becomes U+FFFD, so that the text is valid JSON. */
std::string json_quote(const std::string &s)
{
	std::string q = "\"";
	for (std::size_t i = 0; i < s.size();) {
		unsigned char ch = static_cast<unsigned char>(s[i]);
		std::size_t n = utf8_length(s, i);
		// Only one byte is skipped, so decoding resumes at the very next one: the bytes e2 82 41
		// give two U+FFFD and then "A".
		if (!n) {
			q += "\\ufffd";
			i++;
			continue;
		}
		if (n > 1) {
			q.append(s, i, n);
			i += n;
			continue;
		}
		i++;
		switch (ch) {
		case '"': q += "\\\""; break;
		case '\\': q += "\\\\"; break;
		case '\n': q += "\\n"; break;
		case '\t': q += "\\t"; break;
		default:
			if (ch < 0x20 || ch == 0x7f) {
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

// Leaves the body ending in a colon, so each caller must append exactly one value right after it.
// Duplicate keys are not detected.
void json_obj::key(const std::string &k)
{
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

// v goes in unquoted, so it must already be a complete JSON value; an empty string would leave the
// key without one.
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

// The "usage" member tells a mistyped command from an EINVAL that comes through json_error, which
// has no such member.
std::string json_usage_error(const std::string &message, const std::string &item)
{
	json_obj o;
	o.num("errno", EINVAL).str("name", kelo::errno_name(EINVAL));
	if (!item.empty())
		o.str("item", item);
	return o.boolean("usage", true).str("message", message).text();
}

namespace {

// body and warnings must be finished JSON, since both are spliced in raw; device and command are
// quoted here.
std::string envelope(const std::string &device, const std::string &command,
		     const char *member, const std::string &body, const std::string &warnings)
{
	json_obj o;
	o.str("device", device).str("command", command).raw(member, body);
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
