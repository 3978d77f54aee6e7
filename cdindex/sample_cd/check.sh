#!/bin/sh
# The sample CD's "System check" entry: prints a few facts about this PC.
echo "System check, started from: $1"
uname -sm
echo "Free space in the home folder:"
df -h "$HOME" | tail -n 1
