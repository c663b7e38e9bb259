// SPDX-License-Identifier: GPL-2.0
/*
 * json.h - the JSON documents of kelo --json and the simulator's --json.
 *
 * Every command prints one document on one line, with one envelope:
 *   {"device":D,"command":C,"result":{...}}   the command succeeded
 *   {"device":D,"command":C,"error":{...}}    it failed or was misused
 * and "warnings":[{"item":I,"message":M},...] after either where the
 * command warned. An error object is {"errno":N,"name":"EFAULT",
 * "message":"..."}, with "item" and "reason" where the failure has them and
 * "usage":true for a usage error. Every key has one type, whatever the
 * command's outcome; kelo(1) lists them.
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
std::string json_error(int errnum, const std::string &message, const std::string &item = "");
/* The error object of a usage error; item is the word at fault, "" for none. */
std::string json_usage_error(const std::string &message, const std::string &item);

/*
 * A whole document; command "" where none was named. warnings is a JSON
 * array, or "" for none.
 */
std::string json_result(const std::string &device, const std::string &command,
			const std::string &result, const std::string &warnings = "");
std::string json_failure(const std::string &device, const std::string &command,
			 const std::string &error, const std::string &warnings = "");

#endif /* KELO_JSON_H */
