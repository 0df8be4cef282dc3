"""What the terminal tests share: the --qora argument, the skip when tmux is
missing, private work and runtime directories, and a private tmux server
running one shell command."""
import argparse
import contextlib
import os
import shutil
import signal
import subprocess
import tempfile
import time

SKIP = 77


def qora_or_skip():
    """The shell under test, or None (with the reason printed) without tmux."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--qora", required=True)
    qora = os.path.abspath(ap.parse_args().qora)
    if not shutil.which("tmux"):
        print("tmux not installed")
        return None
    return qora


@contextlib.contextmanager
def work_dirs(prefix):
    """Yields (base, work, run): a temporary base with a work directory and a
    private runtime directory, both 0700."""
    base = tempfile.mkdtemp(prefix=prefix)
    try:
        work = os.path.join(base, "work")
        run = os.path.join(base, "run")
        os.mkdir(work, 0o700)
        os.mkdir(run, 0o700)
        yield base, work, run
    finally:
        # Shells still ending after the server went put their lock file back
        # for a moment: try again until the tree is gone.
        for _ in range(100):
            shutil.rmtree(base, ignore_errors=True)
            if not os.path.exists(base):
                break
            time.sleep(0.05)


class Server:
    """A private tmux server with one window running `command` (None: the
    login shell tmux starts from $SHELL); `env` adds to its environment."""

    def __init__(self, base, run, command, cols=100, rows=30, scrollback=0, env=None):
        self.sock = os.path.join(base, "tmux.sock")
        self.env = dict(os.environ, QORARUNTIME=run, QORASESSION="test", HOME=base, TERM="xterm")
        self.env.pop("TMUX", None)
        self.env.pop("XDG_CONFIG_HOME", None)  # the private HOME's then
        self.env.update(env or {})
        self.scrollback = scrollback
        self("-f", "/dev/null", "new-session", "-d", "-x", str(cols), "-y", str(rows), *([command] if command else []))

    def __call__(self, *args):
        return subprocess.run(["tmux", "-S", self.sock, *args], env=self.env, capture_output=True, text=True)

    def screen(self):
        extra = ["-S", f"-{self.scrollback}"] if self.scrollback else []
        return self("capture-pane", "-p", *extra).stdout

    def wait_for(self, text, count=1, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            if self.screen().count(text) >= count:
                return True
            time.sleep(0.05)
        print(f"timed out waiting for {text!r} ({count}); screen:\n{self.screen()}")
        return False

    def kill(self):
        kill_and_wait(self)


def kill_and_wait(tmux):
    """Ends a tmux server (`tmux(*args)` runs a command of it) and waits until
    the programs of its panes and their children are gone, so that none still
    writes into the private directories while they are removed. One that
    outlives the hang-up by ten seconds (a sanitizer's exit-time check can
    hang once its terminal is gone) is killed."""
    panes = [int(p) for p in tmux("list-panes", "-a", "-F", "#{pane_pid}").stdout.split()]
    table = subprocess.run(["ps", "-e", "-o", "pid=,ppid="], capture_output=True, text=True).stdout
    children = {}
    for row in table.splitlines():
        pid, ppid = (int(x) for x in row.split())
        children.setdefault(ppid, []).append(pid)
    pids, todo = [], list(panes)
    while todo:
        pid = todo.pop()
        pids.append(pid)
        todo.extend(children.get(pid, []))
    tmux("kill-server")

    def alive(pid):
        try:
            os.kill(pid, 0)
            return True
        except OSError:
            return False
    end = time.time() + 10
    while time.time() < end and any(alive(p) for p in pids):
        time.sleep(0.05)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
