#!/usr/bin/env python3
"""Sessions inside tmux: START opens tmux windows (named by the title) and
waits for related ones (their result, a killed runner, Ctrl+C); WINDOW and
batch-file titles reach the pane title and the window name; a transient
shell changes no title; a program linking a GUI toolkit runs away from the
terminal and the prompt comes back at once; HELP opens the reference in a
window of its own. Skipped when tmux is missing."""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
from harness import SKIP, Server, qora_or_skip, work_dirs  # noqa: E402


class Session(Server):
    def windows(self):
        out = self("list-windows", "-F", "#{window_index}\t#{window_name}\t#{pane_pid}").stdout
        return [line.split("\t") for line in out.splitlines()]

    def window(self, name):
        return next((w for w in self.windows() if w[1] == name), None)

    def titles(self):
        return self("display-message", "-p", "-t", ":0", "#{pane_title}|#{window_name}").stdout.strip()

    def type(self, line):
        self("send-keys", "-t", ":0", "-l", line)
        self("send-keys", "-t", ":0", "Enter")

    def until(self, pred, what, timeout=15):
        end = time.time() + timeout
        while time.time() < end:
            if pred():
                return True
            time.sleep(0.1)
        print(f"timed out: {what}; windows {self.windows()}; titles {self.titles()}\n{self.screen()}")
        return False

    def screen(self):
        return self("capture-pane", "-p", "-t", ":0").stdout


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def main():
    qora = qora_or_skip()
    if not qora:
        return SKIP
    gui = os.path.join(os.path.dirname(qora), "qora_gui_program")
    with work_dirs("qora-sess-") as (base, work, run):
        with open(os.path.join(work, "titled.btm"), "w") as f:
            f.write('@echo off\nwindow "x"\npause\necho batch done\n')
        # No QORASESSION: the shell has a console (and so a title). A display
        # name makes GUI programs open windows of their own.
        shell = f"cd {work} && env -u QORASESSION DISPLAY=:97 {qora}; sleep 60"
        t = Session(base, run, shell, rows=30)
        try:
            return drive(t, work, qora, gui)
        finally:
            t.kill()


def shell_form(path):
    return "C:" + path.replace("/", "\\")


def drive(t, work, qora, gui):
    qora, gui = shell_form(qora), shell_form(gui)
    if not t.until(lambda: "]" in t.screen(), "first prompt"):
        return 1
    # A titled text session runs its command in a new window and closes.
    t.type('start "T" /c dir ^> listing.txt ^& pause')
    if not t.until(lambda: t.window("T"), "window T"):
        return 1
    if not t.until(lambda: "Directory of" in read(os.path.join(work, "listing.txt")), "DIR in window T"):
        return 1
    t("send-keys", "-t", ":" + t.window("T")[0], "Enter")
    if not t.until(lambda: not t.window("T"), "window T closes"):
        return 1

    # START alone: a command processor that stays, in the background.
    before = len(t.windows())
    t.type("start")
    if not t.until(lambda: len(t.windows()) == before + 1, "START alone opens a window"):
        return 1
    if t("display-message", "-p", "#{window_index}").stdout.strip() != "0":
        print("START alone brought its window forward")
        return 1
    new = next(w for w in t.windows() if w[0] != "0")
    if not t.until(lambda: "]" in t("capture-pane", "-p", "-t", ":" + new[0]).stdout, "a prompt in the new window"):
        return 1
    t("kill-window", "-t", ":" + new[0])

    # A related session's result becomes the exit code.
    t.type("start /wait /c exit 5 & echo rc=%? last=%_?")
    if not t.until(lambda: "rc=5 last=5" in t.screen(), "START /WAIT result"):
        return 1

    # Its runner killed outright: the wait ends with a result all the same.
    t.type('start "W" /wait /c sleep 60 & echo killed=%?')
    if not t.until(lambda: t.window("W"), "window W"):
        return 1
    os.kill(int(t.window("W")[2]), signal.SIGKILL)
    if not t.until(lambda: "killed=137" in t.screen(), "wait ends after the kill"):
        return 1

    # Ctrl+C while waiting stops the session and abandons the line.
    t.type('start "B" /wait /c sleep 60 & echo not-this')
    if not t.until(lambda: t.window("B"), "window B"):
        return 1
    t("send-keys", "-t", ":0", "C-c")
    if not t.until(lambda: not t.window("B") and "^C" in t.screen(), "Ctrl+C stops window B"):
        return 1
    if "not-this" in t.screen().replace("echo not-this", ""):
        print("the rest of the line ran after Ctrl+C:\n" + t.screen())
        return 1

    # A batch file's title lasts until it ends; then the saved title returns.
    t.type("titled.btm")
    if not t.until(lambda: t.titles() == "x|x", "batch title"):
        return 1
    t("send-keys", "-t", ":0", "Enter")
    if not t.until(lambda: "batch done" in t.screen() and t.titles() == "QORA/32 Window|QORA/32 Window",
                   "title after the batch file"):
        return 1

    # While a program runs the title is its name; then the shell's own again.
    t.type('sh -c "read x"')
    if not t.until(lambda: t.titles().startswith("SH|"), "the program's title"):
        return 1
    t("send-keys", "-t", ":0", "Enter")
    if not t.until(lambda: t.titles() == "QORA/32 Window|QORA/32 Window", "title after the program"):
        return 1

    # /N starts the program itself, without a command processor.
    t.type('start /n /wait sh -c "exit 3" & echo n=%?')
    if not t.until(lambda: "n=3" in t.screen(), "START /N result"):
        return 1

    # A transient shell sets no title (checked while it still runs).
    t.type(f'{qora} /c window "y" ^& pause')
    if not t.until(lambda: t.screen().count("Press any key") >= 2, "transient shell paused"):
        return 1
    if "y" in t.titles().split("|"):
        print("a transient shell changed the title: " + t.titles())
        return 1
    t("send-keys", "-t", ":0", "Enter")

    # A GUI program runs away from the terminal and is not waited for.
    mark = os.path.join(work, "gui.txt")
    t.type(f"{gui} {mark} 60 & echo after-gui")
    if not t.until(lambda: "after-gui" in t.screen().replace("echo after-gui", ""), "prompt after GUI program"):
        return 1
    if not t.until(lambda: read(mark).startswith("detached "), "GUI program detached"):
        print("GUI program reported: " + read(mark))
        return 1
    os.kill(int(read(mark).split()[1]), signal.SIGKILL)
    # With its output redirected it is a text program of this session.
    t.type(f"{gui} {mark} > gui-out.txt & echo text=%?")
    if not t.until(lambda: "text=7" in t.screen(), "GUI program as a text program"):
        return 1
    if not read(mark).startswith("terminal ") or "gui program ran" not in read(os.path.join(work, "gui-out.txt")):
        print("redirected GUI program: " + read(mark))
        return 1

    # HELP opens the reference at the topic in a window of its own.
    t.type("help dir")
    if not t.until(lambda: t.window("QORA Help"), "help window"):
        return 1
    index = t.window("QORA Help")[0]
    pane = lambda: t("capture-pane", "-p", "-t", ":" + index).stdout
    if not t.until(lambda: "\n   DIR\n" in pane(), "the reference at DIR"):
        print(pane())
        return 1
    t("send-keys", "-t", ":" + index, "Escape")
    if not t.until(lambda: not t.window("QORA Help"), "help window closes"):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
