#!/usr/bin/python3
"""A player killed with SIGKILL while yt-dlp fills the YouTube cache leaves no yt-dlp running.

The player is given a playlist holding one watch address, with a stand-in yt-dlp beside it that,
for the cache download, starts a helper of its own (as yt-dlp starts ffmpeg), notes both pids and
writes its file slowly, never ending. Once the download is writing, the player is killed with
SIGKILL: within a second neither the stand-in nor its helper runs any more, and nothing goes on
writing into the cache's partial folder.

usage: killed_during_ytdlp.py TALLOWBROOK_EXECUTABLE
"""
import os
import stat
import sys
import time

from player_session import portable_player, wait_for

VIDEO = "https://www.youtube.com/watch?v=dQw4w9WgXcQ"

STAND_IN = r'''#!/usr/bin/python3
import os, subprocess, sys, time
args = sys.argv[1:]
here = os.path.dirname(os.path.abspath(__file__))
if "--version" in args:
    print("2024.01.01")
    sys.exit(0)
if "-o" not in args:
    sys.exit(1)  # the video engine's own look-up: nothing to play from
helper = subprocess.Popen(["sleep", "1000"])
with open(os.path.join(here, "pids.new"), "w") as pids:
    pids.write("%d %d\n" % (os.getpid(), helper.pid))
os.rename(os.path.join(here, "pids.new"), os.path.join(here, "pids"))
with open(args[args.index("-o") + 1].replace("%(ext)s", "m4a"), "wb") as out:
    while True:
        out.write(b"x" * 1024)
        out.flush()
        time.sleep(0.1)
'''


def running(pid):
    """Neither gone nor a zombie waiting for its parent."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def partial_sizes(cache):
    sizes = {}
    for root, _, files in os.walk(os.path.join(cache, "partial")):
        for name in files:
            path = os.path.join(root, name)
            sizes[path] = os.path.getsize(path)
    return sizes


def main():
    executable = sys.argv[1]

    def make_files(folder):
        fake = os.path.join(folder, "yt-dlp")
        with open(fake, "w") as script:
            script.write(STAND_IN)
        os.chmod(fake, stat.S_IRWXU)
        playlist = os.path.join(folder, "video.m3u")
        with open(playlist, "w") as m3u:
            m3u.write("#EXTM3U\n%s\n" % VIDEO)
        return [playlist]

    with portable_player(executable, "[General]\nLanguage=en\n", make_files=make_files) as player:
        folder = os.fsdecode(player.folder)
        pids_file = os.path.join(folder, "pids")
        wait_for(lambda: os.path.exists(pids_file), 60, "the stand-in's cache download")
        with open(pids_file) as f:
            stand_in, helper = (int(pid) for pid in f.read().split())
        cache = os.path.join(folder, "Tallowbrook")
        wait_for(lambda: any(partial_sizes(cache).values()), 20,
                 "the download writing under %s/partial" % cache)
        player.process.kill()
        player.process.wait(timeout=10)
        wait_for(lambda: not running(stand_in) and not running(helper), 1.0,
                 "the stand-in yt-dlp (%d) and its helper (%d) to end with the player"
                 % (stand_in, helper))
        sizes = partial_sizes(cache)
        time.sleep(0.5)
        assert partial_sizes(cache) == sizes, "something still writes into the cache"
    print("killed player: the stand-in and its helper ended within a second")


if __name__ == "__main__":
    main()
