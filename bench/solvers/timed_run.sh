#!/bin/bash
# timed_run.sh TIMEFILE LOGFILE COMMAND [ARGS...]
# Runs COMMAND with its output in LOGFILE and writes the wall clock before
# and after it (bash's EPOCHREALTIME, microseconds, no extra process) to
# TIMEFILE: the time of the whole process, start to exit, without the cost
# of the caller's fork. Exits with COMMAND's status.
timefile=$1
logfile=$2
shift 2
start=$EPOCHREALTIME
"$@" >"$logfile" 2>&1
code=$?
stop=$EPOCHREALTIME
echo "$start $stop" >"$timefile"
exit $code
