"""The plugin as an installed package offers it: pytest finds it through the
package's entry point (python/pyproject.toml), alone and together with
``-p tarkel.testing`` as the quick start and the project's own tests load it.
Both must register it once; a second registration under another name stops
pytest before any test runs."""

from __future__ import annotations

import os
import subprocess
import sys
import tomllib
from pathlib import Path

import pytest

import tarkel

PYPROJECT = Path(__file__).resolve().parents[2] / "python" / "pyproject.toml"

INNER_TEST = """
import tarkel

def test_fixture(tarkel_sim):
    with tarkel.open(tarkel_sim.port) as bus:
        assert bus.probe() == {0: "TARKEL-SIM V1.0"}
"""


def write_dist_info(site: Path) -> None:
    """The dist-info an installer writes: its METADATA and the entry points of
    pyproject.toml, in the folder where importlib.metadata looks."""
    project = tomllib.loads(PYPROJECT.read_text(encoding="utf-8"))["project"]
    info = site / f"tarkel-{tarkel.__version__}.dist-info"
    info.mkdir(parents=True)
    (info / "METADATA").write_text(f"Metadata-Version: 2.1\nName: tarkel\nVersion: {tarkel.__version__}\n")
    lines = []
    for group, points in project["entry-points"].items():
        lines.append(f"[{group}]")
        lines += [f"{name} = {target}" for name, target in points.items()]
    (info / "entry_points.txt").write_text("\n".join(lines) + "\n")


@pytest.mark.parametrize("options", [[], ["-p", "tarkel.testing"]], ids=["entry point", "entry point and -p"])
def test_installed_plugin_loads_once(tmp_path: Path, options: list[str]) -> None:
    site = tmp_path / "site"
    write_dist_info(site)
    (tmp_path / "test_inner.py").write_text(INNER_TEST)
    env = {name: value for name, value in os.environ.items() if name != "PYTEST_DISABLE_PLUGIN_AUTOLOAD"}
    env["PYTHONPATH"] = os.pathsep.join([str(site), os.environ.get("PYTHONPATH", "")])
    run = subprocess.run([sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-q", *options, "test_inner.py"],
                         capture_output=True, text=True, timeout=120, cwd=tmp_path,
                         env=env)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "1 passed" in run.stdout
