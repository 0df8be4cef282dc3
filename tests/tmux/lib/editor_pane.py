"""A shell in its own session host inside a private tmux server, for the
line editor's tests: keys go in with send-keys, the screen comes back with
capture-pane, and every wait is for what the screen shows."""
import os
import subprocess
import time

PROMPT = "qp>"


class EditorPane:
    def __init__(self, qora, base, cols=80, rows=25, ini=None, name="t"):
        self.base = base
        self.work = os.path.join(base, "work")
        run = os.path.join(base, "run")
        cfg = os.path.join(base, "cfg")
        for d in (self.work, run, os.path.join(cfg, "qora")):
            os.makedirs(d, mode=0o700, exist_ok=True)
        if ini is not None:
            with open(os.path.join(cfg, "qora", "QORA.INI"), "w") as f:
                f.write(ini)
        self.log = os.path.join(base, f"{name}.out")
        self.tmux = ["tmux", "-L", f"qora-ed-{name}-{os.getpid()}", "-f", "/dev/null"]
        # No QORASESSION: the shell becomes a session with its own host.
        cmd = (f"env -u TMUX -u QORASESSION QORARUNTIME={run} HOME={base} XDG_CONFIG_HOME={cfg} "
               f"PATH=/usr/bin:/bin LANG=C.UTF-8 TERM=xterm 'PROMPT={PROMPT.replace('>', '$g')}' "
               f"{os.path.abspath(qora)}; echo EXIT=$?; sleep 60")
        self.run(["new-session", "-d", "-s", "t", "-x", str(cols), "-y", str(rows), "-c", self.work, cmd])
        # What the pane's programs write, for the escape sequences a capture cannot show.
        self.run(["pipe-pane", "-t", "t", "-o", f"cat >> {self.log}"])

    def run(self, args):
        return subprocess.run(self.tmux + args, stdin=subprocess.DEVNULL, capture_output=True, text=True)

    def text(self, colours=False):
        return self.run(["capture-pane", "-p", "-N"] + (["-e"] if colours else []) + ["-t", "t"]).stdout

    def rows(self):
        return self.text().split("\n")

    def cursor(self):
        out = self.run(["display", "-p", "-t", "t", "#{cursor_y} #{cursor_x}"]).stdout.split()
        return int(out[0]), int(out[1])

    def output(self):
        try:
            with open(self.log, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def keys(self, *names):
        self.run(["send-keys", "-t", "t", *names])

    def type(self, text):
        self.run(["send-keys", "-t", "t", "-l", text])

    def wait(self, pred, timeout=15):
        end = time.time() + timeout
        while time.time() < end:
            t = self.text()
            if pred(t):
                return t
            time.sleep(0.05)
        return None

    def line(self):
        """The text after the last prompt, its wrapped rows joined."""
        rows = self.run(["capture-pane", "-p", "-J", "-t", "t"]).stdout.split("\n")
        at = max((i for i, r in enumerate(rows) if r.startswith(PROMPT)), default=-1)
        return rows[at][len(PROMPT):].rstrip() if at >= 0 else None

    def wait_line(self, expected, timeout=15):
        """Waits until the line being edited reads `expected`."""
        end = time.time() + timeout
        while time.time() < end:
            if self.line() == expected:
                return True
            time.sleep(0.05)
        return False

    def command(self, line, marker=None):
        """Runs a line and waits for the next prompt (and `marker` after it)."""
        before = self.prompts_seen()
        self.type(line)
        self.keys("Enter")
        return self.wait(lambda t: self.prompts_seen() > before and (marker is None or marker in t))

    def prompts_seen(self):
        """Prompts drawn so far (in what the pane's programs wrote)."""
        return self.output().count(PROMPT.encode())

    def kill(self):
        self.run(["kill-server"])
