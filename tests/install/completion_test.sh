#!/bin/bash
# Bash completion for vemlox, vemlox-report, vemlox-shard and vemlox-check: each line of
# the table is a command line typed up to the cursor, and the completions
# bash would offer there. Run once with the script alone, and once more on
# top of the bash-completion package when that is installed, whose file
# name helpers the script then uses; then a few lines typed into a real
# interactive bash under tmux, when tmux is installed.
# Usage: completion_test.sh COMPLETION_SCRIPT
set -u
script=$1
[[ $script == /* ]] || script=$PWD/$script

fail() { echo "FAIL: $*" >&2; failed=1; }

# Splits LINE into COMP_WORDS as bash does with the default
# COMP_WORDBREAKS: at white space, and with ':' and '=' as words of their
# own; the cursor is at the end.
complete_line() {
    local line=$1 word= c i inbreak=0
    COMP_WORDS=()
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        case $c in
            ' ') [[ -n $word ]] && COMP_WORDS+=("$word"); word= inbreak=0 ;;
            :|=)
                ((inbreak)) || { [[ -n $word ]] && COMP_WORDS+=("$word"); word=; }
                word+=$c inbreak=1 ;;
            *)
                ((inbreak)) && { COMP_WORDS+=("$word"); word=; }
                word+=$c inbreak=0 ;;
        esac
    done
    COMP_WORDS+=("$word")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    local entry function
    entry=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null) || { echo "<no completion>"; return; }
    function=${entry#*-F }
    function=${function%% *}
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}" 2>/dev/null
    # bash-completion's file helpers mark directories with a trailing slash
    # only on screen; compare names alone.
    printf '%s\n' "${COMPREPLY[@]}" | sed 's|/$||' | sort -u | tr '\n' ' ' | sed 's/ $//'
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir bench results
: > a.smt2
: > b.smt2
printf '#!/bin/sh\n' > tool.sh
chmod +x tool.sh
sh=$(type -P sh)

# Line typed so far | the completions, all of them, in sorted order; a
# leading ~ lists only some that must be among them.
cases=(
    "vemlox --c|--check --checkCpu --cpu"
    "vemlox --check x --proofMax 3 --k|--keepProofs"
    "vemlox --|~-- --applyMem --cpu --format --help --labPref --mem --out --resume --verbose --version --wall"
    "vemlox --w|--wall"
    "vemlox --a|--applyMem"
    "vemlox --l|--labPref"
    "vemlox --r|--resume"
    "vemlox --ve|--verbose --version"
    "vemlox a|a.smt2"
    "vemlox b|b.smt2 bench"
    "vemlox --cpu |"
    "vemlox --wall |"
    "vemlox --applyMem |a.smt2 b.smt2 bench results tool.sh"
    "vemlox --resume |a.smt2 b.smt2 bench results tool.sh"
    "vemlox --labPref |"
    "vemlox --out |bench results"
    "vemlox --out r|results"
    "vemlox --check t|tool.sh"
    "vemlox --format C|Checked Cpu"
    "vemlox --format File:S|Signal Status Sys"
    "vemlox --format File:Cpu:c|conflicts"
    "vemlox --format File:|~Cpu File Limit Mem Status Sys Wall result"
    "vemlox --format File:L|Limit"
    "vemlox --verbose --format W|Wall"
    "vemlox a.smt2 -- ./t|./tool.sh"
    "vemlox a.smt2 -- s|~$sh"
    "vemlox a.smt2 -- ./tool.sh b|b.smt2 bench"
    "vemlox a.smt2 -- ./tool.sh --c|"
    "vemlox --out -- --c|--check --checkCpu --cpu"
    "vemlox --format -- --v|--verbose --version"
    "vemlox --wall -- --c|--check --checkCpu --cpu"
    "vemlox --applyMem -- --c|"
    "vemlox --resume -- --c|"
    "vemlox-report --p|--per-input --plots --prefix"
    "vemlox-report --ce|--certified"
    "vemlox-report --format |csv json latex markdown text"
    "vemlox-report --format m|markdown"
    "vemlox-report --format=j|json"
    "vemlox-report --format=|csv json latex markdown text"
    "vemlox-report --plots=r|results"
    "vemlox-report --limit |"
    "vemlox-report --plots |bench results"
    "vemlox-report --expected-from |a.smt2 b.smt2 bench results tool.sh"
    "vemlox-report --expected-f|--expected-from"
    "vemlox-report --expected-from=b|b.smt2 bench"
    "vemlox-report |bench results"
    "vemlox-report z3=r|results"
    "vemlox-report --answer result --limit 60 |bench results"
    "vemlox-shard |--help --version merge plan split status work"
    "vemlox-shard plan --|--help --order-from --slice"
    "vemlox-shard plan --slice |"
    "vemlox-shard merge --campaign |bench results"
    "vemlox-shard st|status"
    "vemlox-shard status --|--help --json"
    "vemlox-shard status b|bench"
    "vemlox-shard s|split status"
    "vemlox-shard split --|--arg-budget --chunks --help --index --job-cost --max-chunks --min-per-worker --order-from --out-prefix --positions --shards --workers"
    "vemlox-shard split --shards |"
    "vemlox-shard split --shards 2 --index 0 |a.smt2 b.smt2 bench results tool.sh"
    "vemlox-shard split --shards 2 --out-prefix b|b.smt2 bench"
    "vemlox-shard merge --|--campaign --from --help --interleave --out --positions"
    "vemlox-shard work --|--chunks --cpus --help --merge-into --release --resume --vemlox --worker --workers"
    "vemlox-shard work --chunks 4 --worker a --merge-into |bench results"
    "vemlox-shard merge --c|--campaign"
    "vemlox-shard work --chunks |"
    "vemlox-shard work --chunks 4 |bench results"
    "vemlox-shard merge --out |bench results"
    "vemlox-shard merge --out all |bench results"
    "vemlox-shard merge --out=r|results"
    "vemlox-shard frobnicate |"
    "vemlox-check --|-- --answer --binary --help --lrat --text --time-limit --version"
    "vemlox-check --lrat |a.smt2 b.smt2 bench results tool.sh"
    "vemlox-check --lrat x.lrat a.smt2 |a.smt2 b.smt2 bench results tool.sh"
    "vemlox-check --b|--binary"
    "vemlox-check --a|--answer"
    "vemlox-check --answer |sat unknown unsat"
    "vemlox-check --answer u|unknown unsat"
    "vemlox-check --answer=|sat unknown unsat"
    "vemlox-check --answer=s|sat"
    "vemlox-check --time-limit |"
    "vemlox-check --answer sat --time-limit 5 --ti|--time-limit"
    "vemlox-check --answer sat |a.smt2 b.smt2 bench results tool.sh"
    "vemlox-check --answer=sat -- --|"
    "vemlox-check -- a|a.smt2"
    "vemlox-check a.smt2 --|"
    "vemlox-check a.smt2 |a.smt2 b.smt2 bench results tool.sh"
)

failed=0
run_table() {
    local mode=$1 entry line expected got want
    for entry in "${cases[@]}"; do
        line=${entry%%|*} expected=${entry#*|}
        got=$(complete_line "$line")
        if [[ $expected == "~"* ]]; then
            for want in ${expected#\~}; do
                [[ " $got " == *" $want "* ]] || fail "$mode: '$line<TAB>' offers '$got', without '$want'"
            done
        elif [[ $got != "$expected" ]]; then
            fail "$mode: '$line<TAB>' offers '$got', not '$expected'"
        fi
    done
    ((failed)) || echo "ok: $mode: ${#cases[@]} command lines"
}

(
    . "$script" || exit 1
    run_table "script alone"
    exit $failed
) || failed=1

for helpers in /usr/share/bash-completion/bash_completion /etc/bash_completion; do
    [[ -r $helpers ]] || continue
    (
        . "$helpers" >/dev/null 2>&1
        . "$script" || exit 1
        declare -F _filedir >/dev/null || { echo "FAIL: $helpers defines no _filedir" >&2; exit 1; }
        run_table "with $helpers"
        exit $failed
    ) || failed=1
    break
done
# The same on a real terminal, where readline splits the words and replaces
# what it completes: tmux runs an interactive bash, and the screen shows
# the line after <TAB>.
if command -v tmux >/dev/null 2>&1; then
    session=vemlox-completion-$$
    trap 'tmux kill-session -t "$session" 2>/dev/null; rm -rf "$work"' EXIT
    [[ ${TERM:-dumb} == dumb ]] && export TERM=xterm
    tmux new-session -d -s "$session" -x 200 -y 20 -c "$work" "bash --norc --noprofile"
    setup=". '$script'; PS1='$ '; clear"
    for helpers in /usr/share/bash-completion/bash_completion /etc/bash_completion; do
        [[ -r $helpers ]] && { setup=". '$helpers'; $setup"; break; }
    done
    tmux send-keys -t "$session" "$setup" Enter
    # prompt_line WANT: waits up to 5 s for the screen's last prompt line to
    # be "$ WANT" (capture-pane drops trailing blanks), and prints it.
    prompt_line() {
        local line i
        for ((i = 0; i < 50; i++)); do
            line=$(tmux capture-pane -p -t "$session" | grep -E '^\$( |$)' | tail -n 1)
            [[ $line == "\$ $1" || ($line == "\$" && -z $1) ]] && break
            sleep 0.1
        done
        printf '%s' "$line"
    }
    # typed KEYS LINE: after KEYS and a tab, the prompt line is "$ LINE".
    typed() {
        local keys=$1 want=$2 line
        line=$(prompt_line "")
        [[ $line == "\$" ]] || { fail "terminal: no empty prompt before '$keys' (screen: '$line')"; return; }
        tmux send-keys -t "$session" -l "$keys"
        tmux send-keys -t "$session" Tab
        line=$(prompt_line "$want")
        [[ $line == "\$ $want" ]] || fail "terminal: '$keys<TAB>' gives '$line', not '\$ $want'"
        tmux send-keys -t "$session" C-u clear Enter
    }
    typed "vemlox --format File:Cp" "vemlox --format File:Cpu"
    typed "vemlox --out re" "vemlox --out results/"
    typed "vemlox a.smt2 -- ./to" "vemlox a.smt2 -- ./tool.sh"
    typed "vemlox --appl" "vemlox --applyMem"
    typed "vemlox-report --format=j" "vemlox-report --format=json"
    typed "vemlox-shard sp" "vemlox-shard split"
    ((failed)) || echo "ok: terminal: 6 command lines"
fi
exit $failed
