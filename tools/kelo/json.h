// SPDX-License-Identifier: GPL-2.0
/*
 * json.h - the one-line JSON objects of kelo --json.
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
	/* v is JSON text already: an object or an array. */
	json_obj &raw(const std::string &key, const std::string &v);
	std::string text() const { return "{" + body_ + "}"; }

private:
	void key(const std::string &k);
	std::string body_;
};

std::string json_quote(const std::string &s);
/* [{"item":..,"errno":..,"error":..,"reason":..,"message":..},...] */
std::string json_errors(const std::vector<kelo::error> &errors);

#endif /* KELO_JSON_H */
