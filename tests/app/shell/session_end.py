#!/usr/bin/python3
"""The session ending under the real player, and what the next start finds.

- sigterm: SIGTERM while a long file plays from 1:00 of a restored playlist: the player saves the
  playlist, its current item and the position (settings file and resume position), ends by the
  signal, and the next start plays the same item on from there;
- sigterm_in_dialogs: the same with a dialog and a message box over it open: both end first;
- nested_modals: SIGTERM or SIGHUP with a second modal open over the Podcasts dialog (Add Podcast,
  the Import OPML chooser), the Internet Radio dialog (Add Radio Station and its refusal over it),
  the Options dialog (its refusal of a number) and, beside the modeless YouTube dialog, over the
  Podcasts dialog, and with a popup menu shown (the Internet Radio dialog's menu of streams, the
  main window's Audio devices menu), whose own loop runs inside every other: each ends from the
  inside out, the state is saved and the process ends by the signal (143, 129) by its own
  shut-down, well before the bound would end it; and the same when the display goes away under
  Add Podcast;
- display_lost: the same when the X server the player runs on is killed (an Xvfb of this test's
  own, never the shared one): saved, then ended as if hung up;
- kill9: `kill -9` after a pause (which stores the resume position at once, as the regular saves
  while playing do) keeps the position; the temporary file of a save killed half-way does not
  survive the next start;
- kill9_playing: `kill -9` after more than one save period of playing a long file named on the
  command line (which plays while the window is still being made): the position kept while it
  plays is there, no older than a period and a half;
- kill9_restored: `kill -9` after a save period of playing the restored playlist: the next start
  plays on from the position kept while it played, newer than the one saved with the playlist,
  and removes the killed run's episode-download journal;
- kill9_after_open: `kill -9` a moment after the command line gave a playlist: the list was
  written to its file while the player ran, and the next start restores it;
- hung_save, second_signal: a save that never ends still lets the process end by the signal,
  at the bound, or at once on a second signal;
- failed_start: a start without a display ends with exit code 1.

usage: session_end.py TALLOWBROOK_EXECUTABLE CASE [WHICH]
"""
import http.server
import os
import signal
import subprocess
import sys
import threading
import time

import pyatspi

from atspi_lookup import application, descendants, showing, wait_played_to
from dialogs_heard_with_orca import DirectoryHandler
from player_session import (focus_key_area, portable_player, resume_position, saved_playlist_path,
                            spoken_lines, stderr_log, wait_for, window_manager)

SETTINGS = ("[General]\nLanguage=en\n[Speech]\nTrackChange=1\n"
            "[Playback]\nRememberState=1\nRememberPosMinutes=1\n")
LONG_SECONDS = 180
START_AT = 60.0
BOUND_SECONDS = 10  # kSessionEndBoundMs
# An orderly end takes well under a second; one that only the bound ends takes all of it.
OWN_END_SECONDS = BOUND_SECONDS / 2


def make_sine(path, seconds):
    subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", path, "synth", str(seconds), "sine",
                    "440"], check=True, timeout=60)
    return path


def restored_playlist(folder):
    """A short item and a long one, the long one current at 1:00, as a last exit left them."""
    short = make_sine(os.path.join(folder, "short.flac"), 5)
    long = make_sine(os.path.join(folder, "long.flac"), LONG_SECONDS)
    with open(os.path.join(folder, "Tallowbrook.ini"), "a", encoding="utf-8") as ini:
        ini.write("[State]\nTrackCount=2\nCurrentTrack=1\nLastFile=%s\nLastPosition=%.2f\n"
                  "[Playlist]\nTrack0=%s\nTrack1=%s\n" % (long, START_AT, short, long))
    return []


def saved_state(folder):
    """The keys of the settings file and of the playlist file beside it, once there is one, as a
    dict (each file must parse whole)."""
    values = {}
    ini_path = os.path.join(folder, "Tallowbrook.ini")
    listed = saved_playlist_path(ini_path)
    for path in [ini_path] + ([listed] if os.path.exists(listed) else []):
        with open(path, encoding="utf-8") as ini:
            for line in ini:
                key, equals, value = line.strip().partition("=")
                if equals:
                    values[key] = value
    return values


def wait_window(pid, env, title="Tallowbrook - long.flac", seconds=30):
    """Waits for the main window with this title (by default: the long item plays)."""
    def titled():
        return subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
             "^%s$" % title], capture_output=True, text=True, timeout=10,
            env=env).stdout.split()
    wait_for(titled, seconds, "the window titled " + title)


def ended(process, seconds=15):
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        raise AssertionError("the player did not end within %d s" % seconds)


def assert_saved_from(player, start, played, how, resume_from=None):
    """The playlist, its current item and a position between `start` and `start + played`; the
    item's resume position from `resume_from` (`start` when not given) on."""
    long = os.path.join(player.folder, "long.flac")
    state = saved_state(player.folder)
    expected = {"TrackCount": "2", "CurrentTrack": "1", "LastFile": long,
                "Track0": os.path.join(player.folder, "short.flac"), "Track1": long}
    got = {key: state.get(key) for key in expected}
    assert got == expected, "%s: saved %r" % (how, got)
    position = float(state["LastPosition"])
    assert start <= position <= start + played, \
        "%s: LastPosition %.2f, expected %.2f..%.2f" % (how, position, start, start + played)
    resume = resume_position(player.folder, long)
    resume_from = start if resume_from is None else resume_from
    assert resume is not None and resume_from <= resume <= start + played, \
        "%s: resume position %r" % (how, resume)
    return position


def play_on_after_restart(player, start, how):
    """Starts again without files: the saved item plays on from `start`, and is saved again. A
    session that ends before the item has opened keeps the resume position the last one stored,
    a moment before it saved `start`."""
    resume_before = resume_position(player.folder, os.path.join(player.folder, "long.flac"))
    began = time.monotonic()
    process = player.restart()
    wait_window(process.pid, player.env)
    process.send_signal(signal.SIGTERM)
    code = ended(process)
    assert code == -signal.SIGTERM, "%s, then SIGTERM: exit %r" % (how, code)
    assert_saved_from(player, start, time.monotonic() - began + 1, how + ", restarted",
                      start if resume_before is None else min(start, resume_before))


def sigterm(executable):
    with portable_player(executable, SETTINGS, make_files=restored_playlist) as player:
        began = time.monotonic()
        wait_window(player.process.pid, player.env)
        wait_played_to(player.process.pid, START_AT + 1)
        player.process.send_signal(signal.SIGTERM)
        code = ended(player.process)
        assert code == -signal.SIGTERM, "SIGTERM: exit %r" % code
        position = assert_saved_from(player, START_AT, time.monotonic() - began + 1, "SIGTERM")
        assert position > START_AT, "SIGTERM: the position did not move: %.2f" % position
        play_on_after_restart(player, position, "SIGTERM")


def sigterm_in_dialogs(executable):
    """SIGTERM while the Open URL dialog shows its refusal message box over itself: both end,
    the state is saved and the process ends by the signal."""
    with portable_player(executable, SETTINGS, make_files=restored_playlist) as player:
        began = time.monotonic()
        wait_window(player.process.pid, player.env)
        focus_key_area(player.process.pid)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+u"], check=True, timeout=10)
        wait_window(player.process.pid, player.env, "Open URL")
        subprocess.run(["xdotool", "type", "--delay", "20", "ftp://example.invalid/"],
                       check=True, timeout=10)
        subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)
        wait_for(lambda: len(subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(player.process.pid), "--name",
             "^Open URL$"], capture_output=True, text=True, timeout=10).stdout.split()) >= 2,
            20, "the refusal over the dialog")
        player.process.send_signal(signal.SIGTERM)
        code = ended(player.process)
        assert code == -signal.SIGTERM, "SIGTERM in dialogs: exit %r" % code
        assert_saved_from(player, START_AT, time.monotonic() - began + 1, "SIGTERM in dialogs")


def press(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys), check=True, timeout=10)


def windows_named(pid, title, env=None):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                           "^%s$" % title], capture_output=True, text=True, timeout=10,
                          env=env).stdout.split()


def wait_windows(pid, title, count=1, env=None):
    wait_for(lambda: len(windows_named(pid, title, env)) >= count, 20,
             "%d window(s) titled %s" % (count, title))


def podcasts_search_page(player):
    """The Podcasts dialog on its Search page, the search field focused."""
    from podcasts_dialog import open_dialog, to_search_page
    app, _ = open_dialog(player)
    to_search_page(app)


def podcasts_then_add(player):
    podcasts_search_page(player)
    press("alt+a")
    wait_windows(player.process.pid, "Add Podcast", env=player.env)


def podcasts_then_import(player):
    podcasts_search_page(player)
    press("alt+i")
    wait_windows(player.process.pid, "Import OPML", env=player.env)


def radio_then_add_then_refusal(player):
    focus_key_area(player.process.pid)
    press("ctrl+r")
    wait_windows(player.process.pid, "Internet Radio", env=player.env)
    press("alt+a")
    wait_windows(player.process.pid, "Add Radio Station", env=player.env)
    press("Return")  # no name: refused in a message box over the dialog
    wait_windows(player.process.pid, "Add Station", env=player.env)


def options_then_refusal(player):
    focus_key_area(player.process.pid)
    press("ctrl+comma")
    wait_windows(player.process.pid, "Options", env=player.env)
    press("alt+w", "ctrl+a")
    subprocess.run(["xdotool", "type", "--delay", "20", "99999999999"], check=True, timeout=10)
    press("Return")  # out of range: refused in a message box over the dialog
    wait_windows(player.process.pid, "Options", count=2, env=player.env)


def youtube_then_podcasts_then_add(player):
    focus_key_area(player.process.pid)
    press("ctrl+y")
    wait_windows(player.process.pid, "YouTube", env=player.env)
    podcasts_then_add(player)


def wait_menu(pid, name):
    """The program's popup menu named `name`, once it is shown."""
    def shown():
        app = application(pid)
        return app is not None and any(
            node.getRole() == pyatspi.ROLE_MENU and node.name == name and showing(node)
            for node in descendants(app))
    wait_for(shown, 20, "the menu " + name)


def devices_menu(player):
    focus_key_area(player.process.pid)
    press("a")
    wait_menu(player.process.pid, "Audio devices")


def radio_streams_menu(player):
    """The Internet Radio dialog, the TuneIn search's one station chosen: its playlist offers two
    streams, so the menu of streams shows."""
    focus_key_area(player.process.pid)
    press("ctrl+r")
    wait_windows(player.process.pid, "Internet Radio", env=player.env)
    press("shift+Tab", "Right")  # the Search page
    press("alt+s", "Down", "Tab")  # TuneIn, then the search text
    subprocess.run(["xdotool", "type", "--delay", "20", "jazz"], check=True, timeout=10)
    press("Return")
    try:
        wait_for(lambda: any(line.endswith("Found 1 stations")
                             for line in spoken_lines(player.speech_log)), 20,
                 "the TuneIn search's answer")
    except AssertionError as error:
        raise AssertionError("%s; spoken: %r" % (error, spoken_lines(player.speech_log)[-5:]))
    press("Return")
    wait_menu(player.process.pid, "Choose a stream")


def with_directory(folder):
    """The radio directories point to a server of this test's own on 127.0.0.1."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), DirectoryHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(os.path.join(folder, "Tallowbrook.ini"), "a", encoding="utf-8") as ini:
        ini.write("[Radio]\nRadioBrowserHost=http://127.0.0.1:%d\nTuneInHost=http://127.0.0.1:%d\n"
                  % (server.server_address[1], server.server_address[1]))
    return restored_playlist(folder)


def with_fake_ytdlp(folder):
    fake = os.path.join(folder, "yt-dlp")
    with open(fake, "w") as script:
        script.write("#!/bin/sh\necho 2024.01.01\n")
    os.chmod(fake, 0o700)
    return restored_playlist(folder)


NESTED = {
    "podcasts_add": ("Podcasts, Add Podcast", podcasts_then_add, signal.SIGTERM,
                     restored_playlist),
    "podcasts_import": ("Podcasts, Import OPML", podcasts_then_import, signal.SIGHUP,
                        restored_playlist),
    "radio_add_refusal": ("Internet Radio, Add Radio Station, its refusal",
                          radio_then_add_then_refusal, signal.SIGTERM, restored_playlist),
    "options_refusal": ("Options, its refusal", options_then_refusal, signal.SIGHUP,
                        restored_playlist),
    "youtube_podcasts_add": ("YouTube, Podcasts, Add Podcast", youtube_then_podcasts_then_add,
                             signal.SIGTERM, with_fake_ytdlp),
    "radio_streams_menu": ("Internet Radio, its menu of streams", radio_streams_menu,
                           signal.SIGTERM, with_directory),
    "devices_menu": ("the main window's Audio devices menu", devices_menu, signal.SIGHUP,
                     restored_playlist),
}


def nested_modals(executable, which):
    what, open_modals, sig, make_files = NESTED[which]
    with window_manager(), portable_player(executable, SETTINGS, make_files=make_files) as player:
        began = time.monotonic()
        wait_window(player.process.pid, player.env)
        open_modals(player)
        signalled = time.monotonic()
        player.process.send_signal(sig)
        code = ended(player.process)
        took = time.monotonic() - signalled
        assert code == -sig, "%s, %s: exit %r (stderr: %s)" % (
            what, signal.Signals(sig).name, code, stderr_tail(player))
        assert took < OWN_END_SECONDS, "%s: ended %.1f s after %s, by the bound of %d s rather " \
            "than by its own end" % (what, took, signal.Signals(sig).name, BOUND_SECONDS)
        assert_saved_from(player, START_AT, time.monotonic() - began + 1, what)


def stderr_tail(player):
    try:
        with open(stderr_log(player.program), errors="replace") as log:
            return log.read()[-2000:]
    except OSError:
        return "(none)"


def own_x_server():
    """An Xvfb on a free display of its own choosing (one that never resets, so a client that
    connects as another leaves is not refused); returns (process, display)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "800x600x24", "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as answer:
        number = answer.readline().strip()
    assert number.isdigit(), "Xvfb gave no display"
    return server, ":" + number


def display_lost(executable):
    server, display = own_x_server()
    try:
        with portable_player(executable, SETTINGS, make_files=restored_playlist,
                             env={"DISPLAY": display}) as player:
            began = time.monotonic()
            wait_window(player.process.pid, player.env)
            wait_played_to(player.process.pid, START_AT + 1)
            server.kill()
            server.wait(timeout=10)
            code = ended(player.process)
            assert code == -signal.SIGHUP, "display lost: exit %r" % code
            position = assert_saved_from(player, START_AT, time.monotonic() - began + 1,
                                         "display lost")
            # Started again on the shared display.
            player.env["DISPLAY"] = os.environ["DISPLAY"]
            play_on_after_restart(player, position, "display lost")
    finally:
        if server.poll() is None:
            server.kill()
            server.wait(timeout=10)


def display_lost_in_nested_modals(executable):
    server, display = own_x_server()
    shared_display = os.environ["DISPLAY"]
    os.environ["DISPLAY"] = display  # the keys, the window lookups and the window manager
    try:
        with window_manager(), portable_player(executable, SETTINGS,
                                               make_files=restored_playlist) as player:
            began = time.monotonic()
            wait_window(player.process.pid, player.env)
            podcasts_then_add(player)
            server.kill()
            server.wait(timeout=10)
            code = ended(player.process)
            assert code == -signal.SIGHUP, "display lost under Add Podcast: exit %r (stderr: %s)" \
                % (code, stderr_tail(player))
            assert_saved_from(player, START_AT, time.monotonic() - began + 1,
                              "display lost under Add Podcast")
    finally:
        os.environ["DISPLAY"] = shared_display
        if server.poll() is None:
            server.kill()
            server.wait(timeout=10)


def kill9(executable):
    settings = SETTINGS.replace("RememberState=1", "RememberState=0") + \
        "[Movement]\nSeek1m=1\nCurrentSeek=4\n"

    def files(folder):
        return [make_sine(os.path.join(folder, "long.flac"), LONG_SECONDS)]
    with portable_player(executable, settings, make_files=files) as player:
        long = os.path.join(player.folder, "long.flac")
        began = time.monotonic()
        wait_for(lambda: "! long.flac" in spoken_lines(player.speech_log), 30, "the long item")
        focus_key_area(player.process.pid)
        subprocess.run(["xdotool", "key", "Right"], check=True, timeout=10)  # one minute on
        wait_played_to(player.process.pid, START_AT)
        subprocess.run(["xdotool", "key", "c"], check=True, timeout=10)  # pause: stored at once
        wait_for(lambda: (resume_position(player.folder, long) or 0) >= START_AT, 10,
                 "the resume position stored at the pause")
        player.process.kill()
        player.process.wait(timeout=10)
        position = resume_position(player.folder, long)
        assert START_AT <= position <= START_AT + 1 + (time.monotonic() - began), \
            "kill -9 after a pause: resume position %r" % position

        # A save killed between naming its file and renaming it left this behind.
        abandoned = os.path.join(player.folder, "Tallowbrook.ini.saving-Ab12Cd")
        with open(abandoned, "w", encoding="utf-8") as half:
            half.write("[State]\nTrackCount=")
        began = time.monotonic()
        process = player.restart([long])
        wait_for(lambda: spoken_lines(player.speech_log).count("! long.flac") >= 2, 30,
                 "the long item again")
        assert not os.path.exists(abandoned), "the abandoned temporary file survived the start"
        process.send_signal(signal.SIGTERM)
        assert ended(process) == -signal.SIGTERM
        again = resume_position(player.folder, long)
        assert position <= again <= position + 1 + (time.monotonic() - began), \
            "started again from %r, saved %r" % (position, again)


SAVE_PERIOD_SECONDS = 30  # kResumeSavePeriodMs


def kill9_playing(executable):
    settings = SETTINGS.replace("RememberState=1", "RememberState=0")

    def files(folder):
        return [make_sine(os.path.join(folder, "long.flac"), LONG_SECONDS)]
    with portable_player(executable, settings, make_files=files) as player:
        long = os.path.join(player.folder, "long.flac")
        began = time.monotonic()
        wait_window(player.process.pid, player.env)
        assert resume_position(player.folder, long) is None, "a position before any save"
        time.sleep(SAVE_PERIOD_SECONDS + 1.5)  # the period the saves while playing keep
        kept = wait_for(lambda: resume_position(player.folder, long), 15,
                        "the resume position kept while playing")
        player.process.kill()
        player.process.wait(timeout=10)
        played = time.monotonic() - began
        assert SAVE_PERIOD_SECONDS - 2 <= kept <= played, \
            "kill -9 after %.1f s of playing: resume position %r" % (played, kept)


def kill9_after_open(executable):
    def files(folder):
        return [make_sine(os.path.join(folder, name), LONG_SECONDS)
                for name in ("Première – été.flac", "long.flac")]
    with portable_player(executable, SETTINGS, make_files=files) as player:
        first = os.path.join(player.folder, "Première – été.flac")
        long = os.path.join(player.folder, "long.flac")
        wait_window(player.process.pid, player.env, "Tallowbrook - Première – été.flac")
        wait_for(lambda: saved_state(player.folder).get("Track1") == long, 15,
                 "the playlist written to its file while the player runs")
        player.process.kill()
        player.process.wait(timeout=10)
        state = saved_state(player.folder)
        assert (state.get("Track0"), state.get("Track1")) == (first, long), state

        process = player.restart()
        wait_window(process.pid, player.env, "Tallowbrook - Première – été.flac")
        process.send_signal(signal.SIGTERM)
        assert ended(process) == -signal.SIGTERM
        state = saved_state(player.folder)
        got = [state.get(key) for key in ("TrackCount", "CurrentTrack", "Track0", "Track1")]
        assert got == ["2", "0", first, long], "restored after kill -9, then saved %r" % got


def journals(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".journal"))


def kill9_restored(executable):
    """kill -9 while the restored playlist's long item plays on past a save period: the next
    start plays it from the position kept while it played, not from the older one the playlist
    was saved with, and keeps that one."""
    with portable_player(executable, SETTINGS, make_files=restored_playlist) as player:
        long = os.path.join(player.folder, "long.flac")
        wait_window(player.process.pid, player.env)
        time.sleep(SAVE_PERIOD_SECONDS + 1.5)  # the period the saves while playing keep
        kept = wait_for(lambda: resume_position(player.folder, long), 15,
                        "the resume position kept while playing")
        killed = player.process.pid
        player.process.kill()
        player.process.wait(timeout=10)
        assert kept >= START_AT + SAVE_PERIOD_SECONDS - 2, "kept %r" % kept
        assert float(saved_state(player.folder)["LastPosition"]) == START_AT
        assert journals(player.folder) == ["episode-downloads.%d.journal" % killed], \
            journals(player.folder)

        began = time.monotonic()
        process = player.restart()
        wait_window(process.pid, player.env)
        # The killed run's download journal is taken over by the next start: only its own is left.
        assert journals(player.folder) == ["episode-downloads.%d.journal" % process.pid], \
            journals(player.folder)
        wait_played_to(process.pid, int(kept) + 1)
        process.send_signal(signal.SIGTERM)
        assert ended(process) == -signal.SIGTERM
        assert_saved_from(player, kept, time.monotonic() - began + 1, "restarted after kill -9")


def signal_during_hung_save(executable, second_signal):
    """SIGTERM while the settings file has become a FIFO that nobody writes, so the save never
    ends; with `second_signal` another SIGTERM half a second later."""
    with portable_player(executable, SETTINGS) as player:
        wait_window(player.process.pid, player.env, "Tallowbrook")
        ini = os.path.join(player.folder, "Tallowbrook.ini")
        os.remove(ini)
        os.mkfifo(ini)
        began = time.monotonic()
        player.process.send_signal(signal.SIGTERM)
        if second_signal:
            time.sleep(0.5)  # the user's second signal, while the save still hangs
            player.process.send_signal(signal.SIGTERM)
        code = ended(player.process, seconds=BOUND_SECONDS + 10)
        assert code == -signal.SIGTERM, "hung save: exit %r" % code
        return time.monotonic() - began


def hung_save(executable):
    signal_during_hung_save(executable, second_signal=False)


def second_signal(executable):
    took = signal_during_hung_save(executable, second_signal=True)
    assert took < BOUND_SECONDS / 2, "a second signal ended it after %.1f s" % took


def failed_start(executable):
    with portable_player(executable, SETTINGS, env={"DISPLAY": ":65000",
                                                    "GDK_BACKEND": "x11"}) as player:
        code = ended(player.process)
        assert code == 1, "a start without a display: exit %r" % code


CASES = {"sigterm": sigterm, "sigterm_in_dialogs": sigterm_in_dialogs,
         "nested_modals": nested_modals,
         "display_lost_in_nested_modals": display_lost_in_nested_modals,
         "display_lost": display_lost, "kill9": kill9, "kill9_playing": kill9_playing,
         "kill9_restored": kill9_restored, "kill9_after_open": kill9_after_open,
         "hung_save": hung_save, "second_signal": second_signal, "failed_start": failed_start}


def main():
    executable, case = sys.argv[1], sys.argv[2]
    CASES[case](executable, *sys.argv[3:])
    print("%s: ok" % " ".join(sys.argv[2:]))


if __name__ == "__main__":
    main()
