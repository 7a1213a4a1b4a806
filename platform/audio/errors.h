#pragma once
// Error codes of the audio engine. The numbers are the ones the player's messages are keyed on
// (the open-failure tables and the recording error box), so they must not change.
namespace tb::audio {

enum class Error : int {
  Ok = 0,
  Memory = 1,          // out of memory
  FileOpen = 2,        // the file (or URL) could not be opened
  Driver = 3,          // no output could be opened on the device
  Handle = 5,          // unknown or freed handle
  Format = 6,          // unsupported sample format
  Position = 7,        // position outside the stream
  Init = 8,            // the engine is not initialised
  Start = 9,           // the output could not be started
  Ssl = 10,            // TLS failure
  Already = 14,        // already initialised / already playing
  NotAudio = 17,       // the file holds no audio
  IllegalType = 19,    // unknown attribute, tag or sync kind
  IllegalParam = 20,   // a parameter is out of range
  No3D = 21,
  Device = 23,         // no such device
  NoPlay = 24,         // not playing
  NotFile = 27,        // not a file stream
  Empty = 31,          // nothing there (no tag, no data)
  NoNet = 32,          // no network connection
  Create = 33,         // a file could not be created
  NoFx = 34,           // effect not available
  NotAvailable = 37,   // not available on this stream
  Decode = 38,         // a decoding channel cannot be played
  Timeout = 40,        // network time-out
  FileFormat = 41,     // unsupported file format
  Codec = 44,          // codec not available
  Ended = 45,          // the stream has ended
  Busy = 46,
  // Beyond the numbers above, which other engines share: failures that deserve their own words.
  Certificate = 100,   // the server's TLS certificate is not trusted
  Redirect = 101,      // a redirect to a scheme other than http or https
  Cancelled = 102,     // the caller gave the operation up
  ConnectionLost = 103,  // the server stopped sending before the end
  TooManyRedirects = 104,  // the server redirected more often than the client follows
  Unknown = -1,
};

// The calling thread's last error, set by every engine call (Ok on success).
Error LastError();
void SetLastError(Error e);

}  // namespace tb::audio
