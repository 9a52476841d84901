# bash completion for velkorctl: its commands and options, the properties of
# set, and the adapters of the machine in use (their indexes, names and MAC
# addresses, as velkorctl complete-adapters prints them).

_velkorctl_adapters() {
    # The machine options on the line so far choose the machine asked.
    local i machine=()
    for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
        case ${COMP_WORDS[i]} in
            --machine) machine+=(--machine "${COMP_WORDS[i + 1]}") ;;
            --demo) machine+=(--demo) ;;
        esac
    done
    "${COMP_WORDS[0]}" complete-adapters "${machine[@]}" 2>/dev/null
}

_velkorctl() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="list show set reset persist unpersist props codes help dump-machine"
    local options="-j --json --pretty --machine --demo --reset-demo --help --version"
    local i word command="" args=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == --machine ]]; then
            ((i++))
            continue
        fi
        [[ $word == -* ]] && continue
        if [[ -z $command ]]; then command=$word; else args+=("$word"); fi
    done

    if [[ $prev == --machine ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
        return
    fi
    if [[ $cur == -* ]]; then
        case $command in
            set) options+=" --dry-run --restart --persist" ;;
            reset | unpersist) options+=" --dry-run" ;;
            persist) options+=" --dry-run --print" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi
    case $command in
        help)
            ((${#args[@]} == 0)) && COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
        list | show | reset | props | persist | unpersist)
            ((${#args[@]} == 0)) && COMPREPLY=($(compgen -W "$(_velkorctl_adapters)" -- "$cur")) ;;
        set)
            if ((${#args[@]} == 0)); then
                COMPREPLY=($(compgen -W "$(_velkorctl_adapters)" -- "$cur"))
            elif ((${#args[@]} % 2 == 1)); then
                # Each property once.
                local left="" property
                for property in rx tx jumbo; do
                    [[ " ${args[*]:1} " == *" $property "* ]] || left+=" $property"
                done
                COMPREPLY=($(compgen -W "$left" -- "$cur"))
            elif [[ $prev == jumbo ]]; then
                COMPREPLY=($(compgen -W "on off" -- "$cur"))
            fi
            ;;
    esac
}

complete -F _velkorctl velkorctl
