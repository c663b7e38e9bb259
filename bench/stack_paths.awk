# SPDX-License-Identifier: GPL-2.0
#
# stack_paths.awk - the deepest stack path from each entry of the module,
# from gcc's call-graph files (-fcallgraph-info=su: .ci files, one node per
# function with its frame size, one edge per call site).
#
# Usage: awk -v handlers="kelo_cmd_gpio kelo_cmd_wdt ..." \
#            -v entries="kelo_z7_r10_gpio_ioctl kelo_work ..." \
#            -v dispatcher=kelo_z7_r10_gpio_ioctl  FILE.ci...
#
# Frames are summed along each path; a frame as gcc reports it includes
# the return address. Indirect calls of the dispatcher go to the command
# handlers (its command table); every other indirect call is a host
# operation, outside the module, and ends the path. Kernel functions have
# no frame size in these files and end the path too, so every figure is
# the module's own share of the stack.
#
# Prints, per entry and per command handler reached from the dispatcher:
#   path <entry> <bytes> <f1 (n1) > f2 (n2) > ...>
# and "dynamic <function>" for any frame that is not static.

function short_name(label,    first, s)
{
	first = label
	sub(/\\n.*/, "", first)
	if (match(first, /[A-Za-z_][A-Za-z0-9_]*\(/))
		return substr(first, RSTART, RLENGTH - 1)
	return first
}

function quoted(line, key,    s)
{
	if (!match(line, key ": \"[^\"]*\""))
		return ""
	s = substr(line, RSTART, RLENGTH)
	sub(key ": \"", "", s)
	sub(/"$/, "", s)
	return s
}

/^node:/ {
	t = quoted($0, "title")
	l = quoted($0, "label")
	n = short_name(l)
	if (n != "" && n != ")")
		name[t] = n
	else if (!(t in name))
		name[t] = t
	if (match(l, /[0-9]+ bytes \([a-z,]+\)/)) {
		s = substr(l, RSTART, RLENGTH)
		split(s, w, " ")
		frame[t] = w[1] + 0
		if (s !~ /\(static\)/)
			dynamic[t] = 1
	}
	next
}

/^edge:/ {
	src = quoted($0, "sourcename")
	dst = quoted($0, "targetname")
	if ((src, dst) in seen)
		next
	seen[src, dst] = 1
	ncallees[src]++
	callee[src, ncallees[src]] = dst
	next
}

# The deepest path below t, memoised (the graph has no cycles; a cycle
# would be cut at the function seen twice).
function deepest(t,    i, c, d, best, bestp, k, h)
{
	if (t in memo)
		return memo[t]
	if (!(t in frame)) {
		memo[t] = 0
		mpath[t] = (t == "__indirect_call") ? "(host operation)" : name[t] " (kernel)"
		return 0
	}
	if (t in busy)
		return 0
	busy[t] = 1
	best = 0
	bestp = ""
	for (i = 1; i <= ncallees[t]; i++) {
		c = callee[t, i]
		if (c == "__indirect_call" && name[t] == dispatcher) {
			for (k = 1; k <= nh; k++) {
				h = handler_title[k]
				if (h == "")
					continue
				d = deepest(h)
				if (d > best || bestp == "") {
					best = d
					bestp = mpath[h]
				}
			}
			continue
		}
		d = deepest(c)
		if (d > best || bestp == "") {
			best = d
			bestp = mpath[c]
		}
	}
	delete busy[t]
	memo[t] = frame[t] + best
	mpath[t] = name[t] " (" frame[t] ")" (bestp == "" ? "" : " > " bestp)
	return memo[t]
}

function title_of(n,    t)
{
	for (t in name)
		if (name[t] == n && (t in frame))
			return t
	return ""
}

END {
	nh = split(handlers, hn, " ")
	for (k = 1; k <= nh; k++) {
		handler_title[k] = title_of(hn[k])
		if (handler_title[k] == "")
			printf("missing %s\n", hn[k])
	}
	ne = split(entries, en, " ")
	for (k = 1; k <= ne; k++) {
		t = title_of(en[k])
		if (t == "") {
			printf("missing %s\n", en[k])
			continue
		}
		printf("path %s %d %s\n", en[k], deepest(t), mpath[t])
		if (en[k] == dispatcher) {
			for (j = 1; j <= nh; j++) {
				h = handler_title[j]
				if (h == "")
					continue
				printf("path %s>%s %d %s (%d) > %s\n", en[k], hn[j],
				       frame[t] + deepest(h), name[t], frame[t], mpath[h])
			}
		}
	}
	for (t in dynamic)
		printf("dynamic %s\n", name[t])
}
