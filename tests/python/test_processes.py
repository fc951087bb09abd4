"""Each test here runs the module in interpreters of its own: exit with
batches still running, memory and stack limits, signals during a batch,
isolated sub-interpreters. Every run must end cleanly (a result, an
exception or exit 0), never by a signal."""

from __future__ import annotations

import os
import pathlib
import re
import resource
import shutil
import subprocess
import sys
import textwrap

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def run_script(script: str, *, preexec=None, timeout: float = 120, python: str = sys.executable,
               path: str | None = None) -> subprocess.CompletedProcess:
    env = dict(os.environ, PYTHONPATH=path or os.pathsep.join(p for p in sys.path if p))
    return subprocess.run([python, "-c", textwrap.dedent(script)], capture_output=True, text=True,
                          timeout=timeout, env=env, preexec_fn=preexec)


def assert_clean(proc: subprocess.CompletedProcess) -> None:
    assert proc.returncode == 0, f"exit {proc.returncode}\n{proc.stderr[-3000:]}"


# ---------------------------------------------------------------------------
# Interpreter exit


DAEMONS_AT_EXIT = """
    import threading
    from _graphwarden import Graphwarden, Schema
    gw = Graphwarden(Schema({"Person": ["name"]}, {}))
    queries = ["MATCH (n:Person) RETURN n.name"] * 2000
    def loop():
        while True:
            gw.validate_batch(queries)
    for _ in range(2):
        threading.Thread(target=loop, daemon=True).start()
    import time
    time.sleep(0.05)
"""


@pytest.mark.threads
def test_exit_while_daemon_threads_run_batches():
    # Taking the lock back during finalisation ends those threads by
    # unwinding them; the unwinding must pass the module's frames.
    for run in range(50):
        proc = run_script(DAEMONS_AT_EXIT)
        assert proc.returncode == 0, f"run {run}: exit {proc.returncode}\n{proc.stderr[-2000:]}"


# ---------------------------------------------------------------------------
# Signals


def test_signal_handler_exception_ends_a_batch():
    proc = run_script("""
        import signal, sys
        from _graphwarden import Graphwarden, Schema, ValidationResult
        gw = Graphwarden(Schema({"Person": ["name"]}, {}))
        queries = ["MATCH (p:Person) WHERE p.name = 'x' RETURN p.name"] * 1_000_000

        class Stop(Exception):
            pass

        # Every result holds a reference to its type: the handler sees how
        # many results existed when it ran.
        before = sys.getrefcount(ValidationResult)
        made = []
        def stop(signum, frame):
            made.append(sys.getrefcount(ValidationResult) - before)
            raise Stop
        signal.signal(signal.SIGALRM, stop)
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        try:
            gw.validate_batch(queries)
        except Stop:
            pass
        else:
            sys.exit("the batch ended without the handler's exception")
        # The handler ran inside the batch, before every result was made,
        # and the results made before it are gone with the batch.
        assert len(made) == 1 and 0 <= made[0] < len(queries), made
        assert sys.getrefcount(ValidationResult) == before

        # A handler that returns lets the batch go on to the end.
        calls = []
        signal.signal(signal.SIGALRM, lambda *_: calls.append(1))
        signal.setitimer(signal.ITIMER_REAL, 0.05, 0.05)
        results = gw.validate_batch(queries[:300_000])
        signal.setitimer(signal.ITIMER_REAL, 0)
        assert len(results) == 300_000 and all(r.is_valid for r in results[::1000])

        # A handler sees no half-made result list, even among all the
        # collector's objects.
        import gc
        def walk(*_):
            calls.append(1)
            for o in gc.get_objects():
                if type(o) is list:
                    for item in o:
                        pass
            # Armed again only once done: on a slow build a walk outlasts
            # the interval, and must not start inside itself.
            signal.setitimer(signal.ITIMER_REAL, 0.02)
        calls.clear()
        signal.signal(signal.SIGALRM, walk)
        signal.setitimer(signal.ITIMER_REAL, 0.02)
        results = gw.validate_batch(queries[:300_000])
        signal.signal(signal.SIGALRM, signal.SIG_IGN)
        signal.setitimer(signal.ITIMER_REAL, 0)
        assert len(results) == 300_000 and calls
        assert any(o is results for o in gc.get_objects())
    """)
    assert_clean(proc)


# ---------------------------------------------------------------------------
# Resource limits (plain build only: the sanitizers reserve address space of
# their own and need deep stacks)


@pytest.mark.resource_limits
@pytest.mark.parametrize("headroom_mib", [96, 128, 160, 192])
def test_memory_limit_gives_a_result_or_memory_error(headroom_mib):
    proc = run_script(f"""
        import resource
        from _graphwarden import Graphwarden, Schema
        gw = Graphwarden(Schema({{"Person": ["name"]}}, {{}}))
        gw.validate_batch(["RETURN 1"] * 100)  # the pool is running
        with open("/proc/self/status") as f:
            size = next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmSize:"))
        limit = size + ({headroom_mib} << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        try:
            results = gw.validate_batch(["MATCH (n:Person) RETURN n.nme"] * 300_000)
            assert len(results) == 300_000
            print("results")
        except MemoryError:
            print("MemoryError")
    """)
    assert_clean(proc)
    assert proc.stdout.strip() in ("results", "MemoryError")


# 16 MiB of list comprehensions: every operand passes through the whole
# chain of expression levels, and each comprehension is tried as a list
# first. Parsing and checking such a text must stay under 1 GiB.
HOSTILE_COMPREHENSIONS = """
    import resource
    import graphwarden
    from _graphwarden import Graphwarden, Schema
    item = "[x IN [1] | x]"
    text = "RETURN " + ", ".join([item] * ((16 << 20) // (len(item) + 2)))
    assert len(text) > 16_000_000
    result = {call}
    assert result.is_valid, result
    del result
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


@pytest.mark.resource_limits
@pytest.mark.parametrize("call", [
    "graphwarden.parse_query(text)",
    "Graphwarden(Schema({}, {})).validate(text)",
])
def test_sixteen_megabytes_of_comprehensions_stay_under_a_gigabyte(call):
    proc = run_script(HOSTILE_COMPREHENSIONS.format(call=call), timeout=300)
    assert_clean(proc)
    peak_kib = int(proc.stdout.split()[-1])
    assert peak_kib < 1 << 20, f"peak resident memory {peak_kib >> 10} MiB"


def small_stack():
    resource.setrlimit(resource.RLIMIT_STACK, (128 * 1024, resource.getrlimit(resource.RLIMIT_STACK)[1]))


@pytest.mark.resource_limits
def test_workers_do_not_inherit_a_small_stack_limit():
    # Under `ulimit -s 128` threads get 128 KiB stacks by default. The
    # batch is started from a thread with a large stack of its own; the
    # workers must have one too.
    proc = run_script("""
        import threading
        from _graphwarden import Graphwarden, Schema
        gw = Graphwarden(Schema({"Person": ["name"]}, {}))
        text = "RETURN " + "(" * 84 + "1" + ")" * 84
        out = []
        def run():
            expected = gw.validate(text).to_json()
            out.append([r.to_json() for r in gw.validate_batch([text] * 64)] == [expected] * 64)
        threading.stack_size(64 << 20)
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
        assert out == [True], out
    """, preexec=small_stack)
    assert_clean(proc)


# ---------------------------------------------------------------------------
# Isolated sub-interpreters (Python 3.12 and later)


def newer_pythons() -> list[str]:
    """Interpreters of version 3.12 or later on this machine: on PATH, or
    installed by pyenv."""
    found: dict[str, str] = {}
    candidates = [shutil.which(f"python3.{minor}") for minor in range(12, 20)]
    pyenv = shutil.which("pyenv")
    roots = [os.environ.get("PYENV_ROOT"), os.path.expanduser("~/.pyenv")]
    if pyenv:
        done = subprocess.run([pyenv, "root"], capture_output=True, text=True)
        roots.insert(0, done.stdout.strip())
    for root in filter(None, roots):
        candidates += sorted(str(p) for p in pathlib.Path(root).glob("versions/3.*/bin/python3"))
    for exe in filter(None, candidates):
        match = re.search(r"3\.(\d+)", os.path.realpath(exe)) or re.search(r"3\.(\d+)", exe)
        if not match or int(match.group(1)) < 12 or not os.access(exe, os.X_OK):
            continue
        version = subprocess.run([exe, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
                                 capture_output=True, text=True)
        if version.returncode == 0 and int(version.stdout.split(".")[1]) >= 12:
            found.setdefault(version.stdout.strip(), exe)
    return [found[v] for v in sorted(found)]


def build_module_for(python: str) -> str:
    """Builds the extension for `python` (once; later runs reuse the build)
    and returns the folder that holds it."""
    tag = subprocess.run([python, "-c", "import sys; print('%d%d' % sys.version_info[:2])"],
                         capture_output=True, text=True, check=True).stdout.strip()
    build = ROOT / "build" / f"py{tag}"
    configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                 f"-DPython_EXECUTABLE={python}", "-DGRAPHWARDEN_BUILD_TESTS=OFF",
                 # One build of the core: these runs check behaviour, not speed.
                 "-DGRAPHWARDEN_PGO=OFF"]
    for command in (configure, ["cmake", "--build", str(build), "-j2", "--target", "_graphwarden"]):
        done = subprocess.run(command, capture_output=True, text=True)
        assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    return str(build)


SUBINTERPRETERS = """
try:
    import _interpreters as interpreters  # 3.13 and later
except ImportError:
    import _xxsubinterpreters as interpreters  # 3.12
script = '''
import _graphwarden
from _graphwarden import Graphwarden, Schema
gw = Graphwarden(Schema({"Person": ["name"]}, {}))
result = gw.validate("MATCH (p:Persn) RETURN p.name")
assert result.fixed_query == "MATCH (p:Person) RETURN p.name", result.fixed_query
assert [r.is_valid for r in gw.validate_batch(["RETURN 1"] * 100)] == [True] * 100
assert Schema.from_dict(gw.schema.to_dict()).node_labels() == ["Person"]
'''
for _ in range(2):
    interp = interpreters.create()  # isolated: its own interpreter lock
    failure = interpreters.run_string(interp, script)
    assert failure is None, failure  # 3.12 raises instead
    interpreters.destroy(interp)
# The main interpreter's module and types are its own.
from _graphwarden import Graphwarden, Schema
gw = Graphwarden(Schema({"Movie": ["title"]}, {}))
assert gw.validate("MATCH (m:Movie) RETURN m.title").is_valid
assert type(gw.schema) is Schema
"""


@pytest.mark.other_pythons
def test_isolated_subinterpreters():
    pythons = newer_pythons()
    if not pythons:
        if os.environ.get("CI") == "true":
            pytest.fail("no Python 3.12 or later found (CI machines have one through pyenv)")
        pytest.skip("no Python 3.12 or later on this machine")
    # One such interpreter is enough: the oldest, the first with isolated
    # sub-interpreters.
    python = pythons[0]
    proc = run_script(SUBINTERPRETERS, python=python, path=build_module_for(python))
    assert_clean(proc)
