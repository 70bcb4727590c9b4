#!/bin/sh
# cvnode.sh - keep one node of the board running.
#
#   cvnode.sh [-w WORKDIR] NODE [-B:speed [-N name] | -O [seconds]]
#
# Runs the host, tests the errorlevel it ends with, runs what that level
# asks for and starts the host again:
#   0, 99, 255  stop (the sysop's exit, a serial port or start-up failure,
#               a bad node or configuration); an event or special request
#               set to level 0 ends the host with 1 instead, so only the
#               sysop stops a node
#   1           a call was served: start again
#   other       a caller's external program (EXTRN<node>.BAT, written by the
#               host into the directory it was started in, the current one
#               here; WORKDIR is looked at too) or, without one, the job of
#               that event (EVENT<level>.BAT in WORKDIR, when the sysop wrote
#               one). The host then resumes the caller from EXITDATA.<node>.
# The job files are shell scripts on this system. An external's script is
# removed once it has run, so a later event never runs it again.
#
# -B and -O belong to the call they were given for: they go to the first
# run only (a caller back from an external resumes without them), and a
# node started with them stops once that call is over (level 1).
# The host is $CVPRO (default: cvpro along PATH); WORKDIR defaults to the
# current directory and must be the WORK_DIRECTORY of the configuration.

work=.
if [ "$1" = "-w" ]; then
    work=$2
    shift 2
fi
if [ $# -lt 1 ]; then
    echo "usage: cvnode.sh [-w WORKDIR] NODE [cvpro parameters]" >&2
    exit 2
fi
node=$1
shift
cvpro=${CVPRO:-cvpro}

oneshot=no
[ $# -gt 0 ] && oneshot=yes
first=yes
while :; do
    if [ "$first" = yes ]; then
        "$cvpro" "$node" "$@"
    else
        "$cvpro" "$node"
    fi
    level=$?
    case $level in
        0 | 99 | 255) exit "$level" ;;
        1)
            if [ "$oneshot" = yes ]; then exit 1; fi
            ;;
        *)
            external="EXTRN$node.BAT"
            [ -f "$external" ] || external="$work/EXTRN$node.BAT"
            event="$work/EVENT$level.BAT"
            if [ -f "$external" ]; then
                sh "$external"
                rm -f "$external"
            elif [ -f "$event" ]; then
                sh "$event"
            fi
            ;;
    esac
    first=no
done
