#!/bin/bash
# Speech-dispatcher's generic module runs this to "say" a text: it waits as long as a voice at about
# 15 characters a second would take, plus two seconds so that even a one-letter key echo lasts longer
# than a loaded machine takes to answer, and logs START and END with the time and the language: the
# log shows what a listener hears and which texts the next one cut off.
log=${LISTENER_LOG:?}
text=$1 lang=$2
seconds=$(awk -v n="${#text}" 'BEGIN{printf "%.2f", 2.0 + n/15}')
echo "$(date +%s.%N) START $lang $text" >> "$log"
sleep "$seconds"
echo "$(date +%s.%N) END $lang $text" >> "$log"
