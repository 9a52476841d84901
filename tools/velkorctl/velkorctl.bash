# bash completion for velkorctl: its commands and options, the properties of
# set, the adapters of the machine in use (their indexes, names and MAC
# addresses, as velkorctl complete-adapters prints them) and the values of
# --driver, --bus and --vendor there (velkorctl complete-values).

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

_velkorctl_ask() {
    local machine
    mapfile -t machine < <(_velkorctl_machine)
    "${COMP_WORDS[0]}" "$@" "${machine[@]}" 2>/dev/null
}

_velkorctl() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="list show set reset persist unpersist props codes help dump-machine"
    local options="-j --json --pretty --machine --demo --reset-demo --help --version"
    local selecting="--driver --bus --vendor --all"
    local i word command="" args=() selected=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --machine) ((i++)); continue ;;
            --driver | --bus | --vendor) selected=1; ((i++)); continue ;;
            --all) selected=1; continue ;;
            -*) continue ;;
        esac
        if [[ -z $command ]]; then command=$word; else args+=("$word"); fi
    done

    case $prev in
        --machine)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --driver | --bus | --vendor)
            COMPREPLY=($(compgen -W "$(_velkorctl_ask complete-values "${prev#--}")" -- "$cur"))
            return ;;
    esac
    if [[ $cur == -* ]]; then
        case $command in
            list) options+=" --brief $selecting" ;;
            show | props) options+=" $selecting" ;;
            set) options+=" --dry-run --restart --persist $selecting" ;;
            reset | unpersist) options+=" --dry-run $selecting" ;;
            persist) options+=" --dry-run --print $selecting" ;;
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
            ((${#args[@]} == 0)) && COMPREPLY=($(compgen -W "$(_velkorctl_ask complete-adapters)" -- "$cur")) ;;
        set)
            # With a selecting option the adapter may be left out: the words
            # are then PROPERTY VALUE pairs from the first.
            local changes=("${args[@]}")
            if [[ -z $selected || (${#args[@]} -gt 0 && ! ${args[0]} =~ ^(rx|tx|jumbo|mtu)$) ]]; then
                if ((${#args[@]} == 0)); then
                    COMPREPLY=($(compgen -W "$(_velkorctl_ask complete-adapters)" -- "$cur"))
                    [[ -z $selected ]] && return
                fi
                changes=("${args[@]:1}")
            fi
            if ((${#changes[@]} % 2 == 0)); then
                # Each property once; jumbo and mtu both set the MTU.
                local left="" property
                for property in rx tx jumbo mtu; do
                    [[ " ${changes[*]} " == *" $property "* ]] && continue
                    [[ $property == jumbo && " ${changes[*]} " == *" mtu "* ]] && continue
                    [[ $property == mtu && " ${changes[*]} " == *" jumbo "* ]] && continue
                    left+=" $property"
                done
                COMPREPLY+=($(compgen -W "$left" -- "$cur"))
            elif [[ $prev == jumbo ]]; then
                COMPREPLY=($(compgen -W "on off" -- "$cur"))
            fi
            ;;
    esac
}

complete -F _velkorctl velkorctl
