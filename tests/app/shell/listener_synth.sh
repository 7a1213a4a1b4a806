#!/bin/bash
# Speech-dispatcher's generic module runs this to "say" a text: it waits as long as a voice at about
# 15 characters a second would take, and logs START and END with the time and the language, so the
# log shows what a listener hears and which texts the next one cut off. Every text takes two seconds
# more, and a key echo (one or two characters) six: longer than a loaded machine takes to answer a
# key, so a test can tell an answer that cuts in from one that waits. START is logged before anything
# else, from bash's own clock, so the stand-in's own start adds as little as a shell's start.
LC_ALL=C
log=${LISTENER_LOG:?}
# A text of several lines (a message box read whole) is logged on one.
text=${1//$'\n'/ } lang=$2
echo "$EPOCHREALTIME START $lang $text" >> "$log"
if [ "${#text}" -le 2 ]; then
  ms=6000
else
  ms=$((2000 + ${#text} * 1000 / 15))
fi
sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
echo "$EPOCHREALTIME END $lang $text" >> "$log"
