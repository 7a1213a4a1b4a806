"""A music folder shaped like a real user's, made at test time.

Folder and file names with accents, CJK and emoji and one name that is not UTF-8; files as common
tools write them (Ogg, FLAC, MP3, Opus, WMA, a 384 kHz WAV), a hand-made DSF (1-bit DSD) and MIDI
file, a BIN/CUE image, and playlists as file managers and other players write them (percent-encoded
`file://` entries, UTF-16 with a byte-order mark).

`make_collection(root)` builds it under `root` (bytes or str) and returns a Collection that says
what a listener should hear for each item.
"""
import math
import os
import struct
import subprocess
import urllib.parse

SECONDS = 0.6


class Item:
    def __init__(self, path, spoken):
        self.path = path      # bytes, as the file system has it
        self.spoken = spoken  # the track announcement: artist - title, else the file name


class Collection:
    def __init__(self, root):
        self.root = root
        self.folder_items = []    # every audio file under music/, in scan order
        self.playlists = []       # (path, [spoken texts of its items in order])
        self.cue = None           # (path, [spoken texts of its tracks])


def _ffmpeg(output, codec_args, metadata=(), rate=44100):
    command = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=%d:duration=%s" % (rate, SECONDS), "-ac", "2"]
    for key, value in metadata:
        command += ["-metadata", "%s=%s" % (key, value)]
    command += list(codec_args) + [os.fsdecode(output)]
    subprocess.run(command, check=True, timeout=60)


def _dsf(path, seconds=SECONDS, rate=2822400):
    """A stereo DSF file of a 1 kHz tone through a first-order sigma-delta modulator."""
    block = 4096
    samples = int(rate * seconds)
    samples -= samples % 8
    bits = bytearray(samples // 8)
    integrator = 0.0
    out = 1.0
    step = 2 * math.pi * 1000 / rate
    for n in range(samples):
        integrator += 0.5 * math.sin(step * n) - out
        out = 1.0 if integrator >= 0 else -1.0
        if out > 0:
            bits[n >> 3] |= 1 << (n & 7)  # least significant bit first
    per_channel = bytearray(bits)
    per_channel += b"\x69" * (-len(per_channel) % block)  # DSD silence pads the last block
    data = bytearray()
    for start in range(0, len(per_channel), block):
        data += per_channel[start:start + block] * 2  # the same block for left and right
    fmt = struct.pack("<4sQIIIIIIQII", b"fmt ", 52, 1, 0, 2, 2, rate, 1, samples, block, 0)
    data_chunk = struct.pack("<4sQ", b"data", 12 + len(data)) + data
    total = 28 + len(fmt) + len(data_chunk)
    with open(path, "wb") as f:
        f.write(struct.pack("<4sQQQ", b"DSD ", 28, total, 0) + fmt + data_chunk)


def _midi(path):
    """One track at 120 bpm: a piano A4 held for half a second."""
    events = bytes([0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,   # tempo 500000 us per beat
                    0x00, 0xC0, 0x00,                           # program: piano
                    0x00, 0x90, 69, 100,                        # A4 on
                    0x83, 0x60, 0x80, 69, 0,                    # 480 ticks later, off
                    0x00, 0xFF, 0x2F, 0x00])
    header = struct.pack(">4sIHHH", b"MThd", 6, 0, 1, 480)
    with open(path, "wb") as f:
        f.write(header + struct.pack(">4sI", b"MTrk", len(events)) + events)


def _cue_image(folder):
    """A two-track BIN/CUE image: raw 16-bit little-endian stereo at 44.1 kHz, a second each."""
    bin_path = os.path.join(folder, b"Disque \xc3\xa9t\xc3\xa9.bin")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed",
                    "-L", "-t", "raw", os.fsdecode(bin_path), "synth", "2", "sine", "330"],
                   check=True, timeout=60)
    cue_path = os.path.join(folder, b"Disque \xc3\xa9t\xc3\xa9.cue")
    cue = ('PERFORMER "Orchestre"\nTITLE "Disque \u00e9t\u00e9"\n'
           'FILE "Disque \u00e9t\u00e9.bin" BINARY\n'
           '  TRACK 01 AUDIO\n    TITLE "Premi\u00e8re plage"\n    INDEX 01 00:00:00\n'
           '  TRACK 02 AUDIO\n    TITLE "\u7b2c\u4e8c\u66f2"\n    INDEX 01 00:01:00\n')
    with open(cue_path, "w", encoding="utf-8") as f:
        f.write(cue)
    return cue_path, ["Premi\u00e8re plage", "\u7b2c\u4e8c\u66f2"]


def _file_url(path):
    return "file://" + urllib.parse.quote(path)


def make_collection(root):
    root = os.fsencode(root)
    music = os.path.join(root, b"music")
    c = Collection(root)

    def folder(*parts):
        path = os.path.join(music, *[p.encode("utf-8") if isinstance(p, str) else p
                                     for p in parts])
        os.makedirs(path, exist_ok=True)
        return path

    def add(path, spoken):
        c.folder_items.append(Item(path, spoken))

    piaf = os.path.join(folder("\u00c9dith Piaf"), "01 Caf\u00e9.ogg".encode())
    _ffmpeg(piaf, ["-c:a", "libvorbis"], [("title", "Caf\u00e9 cr\u00e8me"),
                                          ("artist", "\u00c9dith Piaf")])
    add(piaf, "\u00c9dith Piaf - Caf\u00e9 cr\u00e8me")

    tokyo = os.path.join(folder("\u65e5\u672c\u8a9e"), "\u65e5\u672c\u8a9e.flac".encode())
    _ffmpeg(tokyo, ["-c:a", "flac"], [("title", "\u6771\u4eac")])
    add(tokyo, "\u6771\u4eac")

    emoji = os.path.join(folder("\U0001F3B5 Emoji"), "\U0001F3B6 song.mp3".encode())
    _ffmpeg(emoji, ["-c:a", "libmp3lame", "-id3v2_version", "4"])
    add(emoji, "\U0001F3B6 song.mp3")

    latin1 = os.path.join(folder("Latin1"), b"caf\xe9.wav")
    _ffmpeg(latin1, ["-c:a", "pcm_s16le"])
    add(latin1, "caf\ufffd.wav")

    downloads = os.path.join(folder("T\u00e9l\u00e9chargements"), "\u00e9pisode.opus".encode())
    _ffmpeg(downloads, ["-c:a", "libopus"], rate=48000)
    add(downloads, "\u00e9pisode.opus")

    hires = folder("Hi-res")
    dsd = os.path.join(hires, b"dsd64.dsf")
    _dsf(dsd)
    add(dsd, "dsd64.dsf")
    pcm384 = os.path.join(hires, b"384 kHz.wav")
    _ffmpeg(pcm384, ["-c:a", "pcm_s24le"], rate=384000)
    add(pcm384, "384 kHz.wav")

    misc = folder("Divers")
    wma = os.path.join(misc, b"Windows.wma")
    _ffmpeg(wma, ["-c:a", "wmav2", "-b:a", "128k"])
    add(wma, "Windows.wma")
    midi = os.path.join(misc, b"piano.mid")
    _midi(midi)
    add(midi, "piano.mid")

    # Playlists and the image sit outside music/, so the folder scan does not find them.
    lists = os.path.join(root, b"listes")
    os.makedirs(lists)
    file_urls = os.path.join(lists, b"gestionnaire.m3u")
    with open(file_urls, "w", encoding="utf-8") as f:
        f.write("#EXTM3U\n")
        for item in (c.folder_items[0], c.folder_items[1], c.folder_items[2]):
            f.write(_file_url(os.fsdecode(item.path)) + "\n")
    c.playlists.append((file_urls, [i.spoken for i in c.folder_items[:3]]))

    utf16 = os.path.join(lists, b"utf16.pls")
    entries = [c.folder_items[4], c.folder_items[1]]
    text = "[playlist]\r\n"
    for n, item in enumerate(entries, 1):
        text += "File%d=%s\r\n" % (n, os.fsdecode(item.path))
    text += "NumberOfEntries=%d\r\nVersion=2\r\n" % len(entries)
    with open(utf16, "wb") as f:
        f.write(b"\xff\xfe" + text.encode("utf-16-le"))
    c.playlists.append((utf16, [i.spoken for i in entries]))

    c.cue = _cue_image(lists)  # spoken texts hold the track titles
    return c
