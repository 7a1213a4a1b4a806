#!/usr/bin/python3
"""The MIDI SoundFont is loaded by the first MIDI item, not by every start.

The real player starts with a FLAC file: it plays, and the diagnostic log says no SoundFont was
loaded. A MIDI file handed over next plays, and only then does the log name the loaded font.

usage: soundfont_on_demand.py TALLOWBROOK_EXECUTABLE
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app", "shell"))
from player_session import portable_player, spoken_lines, wait_for  # noqa: E402

FONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
SETTINGS = "[General]\nLanguage=en\n[Speech]\nTrackChange=1\n[MIDI]\nSoundFont=%s\n" % FONT

# One track: a piano program, middle C held for half a second (96 ticks a quarter at 120 bpm).
TRACK = bytes([0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40,
               0x00, 0xFF, 0x2F, 0x00])
MIDI = (b"MThd" + (6).to_bytes(4, "big") + bytes([0, 0, 0, 1, 0, 96]) +
        b"MTrk" + len(TRACK).to_bytes(4, "big") + TRACK)


def main():
    executable = sys.argv[1]

    def make_files(folder):
        flac = os.path.join(folder, "tone.flac")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", flac, "synth", "3", "sine", "440"],
                       check=True, timeout=60)
        with open(os.path.join(folder, "song.mid"), "wb") as song:
            song.write(MIDI)
        return [flac]
    with portable_player(executable, SETTINGS, make_files=make_files) as player:
        log_path = os.path.join(player.folder, "Tallowbrook", "tallowbrook.log")

        def log():
            with open(log_path, encoding="utf-8", errors="replace") as text:
                return text.read()

        def heard(name):
            return wait_for(lambda: "! " + name in spoken_lines(player.speech_log), 30,
                            "%s spoken (heard %r)" % (name, spoken_lines(player.speech_log)))
        heard("tone.flac")
        assert "SoundFont" not in log(), "a FLAC start loaded the SoundFont:\n" + log()

        subprocess.run([os.path.join(player.folder, "tallowbrook"),
                        os.path.join(player.folder, "song.mid")],
                       env=player.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                       check=True)
        heard("song.mid")
        assert "SoundFont loaded: " + FONT in log(), "the MIDI item loaded no font:\n" + log()
        assert player.process.poll() is None, "the player ended"
    print("SoundFont loaded by the first MIDI item only")


if __name__ == "__main__":
    main()
