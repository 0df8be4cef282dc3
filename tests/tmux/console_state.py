#!/usr/bin/env python3
"""The console's state at a real terminal: Ctrl+D at an empty prompt is no
end of input (a hang-up is), Ctrl+C gives back a cursor a program hid and
shows "^C" at INKEY, a program killed by a signal leaves no application
keypad, cursor keys or alternate screen behind, and in a locale that is not
UTF-8 the session's screen model reads the shell's code-page bytes. Runs the
shell in private tmux servers; skipped when tmux is missing."""
import fcntl
import os
import pty
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
from harness import SKIP, Server, qora_or_skip, work_dirs  # noqa: E402


class Checks:
    def __init__(self):
        self.failures = []

    def __call__(self, cond, what, screen=""):
        if not cond:
            self.failures.append(f"{what}\n{screen}")


def flags(tmux):
    out = tmux("display-message", "-p", "#{cursor_flag} #{keypad_cursor_flag} #{keypad_flag} #{alternate_on}")
    return out.stdout.split()


def flag_becomes(tmux, index, value, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        if flags(tmux)[index:index + 1] == [value]:
            return True
        time.sleep(0.05)
    return False


def typed(tmux, line, marker, count=2):
    tmux("send-keys", "-l", line)
    tmux("send-keys", "Enter")
    return tmux.wait_for(marker, count)


def ctrl_d_at_prompt(tmux, check, what):
    check(tmux.wait_for("]"), "no prompt", tmux.screen())
    tmux("send-keys", "C-d")
    check(typed(tmux, "echo alive", "alive") and "EXIT=" not in tmux.screen(),
          f"Ctrl+D at an empty prompt ended the shell ({what})", tmux.screen())


def line_input(qora, base, work, run, check):
    """With LineIn (the terminal's own line input)."""
    # Without QORASESSION the shell has a console (a session host of its own).
    tmux = Server(base, run, f"cd {work} && env -u QORASESSION {qora} //LineIn=Yes; echo EXIT=$?; sleep 60")
    try:
        ctrl_d_at_prompt(tmux, check, "LineIn")

        typed(tmux, "sh -c \"printf '\\033[?25l'\" & echo hid", "hid")
        check(flag_becomes(tmux, 0, "0"), "the program did not hide the cursor", tmux.screen())
        time.sleep(0.3)
        tmux("send-keys", "C-c")
        check(flag_becomes(tmux, 0, "1"), "Ctrl+C left the cursor hidden", tmux.screen())

        typed(tmux, "inkey Key? %%k & echo not here", "Key?", 1)
        time.sleep(0.3)
        tmux("send-keys", "C-c")
        check(tmux.wait_for("Key? ^C"), "no ^C at INKEY", tmux.screen())

        typed(tmux, "sh -c \"printf '\\033[?1h\\033=\\033[?1049h\\033[?25l'; kill -9 $$\" & echo next", "next")
        check(flags(tmux) == ["1", "0", "0", "0"],
              f"modes left by a killed program: {flags(tmux)} (cursor, cursor keys, keypad, alternate)",
              tmux.screen())
        check("not here" not in tmux.screen().replace("echo not here", ""), "INKEY's line went on", tmux.screen())
        typed(tmux, "exit", "EXIT=", 1)
    finally:
        tmux.kill()


def editor(qora, base, work, run, check):
    tmux = Server(base, run, f"cd {work} && env -u QORASESSION {qora}; echo EXIT=$?; sleep 60")
    try:
        ctrl_d_at_prompt(tmux, check, "line editor")
    finally:
        tmux.kill()


def eight_bit_model(qora, base, work, run, check):
    """A session host in the C locale: box lines join, @READSCR reads code-page bytes."""
    tmux = Server(base, run, f"cd {work} && env -u QORASESSION LC_ALL=C LANG=C {qora}; sleep 60")
    try:
        check(tmux.wait_for("]"), "no prompt", tmux.screen())
        typed(tmux, "cls & drawbox 5 10 15 50 1 white on blue & drawhline 10 10 41 1 white on blue & "
              "echo [%@ascii[%@readscr[10,10,1]]] [%@ascii[%@readscr[5,10,1]]] "
              "[%@ascii[%@readscr[10,11,1]]] sess=%QORASESSION", "sess=", 1)
        time.sleep(0.5)
        check("[195] [218] [196] sess=" in tmux.screen(), "the 8-bit model misreads the box", tmux.screen())
    finally:
        tmux.kill()


def hang_up(qora, run, check):
    """A terminal that goes away ends the shell, with or without being its
    controlling terminal."""
    env = dict(os.environ, QORARUNTIME=run, QORASESSION="test", TERM="xterm")
    for ctty in (True, False):
        master, slave = pty.openpty()

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        p = subprocess.Popen([qora, "//LineIn=Yes"], stdin=slave, stdout=slave, stderr=slave, env=env,
                             preexec_fn=own_terminal if ctty else os.setsid)
        os.close(slave)
        time.sleep(0.5)
        os.close(master)
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            check(False, f"the shell outlived its terminal (controlling terminal: {ctty})")


def main():
    qora = qora_or_skip()
    if not qora:
        return SKIP
    check = Checks()
    # A tmux server per scenario: a killed one may still hold its socket.
    for scenario in (line_input, editor, eight_bit_model):
        with work_dirs("qora-state-") as (base, work, run):
            scenario(qora, base, work, run, check)
    with work_dirs("qora-state-") as (base, work, run):
        hang_up(qora, run, check)
    for f in check.failures:
        print("FAIL:", f)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
