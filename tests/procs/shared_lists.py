#!/usr/bin/env python3
"""Several shells (and the keeper) on one runtime directory: aliases and
history shared at once, local aliases, a child shell inheriting its parent's
settings, many shells changing the list together while one of them is
killed, listings that stay whole while another shell changes the list, and
the keeper keeping the lists after the last shell."""
import argparse
import fcntl
import os
import signal
import subprocess
import sys
import tempfile
import time

FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL " + what)


class Env:
    def __init__(self, base, qora, keeper):
        self.base = base
        self.qora = qora
        self.keeper = keeper
        self.run = os.path.join(base, "run")
        self.work = os.path.join(base, "work")
        os.mkdir(self.run, 0o700)
        os.mkdir(self.work, 0o700)
        self.env = {"PATH": "/usr/bin:/bin", "HOME": base, "XDG_CONFIG_HOME": base,
                    "QORARUNTIME": self.run, "QORASESSION": "test", "LANG": "C", "LC_ALL": "C",
                    "TERM": "dumb"}
        # A sanitizer build's settings reach every shell and the keeper.
        self.env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})

    def start(self, *args):
        """A shell reading its commands from a pipe."""
        return subprocess.Popen([self.qora, "/q", *args], cwd=self.work, env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def run_shell(self, *args, stdin=b"", env=None):
        return subprocess.run([self.qora, *args], cwd=self.work, env=dict(self.env, **(env or {})),
                              input=stdin, capture_output=True, timeout=60)

    def run_keeper(self, *args):
        p = subprocess.run([self.keeper, *args], cwd=self.work, env=self.env, capture_output=True,
                           timeout=30, stdin=subprocess.DEVNULL)
        lines = p.stdout.decode().split("\r\n")
        check(lines[0] == "QORAKEEP Version 1.0" and lines[-1] == "" and
              all(l.startswith("QORAKEEP ") for l in lines[:-1]), "keeper lines: %r" % lines)
        return p.returncode, [l[len("QORAKEEP "):] for l in lines[1:-1]]

    def path(self, name):
        return os.path.join(self.work, name)

    def objects(self):
        # Saved listings of large directories (a batch file's path under a
        # big /tmp) are no named objects.
        return sorted(n for n in os.listdir(self.run)
                      if n not in ("objects.lock", "sessions.lock") and not n.startswith("dircache."))


def send(shell, line):
    shell.stdin.write((line + "\n").encode())
    shell.stdin.flush()


def wait_file(path, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            time.sleep(0.05)
            return True
        time.sleep(0.02)
    return False


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def finish(shell):
    try:
        shell.communicate(b"exit\n", timeout=30)
    except (BrokenPipeError, ValueError):
        shell.wait(timeout=30)


def wait_gone(e, timeout=10):
    end = time.time() + timeout
    while time.time() < end and e.objects():
        time.sleep(0.05)
    return e.objects()


def held(e, names):
    """The object files some process still holds (its lock stands in the way)."""
    out = []
    for name in names:
        try:
            fd = os.open(os.path.join(e.run, name), os.O_RDWR)
        except FileNotFoundError:
            continue
        try:
            fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            out.append(name)
        finally:
            os.close(fd)
    return out


def two_shells_share_aliases_and_history(e):
    a = e.start()
    b = e.start()
    send(a, "alias x=echo shared")
    send(a, "echo typed in a")
    send(a, "echo ready > a1.txt")
    check(wait_file(e.path("a1.txt")), "first shell did not run its lines")
    send(b, "x from b > b1.txt")
    send(b, "history > b2.txt")
    check(wait_file(e.path("b2.txt")), "second shell did not run its lines")
    check(read(e.path("b1.txt")) == "shared from b\n", "alias of one shell unknown in the other: "
          + repr(read(e.path("b1.txt"))))
    hist = read(e.path("b2.txt")).splitlines()
    check("echo typed in a" in hist and "alias x=echo shared" in hist,
          "history of one shell not listed in the other: %r" % hist)
    # A shell that runs one command and its history command see them too.
    p = e.run_shell("/c", "x from c & history")
    check(p.stdout.decode().splitlines()[0] == "shared from c" and "echo typed in a" in p.stdout.decode(),
          "a /C shell does not share the lists: %r" % p.stdout.decode())

    # A shell with local aliases has a list of its own.
    c = e.start("/la")
    send(c, "alias > c1.txt")
    send(c, "alias y=echo local")
    send(c, "y only > c2.txt")
    check(wait_file(e.path("c2.txt")), "local shell did not run its lines")
    check(read(e.path("c1.txt")) == "", "local alias list not empty: " + read(e.path("c1.txt")))
    check(read(e.path("c2.txt")) == "local only\n", "local alias not defined")
    send(a, "alias > a2.txt")
    check(wait_file(e.path("a2.txt")), "first shell stopped")
    check(read(e.path("a2.txt")) == "x=echo shared\n", "local alias leaked into the global list: "
          + read(e.path("a2.txt")))
    # /LA leaves the history global; /LH gives a history of its own.
    send(c, "history > c3.txt")
    check(wait_file(e.path("c3.txt")), "local shell stopped")
    check("echo typed in a" in read(e.path("c3.txt")).splitlines(), "/LA made the history local")
    # Started after c has ended, it inherits from b (the newest shell left).
    finish(c)
    d = e.start("/lh")
    send(d, "x from d > d1.txt")
    send(d, "history > d2.txt")
    check(wait_file(e.path("d2.txt")), "local-history shell did not run its lines")
    check(read(e.path("d1.txt")) == "shared from d\n", "/LH made the aliases local")
    check(read(e.path("d2.txt")) == "x from d > d1.txt\nhistory > d2.txt\n",
          "history of a /LH shell: %r" % read(e.path("d2.txt")))
    for s in (a, b, d):
        finish(s)
    check(wait_gone(e) == [], "objects left after the last shell: %r" % e.objects())

    # The lists went with the last shell.
    p = e.run_shell("/c", "alias")
    check(p.stderr.decode().strip() == "No aliases defined", "lists survived the last shell")


def write_batch(e, name, lines):
    with open(e.path(name), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def one_command_shells_and_lists_made_later(e):
    # Started alone, a /C shell makes no alias list, yet sees one that a later
    # shell makes, and its own change goes there.
    write_batch(e, "w.btm", ["@echo off", "echo started > started.txt", ":wait", "if not exist go.txt goto wait",
                             "x from a > a.txt", "alias y=echo made by a", "echo done > done.txt",
                             ":hold", "if not exist end.txt goto hold"])
    a = subprocess.Popen([e.qora, "/c", "w.btm"], cwd=e.work, env=e.env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(wait_file(e.path("started.txt")), "the /C shell did not start its batch file")
    check(not any(n.startswith("sharemem.") for n in e.objects()),
          "a /C shell alone made its block or an alias list: %r" % e.objects())
    b = e.start()
    send(b, "alias x=echo from b")
    send(b, "echo ready > b1.txt")
    check(wait_file(e.path("b1.txt")), "second shell did not run its lines")
    open(e.path("go.txt"), "w").write("go\n")
    check(wait_file(e.path("done.txt")), "the /C shell did not go on")
    check(read(e.path("a.txt")) == "from b from a\n", "a /C shell missed a list made after it started: %r"
          % read(e.path("a.txt")))
    send(b, "y > b2.txt")
    check(wait_file(e.path("b2.txt")), "second shell stopped")
    check(read(e.path("b2.txt")) == "made by a\n", "the /C shell's alias went elsewhere: %r"
          % read(e.path("b2.txt")))
    open(e.path("end.txt"), "w").write("end\n")
    a.wait(timeout=30)
    finish(b)
    check(wait_gone(e) == [], "objects left after the shells: %r" % e.objects())

    # One that defines an alias makes the list, and a shell started meanwhile
    # sees it.
    write_batch(e, "d.btm", ["@echo off", "alias z=echo early", "echo defined > defined.txt", ":hold",
                             "if not exist end2.txt goto hold"])
    a = subprocess.Popen([e.qora, "/c", "d.btm"], cwd=e.work, env=e.env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(wait_file(e.path("defined.txt")), "the /C shell did not define its alias")
    p = e.run_shell("/c", "z seen")
    check(p.stdout.decode() == "early seen\r\n" or p.stdout.decode() == "early seen\n",
          "an alias of a /C shell that made the list is unknown: %r" % p.stdout.decode())
    open(e.path("end2.txt"), "w").write("end\n")
    a.wait(timeout=30)
    check(wait_gone(e) == [], "objects left after the /C shells: %r" % e.objects())

    # What a child shell (a program of its own, not the in-process %comspec%
    # shortcut) adds to the lists outlives it while its parent runs.
    write_batch(e, "c.btm", ["@echo off", "alias y=echo from child", "history /a line of child"])
    p = e.run_shell("/c", e.qora + " /q /c c.btm & y & history")
    check(p.stdout.decode().splitlines() == ["from child", "line of child"],
          "a child shell's alias or history line went with it: %r" % p.stdout.decode())

    # Its block is made for its first child, which is shell 1 and takes its
    # settings.
    open(e.path("old.txt"), "w").write("old\n")
    p = e.run_shell("//NoClobber=Yes", "/c", e.qora + ' /q /c "echo %%_shell & echo new > old.txt"')
    check(p.stdout.decode() == "1\n" and "old.txt" in p.stderr.decode() and read(e.path("old.txt")) == "old\n",
          "child of a /C shell: %r %r" % (p.stdout, p.stderr))


def child_inherits_settings(e):
    open(e.path("old.txt"), "w").write("old\n")
    # Not /C: a transient shell runs its own /C command itself.
    p = e.run_shell("//NoClobber=Yes", stdin=b'%comspec% /c "echo %%_shell & echo new > old.txt" > n.txt\n'
                    b'copy old.txt kept.txt > nul\n'
                    b'setdos /n0\n'
                    b'%comspec% /c "echo new > old.txt"\n')
    out, err = read(e.path("n.txt")), p.stderr.decode()
    check(out == "1\n", "child shell number: %r" % out)
    check("old.txt" in err and read(e.path("kept.txt")) == "old\n",
          "child did not inherit NoClobber: %r" % err)
    check(read(e.path("old.txt")) == "new\n", "child did not inherit a change made by SETDOS")

    # A parent whose block was damaged: a shell joining its session (as a
    # program the parent started would) starts with the defaults.
    a = e.start("//NoClobber=Yes")
    send(a, "echo %qorashellsession > r.txt")
    check(wait_file(e.path("r.txt")), "shell did not start")
    session = read(e.path("r.txt")).strip()
    block = os.path.join(e.run, "sharemem.qora32.shell%03d.000" % int(session))
    with open(block, "r+b") as f:
        f.seek(4096 + 165)
        f.write(b"\0\0\0\0")
    p = e.run_shell("/c", "echo %_shell & echo new > old.txt", env={"QORASHELLSESSION": session})
    check(p.stdout.decode() == "1\n" and read(e.path("old.txt")) == "new\n",
          "damaged block not replaced by defaults: %r %r" % (p.stdout, p.stderr))
    finish(a)


def unrelated_shells_are_separate_sessions(e):
    # Without a session host every shell takes a session of its own, so a
    # running shell's settings and local aliases never reach another one.
    a = e.start("/la")
    send(a, "setdos /c~")
    send(a, "alias y=echo local")
    send(a, "echo %_shell %qorashellsession > a.txt")
    check(wait_file(e.path("a.txt")), "first shell did not start")
    first = read(e.path("a.txt")).split()
    open(e.path("keep.txt"), "w").write("keep\n")
    open(e.path("x.tmp"), "w").write("x\n")
    p = e.run_shell("/c", "echo %_shell %qorashellsession & alias & del /q *.tmp & echo keep.txt")
    out = p.stdout.decode().splitlines()
    check(first[0] == "0" and len(out) == 2 and out[0].split()[0] == "0" and out[0].split()[1] != first[1]
          and out[1] == "keep.txt", "unrelated shell shares the session: %r %r" % (first, out))
    check(os.path.exists(e.path("keep.txt")) and not os.path.exists(e.path("x.tmp")),
          "unrelated shell took the other shell's command separator")
    check(p.stderr.decode().strip() == "No aliases defined", "local aliases leaked: %r" % p.stderr)
    # A child of the first shell stays in its session and inherits from it.
    send(a, '%comspec% /c "echo %%_shell %%qorashellsession ~ alias" > c.txt')
    check(wait_file(e.path("c.txt")), "child shell did not run")
    check(read(e.path("c.txt")).split() == ["1", first[1], "y=echo", "local"],
          "child shell left the session: %r" % read(e.path("c.txt")))
    finish(a)
    check(wait_gone(e) == [], "objects left after the shells: %r" % e.objects())


def name(shell, i):
    digits = "0123456789abcdefghijklmnopqrstuvwxyz"
    return chr(ord("a") + shell) + digits[i // 36] + digits[i % 36]


def many_shells_at_once(e, shells=20, count=200):
    holder = e.start()
    send(holder, "echo ready > h.txt")
    check(wait_file(e.path("h.txt")), "holder did not start")

    # One shell changes the list over and over and is killed in the middle.
    victim_lines = "".join("alias v%d=%s\nunalias v%d\n" % (i % 7, "z" * (i % 50 + 1), (i + 3) % 7)
                           for i in range(20000)).encode()
    victim = subprocess.Popen([e.qora, "/q"], cwd=e.work, env=e.env, stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    victim.stdin.write(victim_lines[:200000])
    victim.stdin.flush()

    # Every shell gets all its lines at once (they fit in the pipe), so all
    # of them run together.
    procs = []
    for s in range(shells):
        lines = "".join("alias %s=%d\n" % (name(s, i), i % 10) for i in range(count)).encode()
        p = subprocess.Popen([e.qora, "/q"], cwd=e.work, env=e.env, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        p.stdin.write(lines)
        p.stdin.close()
        procs.append(p)
    time.sleep(0.2)
    victim.send_signal(signal.SIGKILL)
    victim.wait()
    errors = []
    for p in procs:
        err = p.stderr.read()
        p.wait(timeout=120)
        if err:
            errors.append(err.decode())
    check(not errors, "shells reported errors: %r" % errors[:3])

    send(holder, "alias > all.txt")
    send(holder, "echo done > done.txt")
    check(wait_file(e.path("done.txt"), 60), "holder stopped")
    entries = read(e.path("all.txt")).splitlines()
    mine = [l for l in entries if not l.startswith("v")]
    expected = {"%s=%d" % (name(s, i), i % 10) for s in range(shells) for i in range(count)}
    check(len(mine) == len(expected) and set(mine) == expected,
          "aliases: %d listed, %d missing" % (len(mine), len(expected - set(mine))))
    check(all(len(l) > 2 and l[0] == "v" and l[1].isdigit() and l[2] == "=" and set(l[3:]) == {"z"}
              for l in entries if l.startswith("v")),
          "the killed shell's aliases are not well formed: %r" % [l for l in entries if l.startswith("v")])
    finish(holder)
    # The killed shell's objects go at the next start.
    e.run_shell("/c", "exit")
    check(wait_gone(e) == [], "objects left behind: %r" % e.objects())


def killed_shell_after_a_quiet_spell(e):
    # Shells that found nothing to remove for a while, then a shell that is
    # killed holding objects: the next start still removes them.
    e.run_shell("/c", "exit")
    time.sleep(0.3)
    for _ in range(2):
        e.run_shell("/c", "exit")
    victim = e.start()
    send(victim, "alias q=x")
    send(victim, "echo ok > v.txt")
    check(wait_file(e.path("v.txt")), "shell did not start")
    victim.kill()
    victim.wait()
    check(e.objects() != [], "the killed shell held no objects")
    e.run_shell("/c", "exit")
    check(wait_gone(e, 1) == [], "objects left behind: %r" % e.objects())


def listing_while_another_shell_changes(e, listings=300):
    # The writer keeps changing the first entry between two lengths, so the
    # many entries behind it move; every line of a concurrent listing must be
    # an entry that existed, never a mix of two states.
    short, long_ = "torn=" + "a" * 20, "torn=" + "b" * 400
    rest = ["r%02d=%s" % (i, chr(ord("c") + i % 20) * 400) for i in range(60)]
    valid = {short, long_, *rest}
    with open(e.path("w.btm"), "w") as f:
        f.write("alias %s\n%secho ready > w.txt\n:loop\nalias %s\nalias %s\nif not exist stop goto loop\n"
                % (short, "".join("alias %s\n" % r for r in rest), long_, short))
    with open(e.path("r.btm"), "w") as f:
        f.write("@echo off\n" + "alias\n" * listings)
    writer = subprocess.Popen([e.qora, "/c", "w.btm"], cwd=e.work, env=e.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(wait_file(e.path("w.txt")), "writer did not start")
    p = e.run_shell("/c", "r.btm")
    lines = p.stdout.decode(errors="replace").splitlines()
    bad = [l for l in lines if l not in valid]
    check(len(lines) == listings * len(valid) - listings and not bad,
          "alias listings: %d lines, %d torn, first %r" % (len(lines), len(bad), bad[:1]))
    open(e.path("stop"), "w").close()
    writer.wait(timeout=30)


def keeper(e):
    code, out = e.run_keeper()
    check((code, out) == (8, ["- no shared lists found", "load failed"]),
          "loading before any shell: %r" % ((code, out),))
    code, out = e.run_keeper("/U")
    check((code, out) == (0, ["not loaded"]), "unload when not loaded: %r" % ((code, out),))

    a = e.start()
    send(a, "alias kept=echo still here")
    send(a, "echo ready > k.txt")
    check(wait_file(e.path("k.txt")), "shell did not start")
    code, out = e.run_keeper()
    check((code, out) == (0, ["loaded"]), "load: %r" % ((code, out),))
    code, out = e.run_keeper("anything")
    check((code, out) == (255, ["already loaded"]), "second load: %r" % ((code, out),))
    finish(a)

    p = e.run_shell("/c", "kept & history /a next one")
    check(p.stdout.decode() == "still here\n", "alias lost with the keeper loaded: %r" % p.stdout)
    p = e.run_shell("/c", "history")
    check("alias kept=echo still here" in p.stdout.decode().splitlines(),
          "history lost with the keeper loaded: %r" % p.stdout)

    code, out = e.run_keeper("/u")
    check((code, out) == (0, ["unloaded"]), "unload: %r" % ((code, out),))
    # The last holder removes an object's file as it lets go; a holder that
    # lets go at the same moment as another may leave the file to the next
    # start's sweep. Either way no process may hold it any more.
    left = wait_gone(e)
    check(held(e, left) == [], "keeper still holds objects: %r" % left)
    if left:
        e.run_shell("/c", "exit")
        check(e.objects() == [], "objects the keeper let go of stay after a start: %r" % e.objects())
    p = e.run_shell("/c", "alias")
    check(p.stderr.decode().strip() == "No aliases defined", "lists kept after unloading")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qora", required=True)
    ap.add_argument("--keeper", required=True)
    a = ap.parse_args()
    tests = [two_shells_share_aliases_and_history, one_command_shells_and_lists_made_later,
             child_inherits_settings,
             unrelated_shells_are_separate_sessions, many_shells_at_once, killed_shell_after_a_quiet_spell,
             listing_while_another_shell_changes, keeper]
    for t in tests:
        with tempfile.TemporaryDirectory(prefix="qora-procs-") as base:
            e = Env(os.path.realpath(base), os.path.abspath(a.qora), os.path.abspath(a.keeper))
            start = time.time()
            before = len(FAILURES)
            t(e)
            print("%s %s (%.1f s)" % ("ok  " if len(FAILURES) == before else "FAIL", t.__name__,
                                      time.time() - start))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
