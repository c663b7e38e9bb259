#!/bin/bash
# The interactive simulator in a terminal: starts kelo sim in a tmux session
# of its own, types commands with send-keys and checks what the pane shows:
# the line editor (history on the arrow keys, completion of command words,
# of pins by what they can do and of expect's command), Ctrl-C back to the
# prompt, the session surviving it and a typo, and the exit status.
# Exit 77 (skipped) where tmux is absent.
set -uo pipefail

KELO="$1"
if ! command -v tmux >/dev/null; then
	echo "tmux is not installed: skipping the interactive simulator test"
	exit 77
fi

SOCK="kelo-test-$$"	# a tmux server of our own, not the user's
SESSION="kelo-sim"
# The pane runs its command in bash: a Ctrl-C that kelo handles kills dash
# (a user whose login shell is /bin/sh, as a build chroot's), whose pane
# then closes when kelo quits.
# A UTF-8 terminal and locale: the prompt keeps the text typed, é too.
tmx() { SHELL=/bin/bash LC_ALL=C.UTF-8 tmux -u -L "$SOCK" "$@"; }
cleanup() { tmx kill-server 2>/dev/null; }
trap cleanup EXIT

fail() {
	echo "FAIL: $1"
	echo "--- pane:"
	tmx capture-pane -p -t "$SESSION" -S -200 2>/dev/null
	exit 1
}

# Waits up to 10 s for the pane to show an extended regex.
wait_for() {
	for _ in $(seq 1 100); do
		tmx capture-pane -p -t "$SESSION" -S -200 2>/dev/null | grep -Eq -- "$1" && return 0
		sleep 0.1
	done
	fail "the pane never showed: $1"
}

# Waits up to 10 s for the pane to show N lines matching an extended regex.
wait_count() {
	for _ in $(seq 1 100); do
		[ "$(tmx capture-pane -p -t "$SESSION" -S -200 2>/dev/null | grep -Ec -- "$1")" -ge "$2" ] && return 0
		sleep 0.1
	done
	fail "the pane never showed $2 lines of: $1"
}

tmx new-session -d -s "$SESSION" -x 220 -y 50 "$KELO sim --boards 2; echo kelo-exit=\$?; sleep 30" \
	|| fail "tmux could not start a session"

wait_for '^kelo-sim:0> ?$'
tmx send-keys -t "$SESSION" 'gpio set 0=1' Enter
wait_for '^0=1$'
tmx send-keys -t "$SESSION" 'gpio get 0 8' Enter
wait_for 'gpio get 8: pin 8 cannot be read \(EFAULT: Bad address\)'
wait_for '^\[kernel\]  PIO 8 not support input$'
tmx send-keys -t "$SESSION" 'echo héllo' Enter
wait_for '^héllo$'
tmx send-keys -t "$SESSION" 'info' Enter
wait_for '^version=1 reversion=5 board_id=7 card_id=3 gpiochip=sim:gpiochip0 watchdog=sim:watchdog0 watchdog_state=inactive watchdog_timeout=5 watchdog_nowayout=0 watchdog_bootstatus=0$'
tmx send-keys -t "$SESSION" 'wdt on' Enter
wait_for '^wdt_sent=on$'
tmx send-keys -t "$SESSION" 'sleep 1.2' Enter
tmx send-keys -t "$SESSION" 'history' Enter
wait_for '^t=1\.[0-9]{3}s line7=0$'

# Ctrl-C ends a long sleep and the rest of its line, and the prompt comes back.
tmx send-keys -t "$SESSION" 'sleep 300; echo not-reached' Enter
sleep 0.5
tmx send-keys -t "$SESSION" C-c
wait_for '^sim: interrupted$'
tmx send-keys -t "$SESSION" 'echo after-ctrl-c' Enter
wait_for '^after-ctrl-c$'
tmx capture-pane -p -t "$SESSION" -S -200 | grep -q '^not-reached$' && fail "the rest of the line ran"
# Ctrl-C at the prompt drops the half-typed line; the session lives on.
tmx send-keys -t "$SESSION" 'echo dropped'
sleep 0.2
tmx send-keys -t "$SESSION" C-c
sleep 0.2
tmx send-keys -t "$SESSION" 'echo still-here' Enter
wait_for '^still-here$'
tmx capture-pane -p -t "$SESSION" -S -200 | grep -q '^dropped$' && fail "a line dropped by Ctrl-C ran"

# The up arrow brings back the command before last, and Enter runs it again.
tmx send-keys -t "$SESSION" 'echo first-from-history' Enter
wait_for '^first-from-history$'
tmx send-keys -t "$SESSION" 'echo second' Enter
wait_for '^second$'
tmx send-keys -t "$SESSION" Up Up Enter
wait_count '^first-from-history$' 2
# The left arrow moves within the line: "b" goes in before the last letter.
tmx send-keys -t "$SESSION" 'echo edit-ac' Left b Enter
wait_for '^edit-abc$'

# Tab completes command words, then the words a command takes.
tmx send-keys -t "$SESSION" 'sta' Tab Enter
wait_for '^board=0 bound=1 tick=running wdt_flag=1 '
tmx send-keys -t "$SESSION" 'reg114 h' Tab '3' Enter
wait_for '^reg114_hi_sent=3$'
# Pins complete by what they can do: 11 is the one readable pin left
# after 0-7 and 1; 10 is the drivable pin after 1 (11 cannot be driven).
tmx send-keys -t "$SESSION" 'gpio get 0 1 2 3 4 5 6 7 1' Tab Enter
wait_for '^0=1 1=0 2=0 3=0 4=0 5=0 6=0 7=0 11=0$'
tmx send-keys -t "$SESSION" 'gpio set 1=1 1' Tab '0' Enter
wait_for '^1=1 10=0$'
# expect completes its command's words.
tmx send-keys -t "$SESSION" 'expect 1 gpio g' Tab '8' Enter
wait_for '^sim: exit status 1, as expected$'
tmx send-keys -t "$SESSION" 'board 1' Enter
wait_for '^kelo-sim:1> ?$'
# A typo is answered in the simulator's voice, and costs no exit status.
tmx send-keys -t "$SESSION" 'frob' Enter
wait_for '^kelo: frob: unknown command$'
wait_for "^Type 'help' for the commands\.$"
tmx send-keys -t "$SESSION" C-d
wait_for '\[kernel\] kelo-z7-r10: tavo_lib_remove'
wait_for '^kelo-exit=0$'

# quit STATUS is the session's exit status. The new session starts before
# the old one is killed: the server exits with its last session, and a
# new-session racing that exit fails ("server exited unexpectedly").
tmx new-session -d -s kelo-sim-quit -x 220 -y 50 "$KELO sim -q; echo kelo-exit=\$?; sleep 30" \
	|| fail "tmux could not start a second session"
tmx kill-session -t "$SESSION"
SESSION=kelo-sim-quit
wait_for '^kelo-sim:0> ?$'
tmx send-keys -t "$SESSION" 'gpio get 8; quit 3' Enter
wait_for '^kelo-exit=3$'

echo "PASS: the interactive simulator answered at its prompt"
