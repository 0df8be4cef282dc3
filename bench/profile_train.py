#!/usr/bin/env python3
"""The work a profile-guided build learns from: ./dev runs it on the
instrumented shell (build-profile/qora) before building build/qora.

    bench/profile_train.py QORA

It runs the everyday work of batch files and of a shell that starts for one
command (start-up, loops, @EVAL and the string functions, IF, FOR, GOSUB,
SET and aliases, ECHO with redirection, programs and pipes, the file
commands over a few hundred files), each briefly. Everything happens in a
temporary directory, which is removed afterwards.
"""
import os
import shutil
import subprocess
import sys
import tempfile

BATCHES = {
    "loop.btm": """@echo off
set i=0
set x=0
:loop
set x=%@eval[%x + 7 * 3 %% 5]
set i=%@eval[%i + 1]
if %i lt 6000 goto loop
if "%x" == "0" echo none
echo %i %x
""",
    "strings.btm": """@echo off
setlocal
set s=The quick brown fox jumps over the lazy dog
set n=0
:next
set n=%@eval[%n + 1]
set a=%@substr[%s,%@eval[%n %% 20],5]
set b=%@upper[%a]%@lower[%a]%@len[%s]
set c=%@index[%s,fox]%@ext[files\\f%n.txt]%@name[a\\b.c]%@ascii[Q]%@char[65]
set d=%@eval[%n / 7 + 2.5 * 3]%@int[%n.75]
iff %n gt 400 then
  set e=%@date[12-22-26]%@time[12:30:00]%@unique[]%@line[words.txt,%n]
elseiff %@len[%a] == 5 then
  set e=%@word[2,%s]
else
  set e=x
endiff
if %n lt 800 goto next
echo %a %b %c %d %e
endlocal
""",
    "words.btm": """@echo off
set c=0
for %a in (@words.txt) do set c=%a
for %f in (files\\*.txt) do set last=%f
echo %c %last
gosub sub
echo %g
alias ll=dir /b
alias /r aliases.txt
set /r vars.txt
echo %var17 %@alias[q17]
unalias ll
quit
:sub
set g=0
:add
set g=%@eval[%g + 1]
if %g lt 500 goto add
return
""",
    "output.btm": """@echo off
set i=0
:loop
echo line %i >> out.txt
echos %i >> out2.txt
set i=%@eval[%i + 1]
if %i lt 2000 goto loop
echo done > out3.txt
type out.txt > nul
type out.txt | sort > sorted2.txt
dir /b files | sort > sorted.txt
""",
    "programs.btm": "@echo off\n" + "true\n" * 60 + "echo x | cat > nul\n" * 10 + "\\bin\\true\n" * 20,
    "files.btm": """@echo off
copy /q files\\* copied > nul
dir copied > nul
dir /b copied > nul
dir /s /b > nul
describe copied\\f1.txt /d"first file" > nul
attrib +r copied\\f2.txt > nul
attrib -r copied\\f2.txt > nul
ren copied\\f3.txt g3.txt > nul
md moved
move /q copied\\f1*.txt moved > nul
del /q /y copied\\* > nul
del /q /y moved\\* > nul
rd moved
""",
}


def main():
    if len(sys.argv) != 2:
        print("usage: bench/profile_train.py QORA", file=sys.stderr)
        return 2
    qora = os.path.abspath(sys.argv[1])
    base = tempfile.mkdtemp(prefix="qora-train-")
    try:
        work = os.path.join(base, "work")
        run = os.path.join(base, "run")
        cfg = os.path.join(base, "cfg")
        for d in (work, run, cfg, os.path.join(work, "files"), os.path.join(work, "copied")):
            os.mkdir(d, 0o700)
        env = dict(os.environ, QORARUNTIME=run, QORASESSION="train", LC_ALL="C.UTF-8",
                   XDG_CONFIG_HOME=cfg, HOME=base)
        env.pop("TMUX", None)
        for name, text in BATCHES.items():
            with open(os.path.join(work, name), "w", newline="") as f:
                f.write(text.replace("\n", "\r\n"))
        with open(os.path.join(work, "words.txt"), "w") as f:
            f.write("".join(f"w{i}\n" for i in range(5000)))
        with open(os.path.join(work, "aliases.txt"), "w") as f:
            f.write("".join(f"q{i}=echo {i}\n" for i in range(300)))
        with open(os.path.join(work, "vars.txt"), "w") as f:
            f.write("".join(f"var{i}=value {i}\n" for i in range(300)))
        for i in range(300):
            with open(os.path.join(work, "files", f"f{i}.txt"), "w") as f:
                f.write("text\n" * (i % 7))

        def qora_run(*args):
            out = None if os.environ.get("QORA_TRAIN_SHOW") else subprocess.DEVNULL
            subprocess.run([qora, *args], cwd=work, env=env, stdin=subprocess.DEVNULL,
                           stdout=out, stderr=out, check=False, timeout=300)

        for _ in range(30):
            qora_run("/c", "exit")
        for cmd in ("echo hi", "echo x > new.txt", "dir /b files\\f1*", "set", "ver"):
            qora_run("/c", cmd)
        for name in BATCHES:
            qora_run("/c", name)
        return 0
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
