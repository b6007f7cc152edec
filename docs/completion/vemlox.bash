# bash completion for vemlox, vemlox-report, vemlox-shard and vemlox-check.
#
# Installed once per command name under share/bash-completion/completions,
# where bash-completion finds it when the command is first completed; it
# can also be sourced by hand. It needs bash and nothing else: the helpers
# of the bash-completion package are used when present, not required.

# Completes the current word as a file name (directories only with "-d").
_vemlox_files() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    if declare -F _filedir >/dev/null 2>&1; then
        if [[ ${1-} == -d ]]; then _filedir -d; else _filedir; fi
        return
    fi
    local IFS=$'\n'
    if [[ ${1-} == -d ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    compopt -o filenames 2>/dev/null
}

# Completes the current word from a list of words.
_vemlox_words() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=($(compgen -W "$1" -- "$cur"))
}

# The statistics that the harness sets, and those that the example wrappers
# report, as --format labels, after the last ':' of the word.
_vemlox_labels() {
    local word=$1
    local stats="Status File Cpu Sys Wall Mem Rss Path Exit Signal Answer Checked Limit result expected conflicts decisions time memory"
    local label=${word##*:} head=
    # With ':' in COMP_WORDBREAKS (the default) bash replaces only the text
    # after the last colon; otherwise the whole word.
    [[ $COMP_WORDBREAKS == *:* ]] || head=${word%"$label"}
    local stat
    COMPREPLY=()
    for stat in $stats; do
        [[ $stat == "$label"* ]] && COMPREPLY+=("$head$stat")
    done
    compopt -o nospace 2>/dev/null
}

# The tool after "--": vemlox does not search PATH, so a command found there
# is offered as its absolute path; a word with a '/' is completed as a file.
_vemlox_tool() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local IFS=$'\n' command path
    COMPREPLY=($(compgen -f -- "$cur"))
    if [[ -n $cur && $cur != */* ]]; then
        for command in $(compgen -c -- "$cur" | sort -u | head -n 100); do
            path=$(type -P -- "$command") && COMPREPLY+=("$path")
        done
    fi
    compopt -o filenames 2>/dev/null
}

_vemlox() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    local i

    # After "--" come the tool and its arguments, usually files.
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            if ((i + 1 == COMP_CWORD)); then _vemlox_tool; else _vemlox_files; fi
            return
        fi
        # An option's value is never the "--", whatever it looks like.
        case ${COMP_WORDS[i]} in
            --cpu|--wall|--mem|--out|--format|--labPref|--check|--proofMax|--checkCpu) ((i++)) ;;
        esac
    done

    # The label list of --format is split into several words at its colons;
    # the line itself, split at white space only, shows the whole of it.
    local line=${COMP_LINE:0:COMP_POINT}
    local word=${line##*[[:space:]]}
    local before=${line%"$word"}
    before=${before%"${before##*[![:space:]]}"}
    if [[ ${before##*[[:space:]]} == --format ]]; then
        _vemlox_labels "$word"
        return
    fi

    case $prev in
        --cpu|--wall|--mem|--labPref|--proofMax|--checkCpu) COMPREPLY=(); return ;;
        --out) _vemlox_files -d; return ;;
        --check) _vemlox_files; return ;;
    esac
    if [[ $cur == -* ]]; then
        _vemlox_words "--help --cpu --wall --mem --applyMem --out --format --labPref --verbose --resume --check --proof --proofMax --keepProofs --checkCpu --version --"
        return
    fi
    _vemlox_files
}

# vemlox-report and vemlox-shard also take --name=value, which bash splits
# into "--name", "=", "value": the option before the "=" is the previous
# word, and a bare "=" is an empty current word.
_vemlox_join_equals() {
    if [[ ${COMP_WORDS[COMP_CWORD]} == = ]]; then
        COMP_WORDS[COMP_CWORD]=
        prev=${COMP_WORDS[COMP_CWORD-1]}
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi
    cur=${COMP_WORDS[COMP_CWORD]}
}

_vemlox_report() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    _vemlox_join_equals
    case $prev in
        --prefix|--key|--time|--status|--answer|--expected|--limit|--baseline|--resamples|--noise|--family-depth) COMPREPLY=(); return ;;
        --solved) _vemlox_words "sat unsat sat,unsat"; return ;;
        --format) _vemlox_words "text markdown csv json latex"; return ;;
        --columns) _vemlox_labels; return ;;
        --plots) _vemlox_files -d; return ;;
        --expected-from) _vemlox_files; return ;;
    esac
    if [[ $cur == -* ]]; then
        _vemlox_words "--prefix --key --time --status --answer --expected --expected-from --solved --limit --format --per-input --columns --baseline --noise --resamples --family-depth --common --certified --plots --help --version"
        return
    fi
    # The configurations: result directories, or NAME=DIR.
    _vemlox_files -d
}

_vemlox_shard() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    _vemlox_join_equals
    if ((COMP_CWORD == 1)); then
        _vemlox_words "split plan work status merge --help --version"
        return
    fi
    case ${COMP_WORDS[1]} in
        split)
            case $prev in
                --shards|--index|--workers|--chunks|--job-cost|--min-per-worker|--max-chunks|--arg-budget)
                    COMPREPLY=(); return ;;
                --out-prefix|--positions) _vemlox_files; return ;;
                --order-from) _vemlox_files -d; return ;;
            esac
            if [[ $cur == -* ]]; then
                _vemlox_words "--shards --index --out-prefix --workers --order-from --chunks --job-cost --min-per-worker --max-chunks --arg-budget --positions --help -"
                return
            fi
            _vemlox_files
            ;;
        plan)
            # plan [--slice N] CAMPAIGN WORK
            [[ $prev == --slice ]] && { COMPREPLY=(); return; }
            [[ $prev == --order-from ]] && { _vemlox_files -d; return; }
            if [[ $cur == -* ]]; then
                _vemlox_words "--slice --order-from --help"
                return
            fi
            _vemlox_files
            ;;
        work)
            case $prev in
                --chunks|--workers|--worker|--cpus) COMPREPLY=(); return ;;
                --vemlox) _vemlox_files; return ;;
                --merge-into) _vemlox_files -d; return ;;
            esac
            if [[ $cur == -* ]]; then
                _vemlox_words "--chunks --workers --worker --cpus --vemlox --resume --release --merge-into --help"
                return
            fi
            _vemlox_files -d
            ;;
        status)
            if [[ $cur == -* ]]; then
                _vemlox_words "--json --help"
                return
            fi
            _vemlox_files -d
            ;;
        merge)
            case $prev in
                --out) _vemlox_files -d; return ;;
                --positions|--from) _vemlox_files; return ;;
                --campaign) _vemlox_files -d; return ;;
            esac
            if [[ $cur == -* ]]; then
                _vemlox_words "--out --interleave --positions --from --campaign --help"
                return
            fi
            _vemlox_files -d
            ;;
        *) COMPREPLY=() ;;
    esac
}

# vemlox-check [OPTION]... [--] INPUT CAPTURE [PROOF]: the options end at "--" or
# at the first operand, after which every word is a file.
_vemlox_check() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    _vemlox_join_equals
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --) _vemlox_files; return ;;
            --answer|--time-limit|--lrat)
                # The value: the next word, or the one after "=".
                ((i++))
                [[ ${COMP_WORDS[i]-} == = ]] && ((i++))
                ;;
            -*) ;;
            *) _vemlox_files; return ;;
        esac
    done
    case $prev in
        --answer) _vemlox_words "sat unsat unknown"; return ;;
        --time-limit) COMPREPLY=(); return ;;
        --lrat) _vemlox_files; return ;;
    esac
    if [[ $cur == -* ]]; then
        _vemlox_words "--answer --time-limit --lrat --binary --text --help --version --"
        return
    fi
    _vemlox_files
}

complete -F _vemlox vemlox
complete -F _vemlox_report vemlox-report
complete -F _vemlox_shard vemlox-shard
complete -F _vemlox_check vemlox-check
