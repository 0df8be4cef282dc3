"""A terminal for the full-screen commands (LIST, SELECT, the pop-up
windows): the shell in a private tmux server with its session host, bells
counted, and waits for what the screen shows."""
import os
import time

import harness


class Pane:
    def __init__(self, qora, base, work, run, name="pane"):
        # A directory of its own for each server's socket and bell count.
        own = os.path.join(base, name)
        os.mkdir(own)
        self.bells = os.path.join(own, "bells")
        cmd = (f"env -u QORASESSION QORARUNTIME={run} HOME={base} XDG_CONFIG_HOME={base} "
               f"PATH=/usr/bin:/bin LANG=C.UTF-8 {qora}")
        self.srv = harness.Server(own, run, f"cd {work} && {cmd}; sleep 30", cols=80, rows=25)
        self.srv("set", "-g", "monitor-bell", "on")
        self.srv("set", "-g", "bell-action", "any")
        self.srv("set-hook", "-g", "alert-bell", f"run-shell 'echo b >> {self.bells}'")

    def rows(self):
        return self.srv.screen().split("\n")

    def keys(self, *keys):
        self.srv("send-keys", "-t", "0", *keys)

    def type(self, text):
        self.srv("send-keys", "-t", "0", "-l", text)

    def wait(self, pred, what, timeout=20):
        for _ in range(int(timeout / 0.05)):
            r = self.rows()
            if pred(r):
                return r
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}; screen:\n" + "\n".join(self.rows()))

    def row(self, n, text, what=None):
        return self.wait(lambda r: len(r) > n and r[n].startswith(text), what or f"row {n} {text!r}")

    def bell_count(self):
        try:
            with open(self.bells) as f:
                return len(f.read().split())
        except FileNotFoundError:
            return 0

    def prompt(self):
        return self.wait(lambda r: any(x.startswith("[c:") for x in r), "the prompt")

    def line(self, text):
        """Types a command line and Enter."""
        self.type(text)
        self.keys("Enter")


def check_terminal(p, failures, how):
    """The prompt is back on a clean line, the cursor shown, colours plain."""
    rows = p.prompt()
    cursor = p.srv("display", "-p", "-t", "0", "#{cursor_flag} #{cursor_y}").stdout.split()
    if cursor[0] != "1":
        failures.append(f"after {how} the cursor is hidden")
    y = int(cursor[1])
    if not rows[y].startswith("[c:"):
        failures.append(f"after {how} the cursor is not on the prompt's row: {rows[y]!r}")
    coloured = p.srv("capture-pane", "-p", "-e", "-t", "0").stdout.split("\n")[y]
    if "\x1b[" in coloured.replace("\x1b[39m", "").replace("\x1b[49m", "").replace("\x1b[0m", ""):
        failures.append(f"after {how} the prompt row has colours: {coloured!r}")
