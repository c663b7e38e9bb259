#!/bin/bash
# check_completion.sh COMPLETION: the bash completion of kelo and kelo-sim
# (tools/kelo/kelo.bash-completion), called as bash calls it for a command
# line being typed, against a table of lines and the words they must offer.
# Runs with bash-completion's helpers where they are installed, and without.
set -uo pipefail
completion="$1"
. "$(dirname "$0")/../shared/check.sh"

# The commands, once each in the order of kelo's table, as --help lists
# them (a row's form starts in column 3), and the simulator.
commands="$(kelo --help | sed -n '/^Commands:/,/^$/p' | grep '^  [^ ]' |
	awk '{ print $1 }' | uniq | tr '\n' ' ')sim"
[ "${commands#gpio }" != "$commands" ] || { echo "no commands in kelo --help"; exit 1; }
# The words that may follow a command, from its forms in "kelo NAME --help"
# ("  kelo reg114 lo|hi VALUE": lo hi), words in capitals being values.
forms() {
	kelo "$1" --help | awk '$1 == "kelo" { print $3 }' | tr '|' '\n' | grep -v '[^a-z0-9_]' |
		tr '\n' ' ' | sed 's/ $//'
}

# Each row: the words typed so far, the last one being completed (empty
# for a new word) | the completions offered, space separated.
cases=(
	"kelo |$commands"
	"kelo re|reg114"
	"kelo --j|--json"
	"kelo -|-d --device -j --json -h --help -V --version"
	"kelo gpio |$(forms gpio)"
	"kelo gpio get 1|1 11"
	"kelo gpio get 0 |1 2 3 4 5 6 7 11"
	"kelo gpio get -j 0 1 2 3 5 6 7 |4 11"
	"kelo gpio set 4|4="
	"kelo gpio set 1|1= 10="
	"kelo gpio set 0=1 1=0 |2= 3= 4= 5= 6= 7= 8= 9= 10="
	"kelo gpio set 4=t|true"
	"kelo gpio set 4=h|high"
	"kelo gpio set 11=o|off on"
	"kelo -d 1 wdt k|kick"
	"kelo --json --device 2 gpio |$(forms gpio)"
	"kelo wdt |$(forms wdt)"
	"kelo wdt on |"
	"kelo reg114 |$(forms reg114)"
	"kelo reg114 hi |0 1 2 3 4 5 6 7 8"
	"kelo reg114 hi 3 |"
	"kelo info |"
	"kelo sim --b|--boards"
	"kelo sim -b |1 2 3 4 5 6 7 8"
	"kelo-sim --q|--quiet"
	"kelo-sim --boards 3|3"
)

# Where "=" is no word break, the whole PIN=VALUE word is replaced.
nobreak_cases=(
	"kelo gpio set 4=h|4=high"
	"kelo gpio set 3=1 11=o|11=off 11=on"
)

complete_line() {	# helpers (0 or 1), word breaks, the line typed
	bash -c '
		[ "$1" = 0 ] || . /usr/share/bash-completion/bash_completion
		. "$2"
		COMP_WORDBREAKS="$3" COMP_LINE="$4" COMP_POINT=${#4}
		_kelo
		echo "${COMPREPLY[*]}"' _ "$1" "$completion" "$2" "$3" 2>/dev/null
}

breaks="$(bash -c 'printf %s "$COMP_WORDBREAKS"')"
modes=(0)
[ ! -r /usr/share/bash-completion/bash_completion ] || modes+=(1)
for helpers in "${modes[@]}"; do
	for row in "${cases[@]}"; do
		line="${row%%|*}"
		check "'$line' (helpers: $helpers)" "${row#*|}" "$(complete_line "$helpers" "$breaks" "$line")"
	done
	for row in "${nobreak_cases[@]}"; do
		line="${row%%|*}"
		check "'$line', no break at = (helpers: $helpers)" "${row#*|}" \
			"$(complete_line "$helpers" "${breaks//=/}" "$line")"
	done
done
exit $fail
