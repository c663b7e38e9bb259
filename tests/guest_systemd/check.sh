#!/bin/bash
# The systemd guest's checks, run by systemd as a service once it is up:
# systemd took board 0's watchdog device with the timeout asked for, the
# board stays alive, RuntimeWatchdogUSec=0 disarms it, and wdctl leaves a
# board switched on through KELO_WDT as it was. Prints the result line
# guest-run reads and powers the guest off.
node="$(cat /kelo/watchdog_node)"
dbg=/sys/kernel/debug/kelo_simhost/board0
rc=0
say() { echo "KELO-SYSTEMD: $*"; }
fail() { say "FAILED: $*"; rc=1; }

# The set-pin log: "<seq> <us> <line> <level>".
pin_seq() { awk 'END { print NR ? $1 + 1 : 0 }' "$dbg/pins"; }
# kicks SEQ: the changes of line 7 (the kick line) from SEQ on.
kicks() { awk -v s="$1" '$1 >= s && $3 == 7 && $4 != last { n++; last = $4 } END { print n + 0 }' "$dbg/pins"; }
# stillest SEQ FROM_US: the longest time in ms line 7 did not change, from FROM_US to now.
stillest() {
	awk -v s="$1" -v from="$2" -v now="$(now_us)" '$1 >= s && $3 == 7 { if ($2 - from > m) m = $2 - from; from = $2 }
		END { if (now - from > m) m = now - from; print int(m / 1000) }' "$dbg/pins"
}
now_us() { awk '{ printf "%d\n", $1 * 1000000 }' /proc/uptime; }
# The controller's code-2 frames (watchdog off) since the transfer log was cleared.
offs() { grep -c ' m=78,0,5,[0-9]*,02' "$dbg/xfers"; }
wdt_on() { sed -n 's/^wdt_on=//p' "$dbg/mcu"; }

# ---- systemd took the device with the timeout asked for ----
log="$( (journalctl -b -o cat; dmesg) 2>&1)"
for want in "Using hardware watchdog 'kelo-z7-r10 kelo_simhost 0'" "Watchdog running with a hardware timeout of 10s"; do
	grep -qF "$want" <<< "$log" || fail "systemd never said: $want"
done
for unwanted in "timeout is not supported" "Failed to set watchdog hardware timeout" "Failed to open watchdog"; do
	if grep -F "$unwanted" <<< "$log"; then
		fail "systemd said: $unwanted"
	fi
done
grep -iE 'watchdog' <<< "$log" | sed 's/^/KELO-SYSTEMD: log: /'

# ---- the board stays alive on systemd's keep-alives ----
seq="$(pin_seq)"
from="$(now_us)"
sleep 12
[ "$(wdt_on)" = 1 ] || fail "the controller's watchdog is off while systemd holds $node"
n="$(kicks "$seq")"
still="$(stillest "$seq" "$from")"
say "12 s under systemd: $n kicks, line 7 still for $still ms at most"
[ "$n" -ge 2 ] || fail "$n kicks in 12 s"
[ "$still" -lt 5000 ] || fail "line 7 still for $still ms: the board resets"

# ---- RuntimeWatchdogUSec=0 disarms it ----
# Through the manager's configuration and a re-execution: busctl cannot
# reach the manager's private bus (no D-Bus daemon in this root), and the
# new manager closes the device with the magic character.
echo 0 > "$dbg/xfers"
printf '[Manager]\nRuntimeWatchdogSec=0\nWatchdogDevice=%s\n' "$node" > /etc/systemd/system.conf.d/kelo.conf
systemctl daemon-reexec || fail "systemctl daemon-reexec"
sleep 1
seq="$(pin_seq)"
sleep 6
say "disarmed: $(offs) off frame(s), wdt_on=$(wdt_on), $(kicks "$seq") kicks in 6 s"
[ "$(offs)" -ge 1 ] || fail "the controller was not told to switch its watchdog off"
[ "$(wdt_on)" = 0 ] || fail "the controller's watchdog is still on"
[ "$(kicks "$seq")" = 0 ] || fail "kicks go on after the disarm"

# ---- wdctl leaves a board switched on through KELO_WDT as it was ----
kelo wdt on || fail "kelo wdt on"
echo 0 > "$dbg/xfers"
wdctl "$node" | sed 's/^/KELO-SYSTEMD: wdctl: /'
# The tick kicks once a second.
seq="$(pin_seq)"
sleep 3
say "after wdctl: $(offs) off frame(s), wdt_on=$(wdt_on), $(kicks "$seq") kicks in 3 s"
[ "$(offs)" = 0 ] || fail "wdctl switched the controller's watchdog off"
[ "$(wdt_on)" = 1 ] || fail "the controller's watchdog is off after wdctl"
[ "$(kicks "$seq")" -ge 2 ] || fail "the tick kicks no more after wdctl"
kelo wdt off > /dev/null || true

# The kernel checkers' reports, as the guest suite's /init prints them.
dmesg | grep -E -f /kelo/report_pattern | sed 's/^/KELO-GUEST-REPORT: /'
echo "KELO-GUEST-RESULT rc=$rc"
if [ $rc -ne 0 ]; then
	echo "KELO-GUEST-DMESG-BEGIN"
	dmesg
	echo "KELO-GUEST-DMESG-END"
fi
sync
busybox poweroff -f
