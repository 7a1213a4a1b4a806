#!/usr/bin/python3
"""A MIDI file named on the command line, with a large SoundFont: the font loads on a worker.

The real player is started with song.mid and a font of some 300 MB (Debian's General MIDI font
with its sample data padded). Ended with SIGTERM while the font loads, it closes in an orderly
way within seconds. Started again, it plays the file once the font is there and says so.

usage: midi_font_worker.py TALLOWBROOK_EXECUTABLE
"""
import os
import shutil
import signal
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app", "shell"))
from player_session import holds_within, portable_player, spoken_lines  # noqa: E402

FONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
PADDING = 300 << 20

# One track: a piano program, middle C held for half a second (96 ticks a quarter at 120 bpm).
TRACK = bytes([0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40,
               0x00, 0xFF, 0x2F, 0x00])
MIDI = (b"MThd" + (6).to_bytes(4, "big") + bytes([0, 0, 0, 1, 0, 96]) +
        b"MTrk" + len(TRACK).to_bytes(4, "big") + TRACK)


def write_padded_font(source, target, extra):
    """The font with `extra` zero bytes after the samples of its "smpl" chunk: a file of a large
    font's size, whose samples are read only as presets choose them."""
    with open(source, "rb") as font:
        data = font.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"sfbk", source
    with open(target, "wb") as out:
        body_size = len(data) - 8 + extra
        out.write(b"RIFF" + struct.pack("<I", body_size) + b"sfbk")
        at = 12
        while at + 8 <= len(data):
            kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
            chunk = data[at + 8:at + 8 + size]
            if kind == b"LIST" and chunk[:8] == b"sdtasmpl":
                samples = struct.unpack("<I", chunk[8:12])[0]
                assert samples % 2 == 0
                out.write(b"LIST" + struct.pack("<I", size + extra) + b"sdtasmpl" +
                          struct.pack("<I", samples + extra) + chunk[12:12 + samples])
                out.write(bytes(extra))
                out.write(chunk[12 + samples:])
            else:
                out.write(data[at:at + 8 + size])
            if size & 1:
                out.write(b"\0")
            at += 8 + size + (size & 1)


def said_song(speech_log):
    """An AssertionError saying what was heard until the item's name was said, alone or after
    "Loading SoundFont" in the same announcement."""
    heard = spoken_lines(speech_log)
    assert any(line[2:].split(", ")[-1] == "song.mid" for line in heard), \
        "song.mid not spoken (heard %r)" % (heard,)


def main():
    executable = sys.argv[1]
    scratch = tempfile.mkdtemp(prefix="tb-midi-font-")
    try:
        font = os.path.join(scratch, "big.sf2")
        write_padded_font(FONT, font, PADDING)
        song = os.path.join(scratch, "song.mid")
        with open(song, "wb") as out:
            out.write(MIDI)
        settings = ("[General]\nLanguage=en\n[Speech]\nTrackChange=1\n[MIDI]\nSoundFont=%s\n"
                    % font)
        with portable_player(executable, settings, arguments=[song]) as player:
            time.sleep(0.3)  # the window is being made, the font is loading
            player.process.send_signal(signal.SIGTERM)
            started = time.monotonic()
            code = player.process.wait(timeout=30)
            took = time.monotonic() - started
            assert code == -signal.SIGTERM, "the player ended with %r" % code
            assert took < 10, "the player took %.1f s to close during the load" % took

            player.restart([song])
            # The font's headers are read in a fraction of a second on a quiet machine; with
            # every core busy the start and the load can take a minute or more.
            holds_within(lambda: said_song(player.speech_log), 150)
            assert player.process.poll() is None, "the player ended"
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("the large font loaded on a worker; a close during the load was orderly")


if __name__ == "__main__":
    main()
