#!/bin/bash
# Speech-dispatcher's generic module runs this to "say" a text: it waits as long as a voice at about
# 15 characters a second would take, and logs START and END with the time and the language, so the
# log shows what a listener hears and which texts the next one cut off. Every text takes two seconds
# more, and a key echo (one or two characters) six: longer than a loaded machine takes to answer a
# key, so a test can tell an answer that cuts in from one that waits.
log=${LISTENER_LOG:?}
text=$1 lang=$2
if [ "${#text}" -le 2 ]; then
  seconds=6
else
  seconds=$(awk -v n="${#text}" 'BEGIN{printf "%.2f", 2.0 + n/15}')
fi
echo "$(date +%s.%N) START $lang $text" >> "$log"
sleep "$seconds"
echo "$(date +%s.%N) END $lang $text" >> "$log"
