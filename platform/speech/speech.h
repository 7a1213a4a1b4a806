#pragma once
// Speech through speech-dispatcher, the server the Linux screen readers speak with: say a text,
// interrupting what is being said or queued after it, and stop. An interrupting text is the
// answer to what the user just did: it cuts into whatever the screen reader is saying (a key
// echo, say) instead of waiting behind it, and nothing cuts into it but our own next text. A
// queued text waits its turn behind the screen reader's speech as well as ours, and is never
// dropped for it. Stopping silences only our own speech. Every call returns at once; the
// connection is opened and used on a thread of its own, so a missing, stalled or crashed server
// never holds up the caller. Without a server nothing is spoken and nothing fails. No server is
// started: the player speaks only where one runs.
//
// When the environment variable TALLOWBROOK_SPEECH_LOG names a file, every text said is also
// appended to it, whether or not a server takes it: one line each, "! " before a text that
// interrupts and "+ " before one that queues (a CR or LF inside the text is written as "\r" or
// "\n").
//
// Any thread may call these; texts are said in the order of the calls.
#include <string_view>

// Starts connecting when no connection exists, then waits at most `timeoutMs` for it. True when
// connected. A failed attempt is tried again no sooner than a few seconds later.
bool SpeechOpen(int timeoutMs = 0);

// Says a UTF-8 text in `language` (an ISO 639-1 code such as "fr"; empty keeps the server's
// default), so the voice reads it with that language's rules. With `interrupt`, our speech in
// progress and our texts still queued are cancelled first.
void SpeechSay(std::string_view utf8, bool interrupt, std::string_view language = {});

// Silences speech in progress and drops what is queued.
void SpeechStop();

// Sends what is still pending (for at most about a second), then ends the connection and its
// thread. A later call connects again.
void SpeechClose();
