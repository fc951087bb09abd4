"""The extension's stubs describe what the extension really has."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

STUBS = Path(__file__).resolve().parents[2] / "python" / "_graphwarden-stubs" / "__init__.pyi"
# Names whose runtime text signature is narrower than their stub on purpose.
ALLOWLIST = Path(__file__).resolve().parent / "stubtest_allowlist.txt"


def test_stubs_match_the_extension(tmp_path):
    """stubtest compares every name, signature and property of the stubs with
    the imported module, in both directions."""
    shutil.copy(STUBS, tmp_path / "_graphwarden.pyi")
    env = dict(
        os.environ,
        MYPYPATH=str(tmp_path),
        PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path if p),
    )
    done = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "_graphwarden", "--allowlist", str(ALLOWLIST)],
        cwd=tmp_path, env=env, capture_output=True, text=True,
    )
    assert done.returncode == 0, done.stdout + done.stderr
