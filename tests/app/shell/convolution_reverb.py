#!/usr/bin/python3
"""The convolution reverb on the real player, heard through a recording.

The settings switch the reverb on with a 48 kHz response in a folder and a file named with
accents and CJK characters: a single impulse a quarter of a second late. While short tone bursts
play, a recording of what is heard holds each burst twice, the second one the response's delay
plus one block later. A response file that is not audio, one that is missing, and one far too
long to play (refused by its header, never read) are each said at start-up.

usage: convolution_reverb.py TALLOWBROOK_EXECUTABLE
"""
import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

from player_session import focus_key_area, portable_player, spoken_lines, wait_for

RATE = 44100
DELAY = 0.25 + 1024 / RATE  # the response's impulse, and the reverb's block


def write_wav(path, rate, frames):
    """A 16-bit stereo WAV file of float frames (the same on both sides)."""
    samples = array.array("h")
    for v in frames:
        samples.extend([int(v * 32767)] * 2)
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(samples.tobytes())


def bursts(folder):
    """Ten seconds with a 50 ms 1 kHz burst at the start of each second."""
    path = os.path.join(folder, "bursts.wav")
    frames = [0.5 * math.sin(2 * math.pi * 1000 * i / RATE) if i % RATE < RATE // 20 else 0.0
              for i in range(10 * RATE)]
    write_wav(path, RATE, frames)
    return [path]


def onsets(path):
    """Where, in seconds, the recording's level rises out of silence (5 ms windows)."""
    with wave.open(path, "rb") as recording:
        assert recording.getsampwidth() == 2, recording.getsampwidth()
        channels, rate = recording.getnchannels(), recording.getframerate()
        samples = array.array("h", recording.readframes(recording.getnframes()))
    window = rate // 200
    found, loud = [], False
    for start in range(0, len(samples) // channels - window, window):
        chunk = samples[start * channels:(start + window) * channels:channels]
        now = max(abs(v) for v in chunk) > 3000
        if now and not loud:
            found.append(start / rate)
        loud = now
    return found


def settings(extra):
    return "[General]\nLanguage=en\n[Speech]\nTrackChange=0\n[DSPEffects]\nConvolution=1\n" + extra


def press(player, key, expected):
    before = len(spoken_lines(player.speech_log))
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=10)
    lines = wait_for(lambda: spoken_lines(player.speech_log)[before:], 10, "what %s says" % key)
    assert lines == [expected], "%s spoke %r, not %r" % (key, lines, expected)


def heard_through_the_response(executable, base):
    folder = os.path.join(base, "salle réverbérante 大聖堂")
    os.mkdir(folder)
    response = os.path.join(folder, "réponse 残響.wav")
    write_wav(response, 48000, [1.0 if i == 12000 else 0.0 for i in range(24000)])
    target = os.path.join(base, "recordings")
    extra = ("ConvolutionIR=%s\n[Recording]\nPath=%s\nTemplate=heard\nFormat=0\n"
             % (response, target))
    with portable_player(executable, settings(extra), make_files=bursts) as player:
        focus_key_area(player.process.pid)
        press(player, "r", "! Recording started")
        time.sleep(3.0)  # the length of the recording, several bursts and their echoes
        press(player, "r", "! Recording stopped")
        recorded = os.path.join(target, "heard.wav")
        wait_for(lambda: os.path.exists(recorded), 20, "the recording")
        spoken = spoken_lines(player.speech_log)
    assert not any("impulse response" in line for line in spoken), spoken
    times = onsets(recorded)
    echoes = [b - a for a, b in zip(times, times[1:]) if abs(b - a - DELAY) < 0.015]
    assert len(echoes) >= 2, "bursts at %r, none %.3f s after another" % (times, DELAY)


def long_response(path):
    """A 96 MB float WAV file of silence (over four minutes of stereo at 48 kHz), written sparse."""
    size = 96 * 1000 * 1000
    with open(path, "wb") as out:
        out.write(b"RIFF" + (36 + size).to_bytes(4, "little") + b"WAVEfmt "
                  + (16).to_bytes(4, "little") + (3).to_bytes(2, "little") + (2).to_bytes(2, "little")
                  + (48000).to_bytes(4, "little") + (48000 * 8).to_bytes(4, "little")
                  + (8).to_bytes(2, "little") + (32).to_bytes(2, "little")
                  + b"data" + size.to_bytes(4, "little"))
        out.truncate(44 + size)


def refused_at_start(executable, base):
    notes = os.path.join(base, "notes.wav")
    with open(notes, "w", encoding="utf-8") as out:
        out.write("not a sound at all\n")
    long = os.path.join(base, "long.wav")
    long_response(long)
    for path, refusal in ((notes, "! Cannot open the impulse response file"),
                          (os.path.join(base, "manquant 無い.wav"),
                           "! Cannot open the impulse response file"),
                          (long, "! The impulse response is too long to play in real time")):
        with portable_player(executable, settings("ConvolutionIR=%s\n" % path)) as player:
            wait_for(lambda: refusal in spoken_lines(player.speech_log), 20,
                     "the refusal of %s" % path)


def main():
    base = tempfile.mkdtemp(prefix="tb-convolution-")
    try:
        heard_through_the_response(sys.argv[1], base)
        refused_at_start(sys.argv[1], base)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print("convolution reverb: ok")


if __name__ == "__main__":
    main()
