#!/usr/bin/python3
"""The player started on a playlist of file:// URIs and CUE sheets, on a CUE sheet and a
cdda:// track directly, and on the sheet of a rip to one FLAC file, on SDL's dummy output.

The M3U names a tone by a percent-encoded URI (accents and CJK in its folder and name) and then a
BIN/CUE image made here; with track announcements on, the speech log names the tone and then the
image's two tracks by the titles of the sheet, in order. The rip's Latin-1 sheet names the WAV
the FLAC was made from; its first track ends where the second starts, which follows it.

usage: cd_and_uri_playlists.py TALLOWBROOK_EXECUTABLE
"""
import os
import subprocess
import sys
import urllib.parse

from player_session import portable_player, spoken_lines, wait_for_lines

SHEET = ('PERFORMER "Interprète"\r\nTITLE "Disque"\r\nFILE "disc.bin" BINARY\r\n'
         '  TRACK 01 AUDIO\r\n    TITLE "Première"\r\n    INDEX 01 00:00:00\r\n'
         '  TRACK 02 AUDIO\r\n    TITLE "二番"\r\n    INDEX 01 00:01:00\r\n')
SETTINGS = "[Speech]\nTrackChange=1\n[Playback]\nLoadFolder=0\n[General]\nLanguage=en\n"


def make_disc(folder):
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer",
                    "-L", "-t", "raw", os.path.join(folder, "disc.bin"), "synth", "2", "sine",
                    "440"], check=True, timeout=60)
    with open(os.path.join(folder, "disc.cue"), "w", encoding="utf-8") as cue:
        cue.write(SHEET)


RIP_SHEET = ('PERFORMER "Chanteuse"\r\nTITLE "Album"\r\nFILE "Rip.wav" WAVE\r\n'
             '  TRACK 01 AUDIO\r\n    TITLE "Été"\r\n    INDEX 01 00:00:00\r\n'
             '  TRACK 02 AUDIO\r\n    TITLE "Hiver"\r\n    INDEX 01 00:01:00\r\n')


def make_rip(folder):
    tones = []
    for n, hz in enumerate(["440", "880"]):
        tone = os.path.join(folder, "t%d.wav" % n)
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", tone, "synth", "1", "sine", hz],
                       check=True, timeout=60)
        tones.append(tone)
    subprocess.run(["sox"] + tones + [os.path.join(folder, "rip.flac")], check=True, timeout=60)
    sheet = os.path.join(folder, "rip.cue")
    with open(sheet, "w", encoding="latin-1") as cue:
        cue.write(RIP_SHEET)
    return [sheet]


def make_playlist(folder):
    music = os.path.join(folder, "Música 日本")
    os.mkdir(music)
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", os.path.join(music, "café.wav"),
                    "synth", "0.6", "sine", "660"], check=True, timeout=60)
    make_disc(folder)
    playlist = os.path.join(folder, "list.m3u")
    with open(playlist, "w", encoding="utf-8") as m3u:
        m3u.write("#EXTM3U\n" + "file://" + urllib.parse.quote(os.path.join(music, "café.wav"))
                  + "\ndisc.cue\n")
    return [playlist]


def main():
    executable = sys.argv[1]
    want = ["! café.wav", "! Interprète - Première", "! Interprète - 二番"]
    with portable_player(executable, SETTINGS, make_files=make_playlist) as player:
        lines = wait_for_lines(player.speech_log, 3, 30)
        assert lines[:3] == want, "spoken %r" % lines
    print("file:// playlist with a CUE sheet: ok")

    with portable_player(executable, SETTINGS,
                         make_files=lambda folder: make_disc(folder) or
                         [os.path.join(folder, "disc.cue")]) as player:
        lines = wait_for_lines(player.speech_log, 2, 30)
        assert lines[:2] == want[1:], "spoken %r" % lines
    print("CUE sheet on the command line: ok")

    with portable_player(executable, SETTINGS,
                         make_files=lambda folder: make_disc(folder) or
                         ["cdda://" + os.path.join(folder, "disc.cue") + "#2"]) as player:
        lines = wait_for_lines(player.speech_log, 1, 30)
        assert lines[:1] == want[2:], "spoken %r" % lines
    print("cdda:// track on the command line: ok")

    with portable_player(executable, SETTINGS, make_files=make_rip) as player:
        lines = wait_for_lines(player.speech_log, 2, 30)
        assert lines[:2] == ["! Chanteuse - Été", "! Chanteuse - Hiver"], "spoken %r" % lines
    print("CUE sheet of a FLAC rip on the command line: ok")


if __name__ == "__main__":
    main()
