# SPDX-License-Identifier: Apache-2.0
# bash completion for zv-light
_zv_light()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --library) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --light) COMPREPLY=(0); return ;;
        set) COMPREPLY=($(compgen -W "off black white red green blue yellow cyan magenta orange" -- "$cur")); return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--light --json -m --machine -q --quiet --library --simulate -V --version -h --help" -- "$cur"))
    else
        COMPREPLY=($(compgen -W "set get status list alwayson" -- "$cur"))
    fi
}
complete -F _zv_light zv-light
