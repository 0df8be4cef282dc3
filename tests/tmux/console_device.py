#!/usr/bin/env python3
"""Reading the console as a device at a real terminal: Ctrl+Z ends COPY CON
and TEE at once (the terminal's suspend character would eat it and the next
command lines would go into the file), and the terminal's modes are back
afterwards. Runs the shell in a private tmux server; skipped when tmux is
missing."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
from harness import SKIP, Server, qora_or_skip, work_dirs  # noqa: E402


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        return repr(e).encode()


def main():
    qora = qora_or_skip()
    if not qora:
        return SKIP
    failures = []
    with work_dirs("qora-tty-") as (base, work, run):
        tmux = Server(base, run, f"cd {work} && {qora}; sleep 60")
        try:
            if not tmux.wait_for("]"):
                return 1
            tty = tmux("display-message", "-p", "#{pane_tty}").stdout.strip()

            def reading():
                # The reader has set the terminal up (typed-ahead keys would
                # meet the old modes).
                end = time.time() + 10
                while time.time() < end:
                    out = subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True).stdout
                    if "eol = ^Z" in out:
                        return True
                    time.sleep(0.05)
                return False

            # Each command is typed at its own prompt: keys typed ahead of a
            # reader would meet the modes of the one before.
            prompt = "work]"
            steps = [
                ("copy con note.txt", ["line one", "Enter", "line two", "C-z"]),
                ("tee t.txt", ["tee line", "Enter", "C-z"]),
                ("stty -a > modes.txt", []),
            ]
            for n, (command, keys) in enumerate(steps, 1):
                if not tmux.wait_for(prompt, n):
                    return 1
                tmux("send-keys", "-l", command)
                tmux("send-keys", "Enter")
                if keys and not reading():
                    failures.append(f"{command}: the terminal was not set up for reading")
                    break
                for k in keys:
                    if k in ("Enter", "C-z"):
                        tmux("send-keys", k)
                    else:
                        tmux("send-keys", "-l", k)
            if not tmux.wait_for(prompt, len(steps) + 1):
                return 1
            note = read(os.path.join(work, "note.txt"))
            tee = read(os.path.join(work, "t.txt"))
            modes = read(os.path.join(work, "modes.txt")).decode(errors="replace")
            if note != b"line one\nline two":
                failures.append(f"COPY CON wrote {note!r}")
            if tee != b"tee line\n":
                failures.append(f"TEE wrote {tee!r}")
            if "susp = ^Z" not in modes or "eol = <undef>" not in modes:
                failures.append("terminal modes not restored:\n" + modes)
            if failures:
                failures.append(tmux.screen())
        finally:
            tmux.kill()
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
