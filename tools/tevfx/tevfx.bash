# SPDX-License-Identifier: MIT
# bash completion of the tevfx tool: commands, options, the values of --fx and
# --kind, and file names where a command takes a file. Installed as
# share/bash-completion/completions/tevfx.
#
# The tables below are the tool's command line: the test tevfx_manual
# (tools/tevfx/check_manual.py) compares them with what --help of every
# command prints. An option written NAME=FILE takes a file name, NAME= any
# other value; a bare NAME is a flag. A new command gets a line in
# _tevfx_options and its name in _tevfx_commands of the command above it.
# bash-completion sources this file inside a function, so the tables are
# declared global (-g).

# The commands below each command, by the command line that names it.
declare -gA _tevfx_commands=(
  [tevfx]="key address decode encode output sign verify verify-batch spend agent"
  ["tevfx key"]="new import export passwd show"
  ["tevfx spend"]="new show sign combine finalize"
  ["tevfx agent"]="start add list remove lock stop"
)

# The options of each command.
declare -gA _tevfx_options=(
  [tevfx]="--help --version --json"
  ["tevfx key"]="--help"
  ["tevfx key new"]="--help --out=FILE --passphrase-file=FILE --unencrypted --kdf-iterations= --kdf-memory= --print-secret --hrp= --chain= --json"
  ["tevfx key import"]="--help --out=FILE --passphrase-file=FILE --unencrypted --kdf-iterations= --kdf-memory= --from= --new-passphrase-file=FILE --hrp= --chain= --json"
  ["tevfx key export"]="--help --to= --out=FILE --passphrase-file=FILE --allow-insecure-key-file --new-passphrase-file=FILE --scrypt-n= --hrp= --chain= --json"
  ["tevfx key passwd"]="--help --passphrase-file=FILE --allow-insecure-key-file --new-passphrase-file=FILE --kdf-iterations= --kdf-memory="
  ["tevfx key show"]="--help --pkcs11-module=FILE --token-label= --key-label= --pkcs11-uri= --pin-file=FILE --allow-insecure-key-file --hrp= --chain= --json"
  ["tevfx address"]="--help --json"
  ["tevfx decode"]="--help --fx= --kind= --json"
  ["tevfx encode"]="--help --fx= --kind= --unchecked --json"
  ["tevfx output"]="--help --fx= --kind= --threshold= --locktime= --amount= --json"
  ["tevfx sign"]="--help --key=FILE --passphrase-file=FILE --allow-insecure-key-file --pkcs11-module=FILE --token-label= --key-label= --pkcs11-uri= --pin-file=FILE --agent=FILE --signer= --hex= --file=FILE --credential --fx= --json"
  ["tevfx spend"]="--help"
  ["tevfx spend new"]="--help --fx= --utxo= --operation= --signers= --amount= --out=FILE --force --json --tx= --tx-file=FILE"
  ["tevfx spend show"]="--help --time= --json"
  ["tevfx spend sign"]="--help --key=FILE --passphrase-file=FILE --allow-insecure-key-file --pkcs11-module=FILE --token-label= --key-label= --pkcs11-uri= --pin-file=FILE --agent=FILE --out=FILE --yes --force --json"
  ["tevfx spend combine"]="--help --out=FILE --force --json"
  ["tevfx spend finalize"]="--help --time= --json"
  ["tevfx verify"]="--help --fx= --time= --json --tx= --tx-file=FILE --input= --input-file=FILE --credential= --credential-file=FILE --utxo= --utxo-file=FILE"
  ["tevfx verify-batch"]="--help --threads= --fail-fast --time= --json"
  ["tevfx agent"]="--help"
  ["tevfx agent start"]="--help --socket=FILE --foreground --json"
  ["tevfx agent add"]="--help --passphrase-file=FILE --allow-insecure-key-file --lifetime= --confirm --socket=FILE --json"
  ["tevfx agent list"]="--help --socket=FILE --json"
  ["tevfx agent remove"]="--help --socket=FILE --json"
  ["tevfx agent lock"]="--help --socket=FILE --json"
  ["tevfx agent stop"]="--help --socket=FILE --json"
)

# Commands whose arguments (not options) are file names.
declare -gA _tevfx_file_arguments=(
  ["tevfx key show"]=1
  ["tevfx key passwd"]=1
  ["tevfx key import"]=1
  ["tevfx key export"]=1
  ["tevfx verify-batch"]=1
  ["tevfx spend show"]=1
  ["tevfx spend sign"]=1
  ["tevfx spend combine"]=1
  ["tevfx spend finalize"]=1
  ["tevfx agent add"]=1
)

# The values of --fx, and the record kinds of each for --kind.
_tevfx_fx="secp256k1 property"
declare -gA _tevfx_kinds=(
  [secp256k1]="TransferInput MintOutput TransferOutput MintOperation Credential Input OutputOwners"
  [property]="MintOutput OwnedOutput MintOperation BurnOperation Credential"
)

# The form of option $2 of command $1 (e.g. "tevfx key new") as written in _tevfx_options (NAME,
# NAME= or NAME=FILE), or nothing when the command has no such option.
_tevfx_option_form() {
  local form
  for form in ${_tevfx_options[$1]}; do
    if [[ "${form%%=*}" == "$2" ]]; then
      printf '%s' "$form"
      return
    fi
  done
}

_tevfx() {
  local cur="${COMP_WORDS[COMP_CWORD]}"
  local command=tevfx fx="" word next form i
  COMPREPLY=()

  # Find the command the words before the cursor name, and the --fx given.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word="${COMP_WORDS[i]}"
    if [[ "$word" == -* ]]; then
      form="$(_tevfx_option_form "$command" "$word")"
      if [[ "$form" == *=* ]]; then
        ((i++))
        if [[ $i -ge $COMP_CWORD ]]; then
          # The cursor is on this option's value.
          case "$word" in
            --fx) mapfile -t COMPREPLY < <(compgen -W "$_tevfx_fx" -- "$cur") ;;
            --kind)
              local kinds
              kinds="$(printf '%s\n' "${_tevfx_kinds[@]}" | tr ' ' '\n' | sort -u)"
              [[ -n "$fx" && -n "${_tevfx_kinds[$fx]}" ]] && kinds="${_tevfx_kinds[$fx]}"
              mapfile -t COMPREPLY < <(compgen -W "$kinds" -- "$cur")
              ;;
            *)
              if [[ "$form" == *=FILE ]]; then
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
              fi
              ;;
          esac
          return 0
        fi
        [[ "$word" == --fx ]] && fx="${COMP_WORDS[i]}"
      fi
      continue
    fi
    for next in ${_tevfx_commands[$command]}; do
      if [[ "$word" == "$next" ]]; then
        command+=" $word"
        break
      fi
    done
  done

  if [[ "$cur" == -* ]]; then
    local names="" option
    for option in ${_tevfx_options[$command]}; do
      names+=" ${option%%=*}"
    done
    mapfile -t COMPREPLY < <(compgen -W "$names" -- "$cur")
  elif [[ -n "${_tevfx_commands[$command]}" ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${_tevfx_commands[$command]}" -- "$cur")
  elif [[ -n "${_tevfx_file_arguments[$command]}" ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
  return 0
}

complete -F _tevfx tevfx
