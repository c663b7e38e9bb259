// SPDX-License-Identifier: GPL-2.0
/*
 * json.h - the JSON documents of kelo --json and the simulator's --json.
 *
 * Every command prints one document on one line, with one envelope:
 *   {"device":D,"command":C,"result":{...}}   the command succeeded
 *   {"device":D,"command":C,"error":{...}}    it failed or was misused
 * An error object is {"errno":N,"name":"EFAULT","message":"..."}, with
 * "item" and "reason" where the failure has them and "usage":true for a
 * usage error.
 */
#ifndef KELO_JSON_H
#define KELO_JSON_H

#include <string>
#include <vector>

#include "libkelo.hpp"

/* Builds {"key":value,...} in the order the members are added. */
class json_obj {
public:
	json_obj &num(const std::string &key, long long v);
	json_obj &str(const std::string &key, const std::string &v);
	json_obj &boolean(const std::string &key, bool v);
	/* v is JSON text already: an object, an array or null. */
	json_obj &raw(const std::string &key, const std::string &v);
	std::string text() const { return "{" + body_ + "}"; }

private:
	void key(const std::string &k);
	std::string body_;
};

/* Builds [v,...] of JSON texts. */
class json_array {
public:
	json_array &add(const std::string &json);
	std::string text() const { return "[" + body_ + "]"; }

private:
	std::string body_;
};

std::string json_quote(const std::string &s);

/* The error object of a failed command or item. */
std::string json_error(const kelo::error &e);
/* The error object of anything else: errnum positive, message as on stderr. */
std::string json_error(int errnum, const std::string &message, bool usage);

/* A whole document; command "" is null (no command was named). */
std::string json_result(const std::string &device, const std::string &command,
			const std::string &result);
std::string json_failure(const std::string &device, const std::string &command,
			 const std::string &error);

#endif /* KELO_JSON_H */
