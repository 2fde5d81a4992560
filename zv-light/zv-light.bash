# SPDX-License-Identifier: Apache-2.0
# bash completion for zv-light: options wherever a word starts with '-'
# (before "--"), the command words until a command is given, colour names
# for set's one operand, files for --library, and nothing past a command's
# operands.
_zv_light()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    # --library=PATH reaches here as "--library" "=" "PATH".
    if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi
    case $prev in
        --library) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --light) COMPREPLY=(0); return ;;
    esac
    # The command and how many of its operands come before the word.
    local i word command='' operands=0 dashdash=''
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $dashdash && ( $word == --library || $word == --light ) ]]; then
            i=$((i + 1))
            if [[ ${COMP_WORDS[i]} == = ]]; then
                i=$((i + 1))
            fi
        elif [[ -z $dashdash && $word == -- ]]; then
            dashdash=1
        elif [[ -z $dashdash && $word == -?* && $word != -[0-9]* ]]; then
            :
        elif [[ -z $command ]]; then
            command=$word
        else
            operands=$((operands + 1))
        fi
    done
    if [[ -z $dashdash && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--light --json -m --machine -q --quiet --library --simulate -V --version -h --help" -- "$cur"))
    elif [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "set get status list alwayson" -- "$cur"))
    elif [[ $command == set && $operands -eq 0 ]]; then
        COMPREPLY=($(compgen -W "off black white red green blue yellow cyan magenta orange" -- "$cur"))
    else
        COMPREPLY=()
    fi
}
complete -F _zv_light zv-light
