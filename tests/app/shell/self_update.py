#!/usr/bin/python3
"""The self-update as a screen-reader user meets it, against a release host on 127.0.0.1.

The settings point ReleaseHost and ReleasePath at an https server in this script, whose
certificate is signed by an authority of its own that TALLOWBROOK_UPDATE_CA_FILE names to the
player; its release list names one Linux archive with its SHA-256 digest. Each case runs a portable copy of the player:
- latest: Help > Check for Updates with an older release: "No updates available" spoken and
  shown in a box named Check for Updates;
- latest_fr: the same in French, its box's button the string table's "OK";
- cancel: a newer release; the question shows both versions and the notes, Yes starts the
  download, whose dialog's progress bar is read over AT-SPI (its percentage in its name and
  value) while the server holds the rest back; a second Check for Updates meanwhile is refused
  with a box; Escape cancels: the dialog goes, "Download cancelled." is spoken, nothing is left
  in the temporary folder;
- ended: the session ends (SIGTERM) while the download waits for the rest: the player ends by
  its signal, and the download's folder goes all the same;
- tampered: the archive served is not the one the release's digest names: the refusal is shown
  in a box and the copy is unchanged;
- asked: Check for Updates pressed while the silent start-up check waits for its answer: both
  run, the user hears and sees "No updates available", once;
- untrusted: the player is not told the server's authority: Check for Updates shows the
  connection error, and the log holds one line saying why;
- install: the start-up check (CheckForUpdates on) finds the newer release, Return answers Yes;
  the player closes, and the script swaps in the archive's copy, whose program (a stand-in that
  writes down what it was told) starts in the copy's folder; the settings file comes along.
- heard, heard_fr: with the Orca screen reader running, Check for Updates with an older release
  and then with a newer one, in English and in French: each box is read by Orca, and its news is
  heard once (the player, which speaks it where no screen reader reads the box, says nothing of
  it).

usage: self_update.py TALLOWBROOK_EXECUTABLE CASE
"""
import hashlib
import http.server
import io
import json
import os
import re
import signal
import socketserver
import ssl
import subprocess
import sys
import tarfile
import tempfile
import threading

import pyatspi

from atspi_lookup import descendants, windows_named
from player_session import (focus_player_window, portable_player, spoken_lines, wait_for,
                            window_manager)
from screen_reader_desktop import listening_desktop

NOTES = ("**Version:** 999.0\n## Fixes\n- {braces} in *titles*\n"
         "Built from commit 0a1b2c3d4e.")
STAND_IN = (b"#!/bin/sh\n"
            b"printf '%s %s %s\\n' \"$TALLOWBROOK_UPDATE_RESULT\" \"$(cat version.txt)\" \"$$\" "
            b">> \"$TB_TEST_MARK\"\n"
            b"exec sleep 30\n")


def archive_bytes():
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz") as archive:
        def add(name, data=None, mode=0o644):
            info = tarfile.TarInfo(name)
            info.mode = mode
            if data is None:
                info.type = tarfile.DIRTYPE
                archive.addfile(info)
            else:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
        add("Tallowbrook-999.0")
        add("Tallowbrook-999.0/tallowbrook", STAND_IN, 0o755)
        add("Tallowbrook-999.0/version.txt", b"new")
    return buffer.getvalue()


class ReleaseHost(http.server.BaseHTTPRequestHandler):
    version = "999.0"
    archive = b""
    served = b""  # what /asset.tar.gz answers
    hold_back = False  # send half, then wait until released
    release = threading.Event()
    slow_list = False  # the first release list waits until a second one is asked for
    list_requests = 0
    second_list = threading.Event()

    def do_GET(self):
        if self.path == "/releases" and self.slow_list:
            ReleaseHost.list_requests += 1
            if ReleaseHost.list_requests == 1:
                self.second_list.wait(60)
            else:
                self.second_list.set()
        if self.path == "/releases":
            host = "https://127.0.0.1:%d" % self.server.server_address[1]
            body = json.dumps([{
                "tag_name": "v" + self.version,
                "body": NOTES if self.version == "999.0" else "Old release.",
                "assets": [{
                    "name": "Tallowbrook-%s-linux.tar.gz" % self.version,
                    "browser_download_url": host + "/asset.tar.gz",
                    "size": len(self.archive),
                    "digest": "sha256:" + hashlib.sha256(self.archive).hexdigest(),
                }],
            }]).encode()
        elif self.path == "/asset.tar.gz":
            body = self.served
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.path == "/asset.tar.gz" and self.hold_back:
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self.release.wait(60)
            return
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def make_certificates(folder):
    """A test authority and a certificate it signed for 127.0.0.1: (ca, cert, key) paths."""
    ca, ca_key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    cert, cert_key = os.path.join(folder, "server.pem"), os.path.join(folder, "server.key")
    csr, ext = os.path.join(folder, "server.csr"), os.path.join(folder, "server.ext")
    with open(ext, "w") as file:
        file.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    for step in (["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                  "/CN=Tallowbrook Update Test CA", "-keyout", ca_key, "-out", ca],
                 ["req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                  "-keyout", cert_key, "-out", csr],
                 ["x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                  "-days", "2", "-extfile", ext, "-out", cert]):
        subprocess.run(["openssl"] + step, check=True, timeout=60, capture_output=True)
    return ca, cert, cert_key


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "50"] + list(names), check=True, timeout=10)


def labels(window):
    return [n.name for n in descendants(window) if n.getRole() == pyatspi.ROLE_LABEL]


def box_text(pid, caption, what):
    box = wait_for(lambda: windows_named(pid, caption), 30, what)[0]
    return "\n".join(labels(box))


def check_for_updates(pid, language="en"):
    focus_player_window(pid)
    key({"en": "alt+h", "fr": "alt+a"}[language])
    key({"en": "u", "fr": "j"}[language])


def button_names(pid, caption):
    box = windows_named(pid, caption)[0]
    return [n.name for n in descendants(box) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON]


def case_latest_fr(player, _):
    pid = player.process.pid
    check_for_updates(pid, "fr")
    caption = "Rechercher des mises à jour"
    text = wait_for(lambda: box_text(pid, caption, "the result box"), 30, "its text")
    assert "Aucune mise à jour disponible. Vous utilisez la dernière version." in text, text
    assert button_names(pid, caption) == ["OK"], button_names(pid, caption)
    key("Return")


def case_latest(player, _):
    pid = player.process.pid
    check_for_updates(pid)
    text = wait_for(lambda: box_text(pid, "Check for Updates", "the result box"), 30, "its text")
    assert "No updates available. You are running the latest version." in text, text
    assert button_names(pid, "Check for Updates") == ["OK"], button_names(pid, "Check for Updates")
    assert "! No updates available. You are running the latest version." in \
        spoken_lines(player.speech_log)
    key("Return")


def answer_yes_to_question(player):
    pid = player.process.pid
    text = wait_for(lambda: box_text(pid, "Update Available", "the question"), 30, "its text")
    assert "A new version of Tallowbrook is available!" in text, text
    assert "Current version: %s (%s)" % running_build(player.executable) in text, text
    assert "Latest version: 999.0 (0a1b2c3)" in text, text
    assert "Version: 999.0\nFixes\n{braces} in titles\n" in text, "the notes as plain text: " + text
    wait_for(lambda: "! Update available. 999.0" in spoken_lines(player.speech_log), 10,
             "the spoken news")
    key("Return")


def aside_folders(program):
    """The folders the installation makes beside the copy (the new one, the old one moved aside)."""
    copy = os.path.dirname(program)
    return [name for name in os.listdir(os.path.dirname(copy))
            if name.startswith(os.path.basename(copy) + b".update-")]


def running_build(executable):
    """The version and commit the build gave the player, from its generated header."""
    header = os.path.join(os.path.dirname(executable), "update", "generated", "update",
                          "build_identity.h")
    with open(header) as text:
        values = dict(re.findall(r'(kBuild\w+) = "([^"]*)"', text.read()))
    return values["kBuildVersion"], values["kBuildCommit"]


def temporary_leftovers(tmp):
    return [name for name in os.listdir(tmp) if name.startswith("tallowbrook-update-")]


def download_half_way(player):
    """Starts the download of the newer release; its dialog, its bar and the percentage the bar
    shows once the server holds back the second half."""
    pid = player.process.pid
    check_for_updates(pid)
    answer_yes_to_question(player)
    dialog = wait_for(lambda: windows_named(pid, "Downloading Update"), 30, "the progress dialog")[0]

    def half_way():
        bars = [n for n in descendants(dialog) if n.getRole() == pyatspi.ROLE_PROGRESS_BAR]
        found = bars and re.fullmatch(r"Downloading: 0\.0 MB / 0\.0 MB \((\d+)%\)", bars[0].name)
        return (bars[0], int(found.group(1))) if found and found.group(1) != "0" else None
    return (dialog,) + wait_for(half_way, 30, "the bar named with its percentage")


def case_cancel(player, tmp):
    pid = player.process.pid
    # The server holds back the second half: the bar stays half-way.
    dialog, bar, percent = download_half_way(player)
    assert 45 <= percent <= 50, bar.name
    value = bar.queryValue()
    assert abs(value.currentValue / (value.maximumValue or 1) - percent / 100) < 0.01, \
        (value.currentValue, value.maximumValue, percent)
    cancel = [n for n in descendants(dialog) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    assert [b.name for b in cancel] == ["Cancel"], [b.name for b in cancel]
    wait_for(lambda: cancel[0].getState().contains(pyatspi.STATE_FOCUSED), 10,
             "the focus on Cancel as the dialog opens")
    # The main window keeps working meanwhile, and a second check is refused.
    check_for_updates(pid)
    text = wait_for(lambda: box_text(pid, "Check for Updates", "the refusal"), 30, "its text")
    assert "An update is already in progress." in text, text
    key("Return")
    wait_for(lambda: not windows_named(pid, "Check for Updates"), 10, "the refusal to close")
    found = wait_for(lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Downloading Update$"],
        capture_output=True, text=True, timeout=10).stdout.split(), 10, "the dialog's window")
    subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], check=True, timeout=10)
    cancel[0].queryComponent().grabFocus()
    wait_for(lambda: cancel[0].getState().contains(pyatspi.STATE_FOCUSED), 10,
             "the focus back on Cancel")
    key("Escape")
    wait_for(lambda: not windows_named(pid, "Downloading Update"), 10, "the dialog to close")
    wait_for(lambda: "! Download cancelled." in spoken_lines(player.speech_log), 10,
             "the cancel spoken")
    wait_for(lambda: not temporary_leftovers(tmp), 10, "the download's folder to go")
    assert player.process.poll() is None, "the player keeps running"


def case_ended(player, tmp):
    download_half_way(player)
    assert temporary_leftovers(tmp), "no folder for the download"
    player.process.send_signal(signal.SIGTERM)
    code = player.process.wait(timeout=15)
    assert code == -signal.SIGTERM, "ended with %r" % code
    wait_for(lambda: not temporary_leftovers(tmp), 10, "the download's folder to go")


def case_asked(player, _):
    pid = player.process.pid
    wait_for(lambda: ReleaseHost.list_requests == 1, 30, "the start-up check to ask")
    check_for_updates(pid)
    text = wait_for(lambda: box_text(pid, "Check for Updates", "the answer box"), 30, "its text")
    assert "No updates available. You are running the latest version." in text, text
    key("Return")
    wait_for(lambda: not windows_named(pid, "Check for Updates"), 10, "the box to close")
    spoken = spoken_lines(player.speech_log)
    assert spoken.count("! No updates available. You are running the latest version.") == 1, \
        spoken
    assert "An update is already in progress." not in "\n".join(spoken), spoken
    assert ReleaseHost.list_requests == 2, ReleaseHost.list_requests


def log_lines(player):
    path = os.path.join(player.folder, "Tallowbrook", "tallowbrook.log")
    with open(path, encoding="utf-8", errors="replace") as log:
        return log.read().splitlines()


def case_untrusted(player, _):
    pid = player.process.pid
    check_for_updates(pid)
    text = wait_for(lambda: box_text(pid, "Check for Updates", "the error box"), 30, "its text")
    assert "Failed to connect to GitHub. Please check your internet connection." in text, text
    key("Return")
    failed = [line for line in log_lines(player) if "the release check failed: " in line]
    assert len(failed) == 1 and "certificate" in failed[0], failed


def case_tampered(player, tmp):
    pid = player.process.pid
    before = os.stat(player.program)
    check_for_updates(pid)
    answer_yes_to_question(player)
    text = wait_for(lambda: box_text(pid, "Error", "the refusal"), 30, "its text")
    assert "The update download does not match its published checksum. Nothing was changed." \
        in text, text
    key("Return")
    after = os.stat(player.program)
    assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns), \
        "the program was replaced"
    assert not aside_folders(player.program)
    assert not temporary_leftovers(tmp)
    assert player.process.poll() is None, "the player keeps running"
    refused = [line for line in log_lines(player) if "the download was refused: " in line]
    assert len(refused) == 1 and "SHA-256 digest is not the published one" in refused[0], refused


def case_install(player, _):
    copy = os.path.dirname(player.program)
    answer_yes_to_question(player)  # asked by the start-up check
    assert player.process.wait(timeout=30) == 0, "the player closes for the update"
    mark = player.env["TB_TEST_MARK"]
    wait_for(lambda: os.path.exists(mark), 60, "the new copy to start")
    with open(mark) as lines:
        result, version, _ = lines.readline().split()
    assert (result, version) == ("installed", "new"), (result, version)
    with open(os.path.join(copy, b"version.txt")) as file:
        assert file.read() == "new"
    with open(os.path.join(copy, b"Tallowbrook.ini")) as file:
        assert "ReleasePath=/releases" in file.read(), "the settings came along"
    wait_for(lambda: not aside_folders(player.program), 30,
             "the old copy to go once the new one started")


def heard_once(listener, since, news, key_name):
    """Waits until `news` has been heard since the `since`-th line of what the listener heard
    and nothing more comes, presses `key_name` to close the box, and fails when the news was
    heard more than once. The speech server hands the voice a text sentence by sentence, each
    of which takes it a few seconds: the quiet waited for is longer than any of them."""
    wait_for(lambda: any(news in text for text in listener.started_texts(since)), 60,
             "Orca to read %r" % news)
    heard = [text for _, kind, _, text in listener.wait_until_quiet(8, 90)[since:]
             if kind == "START"]
    assert sum(text.count(news) for text in heard) == 1, "heard %r" % heard
    key(key_name)
    return heard


# Per language: the captions of the two boxes, then for an older and a newer release the news
# Orca reads in the box and what the player would say before it.
HEARD = {
    "en": (("Check for Updates", "Update Available"),
           (("0.0.1", "No updates available",
             "! No updates available. You are running the latest version."),
            ("999.0", "Latest version: 999.0", "! Update available. 999.0"))),
    "fr": (("Rechercher des mises à jour", "Mise à jour disponible"),
           (("0.0.1", "Aucune mise à jour disponible",
             "! Aucune mise à jour disponible. Vous utilisez la dernière version."),
            ("999.0", "Dernière version : 999.0", "! Mise à jour disponible. 999.0"))),
}


def case_heard(player, _, listener, language):
    pid = player.process.pid
    captions, checks = HEARD[language]
    for version, news, spoken in checks:
        ReleaseHost.version = version
        since = len(listener.heard())
        check_for_updates(pid, language)
        heard = heard_once(listener, since, news, "Escape")
        assert spoken not in spoken_lines(player.speech_log), (spoken, heard)
        wait_for(lambda: not any(windows_named(pid, caption) for caption in captions), 10,
                 "the box to close")


def stop_stand_ins(mark):
    """Ends the stand-in programs the script started, by the pids they wrote down."""
    if not os.path.exists(mark):
        return
    with open(mark) as lines:
        for line in lines:
            try:
                os.kill(int(line.split()[-1]), signal.SIGKILL)
            except (ValueError, IndexError, ProcessLookupError):
                pass


CASES = {
    "latest": (case_latest, {"version": "0.0.1"}),
    "latest_fr": (case_latest_fr, {"version": "0.0.1", "language": "fr"}),
    "cancel": (case_cancel, {"hold_back": True}),
    "ended": (case_ended, {"hold_back": True}),
    "tampered": (case_tampered, {"tamper": True}),
    "untrusted": (case_untrusted, {"no_ca": True}),
    "asked": (case_asked, {"version": "0.0.1", "startup": True, "slow_list": True}),
    "install": (case_install, {"startup": True}),
    "heard": (case_heard, {"orca": True}),
    "heard_fr": (case_heard, {"orca": True, "language": "fr"}),
}


def main():
    executable, case = sys.argv[1], sys.argv[2]
    run, options = CASES[case]
    ReleaseHost.version = options.get("version", "999.0")
    ReleaseHost.archive = archive_bytes()
    ReleaseHost.served = ReleaseHost.archive
    if options.get("tamper"):  # as long as the real one, one byte changed
        ReleaseHost.served = ReleaseHost.archive[:-1] + bytes([ReleaseHost.archive[-1] ^ 1])
    ReleaseHost.hold_back = options.get("hold_back", False)
    ReleaseHost.slow_list = options.get("slow_list", False)
    with tempfile.TemporaryDirectory(prefix="tb-update-") as scratch:
        ca, cert, cert_key = make_certificates(scratch)
        server = Server(("127.0.0.1", 0), ReleaseHost)
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(cert, cert_key)
        server.socket = tls.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        settings = ("[General]\nLanguage=%s\n[Playback]\nCheckForUpdates=%d\n"
                    "ReleaseHost=https://127.0.0.1:%d\nReleasePath=/releases\n"
                    % (options.get("language", "en"), 1 if options.get("startup") else 0,
                       server.server_address[1]))
        tmp = os.path.join(scratch, "tmp")
        os.mkdir(tmp)
        mark = os.path.join(scratch, "mark.log")
        try:
            env = {"TMPDIR": tmp, "TB_TEST_MARK": mark,
                   "TALLOWBROOK_UPDATE_CA_FILE": "" if options.get("no_ca") else ca}
            if options.get("orca"):
                with listening_desktop(scratch) as listener:
                    with portable_player(executable, settings, place=b"app",
                                         env=dict(env, **listener.env)) as player:
                        run(player, tmp, listener, options.get("language", "en"))
            else:
                with window_manager(), portable_player(executable, settings, place=b"app",
                                                       env=env) as player:
                    player.executable = executable
                    run(player, tmp)
        finally:
            ReleaseHost.release.set()
            server.shutdown()
            stop_stand_ins(mark)
    print("self-update %s: ok" % case)


if __name__ == "__main__":
    main()
