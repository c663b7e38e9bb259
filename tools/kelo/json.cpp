// SPDX-License-Identifier: GPL-2.0
/*
 * json.cpp - JSON text for kelo --json.
 */
#include <cstdio>

#include "json.h"

std::string json_quote(const std::string &s)
{
	std::string q = "\"";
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

std::string json_errors(const std::vector<kelo::error> &errors)
{
	std::string a = "[";
	for (const kelo::error &e : errors) {
		if (a.size() > 1)
			a += ",";
		a += json_obj()
			     .str("item", e.argument)
			     .num("errno", e.errnum)
			     .str("error", kelo::errno_name(e.errnum))
			     .str("reason", e.reason)
			     .str("message", e.why())
			     .text();
	}
	return a + "]";
}
