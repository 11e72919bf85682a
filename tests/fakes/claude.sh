#!/bin/sh
# A stand-in for the `claude` command-line tool. Run it through a link named
# "claude" in a folder of its own (FakeClaude makes one); it keeps its records there:
#   args    its arguments, each followed by a NUL byte
#   stdin   what it read on standard input
#   cwd     its working folder
#   env     its environment
#   pid     its process id
# and plays the file "script" there line by line: a plain line is printed on
# standard output (the last one without a newline when the file has none), and
#   @stdin             reads standard input at this point (else it is read first)
#   @stderr TEXT       prints TEXT on standard error
#   @stderr-flood N    prints N bytes on standard error
#   @sleep SECONDS     waits
#   @forever TEXT      prints the line TEXT again and again until it is ended
#   @flood N           prints N bytes of "x" without a line break
#   @exit CODE         ends with this status
here=$(dirname "$0")
echo $$ > "$here/pid"
pwd > "$here/cwd"
env > "$here/env"
printf '%s\0' "$@" > "$here/args"
script="$here/script"
[ -f "$script" ] || : > "$script"
exec 3<&0
grep -qx '@stdin' "$script" || cat <&3 > "$here/stdin"
while :; do
  if IFS= read -r line; then last=; else [ -n "$line" ] || break; last=1; fi
  case $line in
    @stdin) cat <&3 > "$here/stdin" ;;
    '@stderr '*) printf '%s\n' "${line#@stderr }" >&2 ;;
    '@stderr-flood '*) head -c "${line#@stderr-flood }" /dev/zero | tr '\0' e >&2 ;;
    '@sleep '*) sleep "${line#@sleep }" ;;
    '@forever '*) while printf '%s\n' "${line#@forever }"; do :; done; exit 1 ;;
    '@flood '*) head -c "${line#@flood }" /dev/zero | tr '\0' x ;;
    '@exit '*) exit "${line#@exit }" ;;
    *) if [ -n "$last" ]; then printf '%s' "$line"; else printf '%s\n' "$line"; fi ;;
  esac
  [ -z "$last" ] || break
done < "$script"
exit 0
