# bash completion for velkorctl. velkorctl itself says what may come at the
# word being completed (velkorctl complete-words), reading the line as its
# parser does: a command, then its adapter (an index, name or MAC address of
# the machine in use), then, for set, property names and their values; the
# options of the command, and the values of --description, --driver, --bus
# and --vendor on that machine. Only --machine's file is bash's to complete.

# The machine options on the line so far choose the machine asked.
_velkorctl_machine() {
    local i
    for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
        case ${COMP_WORDS[i]} in
            --machine) printf '%s\n' --machine "${COMP_WORDS[i + 1]}" ;;
            --demo) printf '%s\n' --demo ;;
        esac
    done
}

_velkorctl() {
    local cur prev words cword
    # With bash-completion's helpers a MAC address stays one word, whatever
    # COMP_WORDBREAKS says of its colons.
    if declare -F _get_comp_words_by_ref >/dev/null; then
        _get_comp_words_by_ref -n : cur prev words cword
    else
        cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
    fi
    if [[ $prev == --machine ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
        return
    fi
    local machine
    mapfile -t machine < <(_velkorctl_machine)
    mapfile -t COMPREPLY < <("${words[0]}" "${machine[@]}" complete-words -- "${words[@]:1:cword}" 2>/dev/null)
    # A description has spaces: each candidate is one word.
    local i
    for i in "${!COMPREPLY[@]}"; do
        [[ ${COMPREPLY[i]} == *[[:space:]]* ]] && COMPREPLY[i]=$(printf '%q' "${COMPREPLY[i]}")
    done
    declare -F __ltrim_colon_completions >/dev/null && __ltrim_colon_completions "$cur"
}

complete -F _velkorctl velkorctl
