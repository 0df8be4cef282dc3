#!/usr/bin/env python3
"""The key reader at a real terminal: escape sequences become PC key codes,
INKEY's key lists, timeouts and the @ values, DELAY cut short by Ctrl+C, and
the terminal's modes put back after every read, also after a crash.
Runs in a private tmux server; skipped when tmux is missing."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import harness  # noqa: E402

SKIP = 77

# tmux key name (or literal text with a leading "="), and the code ReadKey gives.
KEYS = [
    ("Up", 0x148), ("F1", 0x13B), ("M-x", 0x12D), ("C-Left", 0x173), ("Enter", 13),
    ("Escape", 27), ("BSpace", 8), ("C-h", 127), ("BTab", 0x10F), ("F12", 0x186),
    ("S-F1", 0x154), ("C-F5", 0x162), ("M-F10", 0x171), ("Home", 0x147), ("End", 0x14F),
    ("PPage", 0x149), ("NPage", 0x151), ("IC", 0x152), ("DC", 0x153), ("C-Home", 0x177),
    ("C-Right", 0x174), ("M-1", 0x178), ("M-0", 0x181), ("M-a", 0x11E),
    ("=\x1b[27;5;13~", 10),  # Ctrl+Enter as xterm reports it
    ("=\x1b[13;5u", 10),     # and in the CSI u form
    ("=\x1b[[A", 0x13B),     # the Linux console's F1
    ("=\x1b[200~", None),    # a sequence of no key: dropped
    ("a", 0x61),
]

BATCH = r"""@echo off
inkey /k"yn" Continue? %%ans
echo ans=[%ans]
inkey /k"yn" Again? %%ans
echo ans=[%ans]
inkey Key? %%k
echo k=[%k]
set w=old
inkey /w1 Wait? %%w
echo w=[%w]
inkey /k"[Esc][F1]" Fkey? %%f
echo f=[%f]
pause Paused
echo paused done
delay 100
echo after delay
"""


class Tmux:
    def __init__(self, base, env):
        self.base = base
        self.sock = os.path.join(base, "tmux.sock")
        self.env = env
        self.count = 0

    def start(self, cmd):
        # A server of its own for each check: a killed one may still hold its socket.
        harness.kill_and_wait(self)
        self.count += 1
        self.sock = os.path.join(self.base, f"tmux{self.count}.sock")
        self("-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "50", cmd)

    def __call__(self, *args):
        return subprocess.run(["tmux", "-S", self.sock, *args], env=self.env, capture_output=True, text=True)

    def screen(self):
        return self("capture-pane", "-p").stdout

    def wait_for(self, text, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            if text in self.screen():
                return True
            time.sleep(0.05)
        print(f"timed out waiting for {text!r}; screen:\n{self.screen()}")
        return False

    def send(self, key):
        if key.startswith("="):
            self("send-keys", "-l", key[1:])
        else:
            self("send-keys", key)


def key_codes(tmux, work, keycodes):
    cmd = f"cd {work} && stty -g > before && {keycodes}; stty -g > after; echo done; sleep 60"
    tmux.start(cmd)
    if not tmux.wait_for("ready"):
        return False
    want = []
    for key, code in KEYS:
        tmux.send(key)
        time.sleep(0.2 if key == "Escape" else 0.1)  # a lone Esc is known after a short wait
        if code is not None:
            want.append(f"key {code:X}")
    tmux.send("C-c")
    time.sleep(0.1)
    tmux.send("q")
    if not tmux.wait_for("done"):
        return False
    lines = [l.strip() for l in tmux.screen().splitlines() if l.startswith(("key", "break"))]
    want += ["break", "key 71"]
    if lines != want:
        print("codes differ:\n" + "\n".join(f"{g!r:14} {w!r}" for g, w in zip(lines + [""] * 40, want)))
        return False
    return modes_kept(work)


def modes_kept(work):
    with open(os.path.join(work, "before")) as f, open(os.path.join(work, "after")) as g:
        before, after = f.read(), g.read()
    if before != after:
        print(f"terminal modes not restored:\n{before}\n{after}")
        return False
    return True


def crash_restores(tmux, work, keycodes):
    # Under AddressSanitizer the program's own crash handler must get the
    # signal, not the sanitizer's.
    cmd = (f"cd {work} && stty -g > before && ASAN_OPTIONS=\"$ASAN_OPTIONS:handle_segv=0\" {keycodes};"
           " stty -g > after; echo done; sleep 60")
    tmux.start(cmd)
    if not tmux.wait_for("ready"):
        return False
    pane = tmux("display", "-p", "#{pane_pid}").stdout.strip()
    with open(f"/proc/{pane}/task/{pane}/children") as f:
        children = f.read().split()
    if len(children) != 1:
        print(f"expected one child of the pane's shell, found {children}")
        return False
    os.kill(int(children[0]), 11)  # SIGSEGV while it waits in raw mode
    if not tmux.wait_for("done"):
        return False
    return modes_kept(work)


def bell_rang(tmux):
    # The window's bell flag stays set while no client looks at the window.
    return tmux("display", "-p", "#{window_bell_flag}").stdout.strip() == "1"


def batch_interaction(tmux, work, qora):
    with open(os.path.join(work, "kbd.btm"), "w") as f:
        f.write(BATCH)
    cmd = f"cd {work} && stty -g > before && {qora} /c kbd.btm; stty -g > after; echo rc=$?; sleep 60"
    tmux.start(cmd)
    steps = [
        ("Continue? ", ["x"], None),  # not in the list: rubbed out, a beep
        (None, ["Y"], "ans=[Y]"),
        ("Again? ", ["n"], "ans=[n]"),
        ("Key? ", ["F1"], "k=[@59]"),
    ]
    for prompt, keys, result in steps:
        if prompt and not tmux.wait_for(prompt.rstrip()):
            return False
        time.sleep(0.2)
        if keys == ["x"] and bell_rang(tmux):
            print("a bell before any key was rejected")
            return False
        for k in keys:
            tmux.send(k)
        if keys == ["x"]:
            time.sleep(0.3)
            if not bell_rang(tmux):
                print("INKEY /K did not beep at a key outside its list")
                return False
        if result and not tmux.wait_for(result):
            return False
    if not tmux.wait_for("Wait?"):
        return False
    shown = time.time()
    if not tmux.wait_for("w=[old]"):
        return False
    waited = time.time() - shown
    if not 0.8 <= waited <= 2.5:
        print(f"INKEY /W1 waited {waited:.2f} s")
        return False
    if not tmux.wait_for("Fkey?"):
        return False
    for k in ["a", "F1"]:
        time.sleep(0.3)
        tmux.send(k)
    if not tmux.wait_for("f=[@59]"):
        return False
    if not tmux.wait_for("Paused"):
        return False
    time.sleep(0.2)
    tmux.send("z")
    if not tmux.wait_for("paused done"):
        return False
    time.sleep(0.5)
    started = time.time()
    tmux.send("C-c")
    if not tmux.wait_for("Cancel batch job "):
        return False
    if time.time() - started > 5:
        print("DELAY was not cut short")
        return False
    tmux.send("n")
    if not tmux.wait_for("after delay") or not tmux.wait_for("rc="):
        return False
    s = tmux.screen()
    for want in ["Continue? Y\n", "Again? n\n", "Key?\n", "Wait?\n", "Fkey?\n", "Paused\n"]:
        if want not in s + "\n":
            print(f"missing {want!r} on the screen:\n{s}")
            return False
    if "Continue? x" in s or "Fkey? a" in s:
        print("a rejected key stayed on the screen:\n" + s)
        return False
    return modes_kept(work)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qora", required=True)
    qora = os.path.abspath(ap.parse_args().qora)
    keycodes = os.path.join(os.path.dirname(qora), "qora_keycodes")
    if not shutil.which("tmux"):
        print("tmux not installed")
        return SKIP
    if not os.path.exists(keycodes):
        print("qora_keycodes not built")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="qora-keys-") as base:
        work = os.path.join(base, "work")
        run = os.path.join(base, "run")
        os.mkdir(work, 0o700)
        os.mkdir(run, 0o700)
        env = dict(os.environ, QORARUNTIME=run, QORASESSION="test", HOME=base, TERM="xterm",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("TMUX", None)
        tmux = Tmux(base, env)
        try:
            for check in (lambda: key_codes(tmux, work, keycodes),
                          lambda: crash_restores(tmux, work, keycodes),
                          lambda: batch_interaction(tmux, work, qora)):
                if not check():
                    return 1
        finally:
            harness.kill_and_wait(tmux)
    return 0


if __name__ == "__main__":
    sys.exit(main())
