"""A shell in its own session host inside a private tmux server, for the
tests of the line editor and the full-screen commands: keys go in with
send-keys, the screen comes back with capture-pane, bells are counted, and
every wait is for what the screen shows."""
import os
import re
import subprocess
import time

import harness

PROMPT = "qp>"


class EditorPane:
    def __init__(self, qora, base, cols=80, rows=25, ini=None, name="t", after="echo EXIT=$?"):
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
               f"{os.path.abspath(qora)}; {after}; sleep 60")
        self.run(["new-session", "-d", "-s", "t", "-x", str(cols), "-y", str(rows), "-c", self.work, cmd])
        # What the pane's programs write, for the escape sequences a capture cannot show.
        self.run(["pipe-pane", "-t", "t", "-o", f"cat >> {self.log}"])
        self.bell_log = os.path.join(base, f"{name}.bells")
        for option in (["monitor-bell", "on"], ["bell-action", "any"]):
            self.run(["set", "-g"] + option)
        self.run(["set-hook", "-g", "alert-bell", f"run-shell 'echo b >> {self.bell_log}'"])
        self.started = 0

    def run(self, args):
        return subprocess.run(self.tmux + args, stdin=subprocess.DEVNULL, capture_output=True, text=True)

    def text(self, colours=False):
        # Blanks at a row's end are dropped, written or not: what the eye sees.
        return self.run(["capture-pane", "-p"] + (["-e"] if colours else []) + ["-t", "t"]).stdout

    def looks(self):
        """What each row looks like: (character, colours) per cell, a blank
        with only its background, blanks in the default colours at a row's
        end dropped. Equal looks mean an equal screen, however the colour
        changes were written."""
        looks = []
        state = {}
        for row in self.text(colours=True).split("\n"):
            cells = []
            for sgr, ch in re.findall(r"(\x1b\[[0-9;]*m)|(.)", row):
                if sgr:
                    for code in (sgr[2:-1] or "0").split(";"):
                        code = int(code or 0)
                        if code == 0:
                            state = {}
                        elif 30 <= code <= 37 or 90 <= code <= 97 or code == 39:
                            state["fg"] = code
                        elif 40 <= code <= 47 or 100 <= code <= 107 or code == 49:
                            state["bg"] = code
                        elif code in (22, 23, 24, 25, 27):
                            state.pop(code - 20, None)
                        else:
                            state[code] = True
                    continue
                bg = state.get("bg", 49)
                cells.append((" ", bg) if ch == " " else (ch, tuple(sorted((str(k), v) for k, v in state.items() if v not in (39, 49)))))
            while cells and cells[-1] == (" ", 49):
                cells.pop()
            looks.append(cells)
        return looks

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

    def start(self, line):
        """Types a line that starts a full-screen command, and Enter."""
        self.started = self.prompts_seen()
        self.type(line)
        self.keys("Enter")

    def wait_prompt(self):
        """Waits for the prompt after what `start` started."""
        return self.wait_rows(lambda r: self.prompts_seen() > self.started, "the prompt")

    def wait_rows(self, pred, what, timeout=20):
        """Waits until pred(rows) holds; the rows, or AssertionError with the screen."""
        end = time.time() + timeout
        while time.time() < end:
            rows = self.rows()
            if pred(rows):
                return rows
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}; screen:\n{self.text()}")

    def wait_row(self, n, text):
        """Waits until row n starts with `text`."""
        return self.wait_rows(lambda r: len(r) > n and r[n].startswith(text), f"row {n} {text!r}")

    def bells(self):
        """Bells rung in the pane so far."""
        try:
            with open(self.bell_log) as f:
                return len(f.read().split())
        except FileNotFoundError:
            return 0

    def terminal_problems(self):
        """After a full-screen command: the prompt on the cursor's row, the
        cursor shown, the prompt's row in the default colours."""
        problems = []
        flag, y = self.run(["display", "-p", "-t", "t", "#{cursor_flag} #{cursor_y}"]).stdout.split()
        rows = self.rows()
        if flag != "1":
            problems.append("the cursor is hidden")
        if not rows[int(y)].startswith(PROMPT):
            problems.append(f"the cursor is not on the prompt's row: {rows[int(y)]!r}")
        coloured = self.text(colours=True).split("\n")[int(y)]
        if re.search(r"\x1b\[[0-9;]*m", re.sub(r"\x1b\[(0|39|49)?m", "", coloured)):
            problems.append(f"the prompt's row has colours: {coloured!r}")
        return problems

    def prompts_seen(self):
        """Prompts drawn so far (in what the pane's programs wrote)."""
        return self.output().count(PROMPT.encode())

    def shell_pid(self):
        """The shell's process: the session host's child."""
        def children(pid):
            out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True, text=True).stdout
            return [int(x) for x in out.split()]
        pid = int(self.run(["display", "-p", "-t", "t", "#{pane_pid}"]).stdout)
        for _ in range(2):
            kids = children(pid)
            if not kids:
                return None
            pid = kids[0]
        return pid

    def kill(self):
        harness.kill_and_wait(lambda *args: self.run(list(args)))


def run_scenario(qora, base, scenario, failures, **pane):
    """Runs scenario(pane, failures) in a fresh pane from its first prompt on;
    a wait that timed out becomes a failure."""
    p = EditorPane(qora, base, **pane)
    try:
        p.wait_rows(lambda r: any(x.startswith(PROMPT) for x in r), "the first prompt")
        scenario(p, failures)
    except AssertionError as e:
        failures.append(str(e))
    finally:
        p.kill()


def run_scenarios(prefix, *scenarios):
    """The test's main: each scenario(qora, base, fail) gets a directory of
    its own; fail(what, pane) records a failure with the pane's screen.
    Returns the exit code (77 without tmux)."""
    qora = harness.qora_or_skip()
    if not qora:
        return harness.SKIP
    failures = []

    def fail(what, pane):
        failures.append(what + "\n" + pane.text())

    with harness.work_dirs(prefix) as (base, work, run):
        base = os.path.realpath(base)
        for i, scenario in enumerate(scenarios):
            scenario(qora, os.path.join(base, f"s{i}"), fail)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0
