"""The package's keywords, docstrings and type hints against the host library's table of settings."""

import importlib.util
import inspect
import pathlib
import re
import typing

import pytest

import brisandel
from brisandel import _settings

SOURCES = pathlib.Path(__file__).resolve().parents[2] / "python"

# Keywords of a meaning of Python's own under a setting's name: report=True returns the report (the program's
# --report is a file), plugin= is found beside the module; pseudo_magnetic's gravity is the values, not a column.
OWN_MEANING = {"report", "plugin"}
OWN_MEANING_IN = {("pseudo_magnetic", "gravity")}

PUBLIC = [n for n in brisandel.__all__
          if callable(getattr(brisandel, n)) and not isinstance(getattr(brisandel, n), type)]


def parameters_section(doc: str) -> str:
    """The text of a numpydoc docstring's Parameters section."""
    m = re.search(r"\n    Parameters\n    -+\n(?P<body>.*?)(?:\n    [A-Z][a-z]+\n    -+\n|\Z)", doc, re.S)
    return m.group("body") if m else ""


def entries(doc: str):
    """The Parameters section's entries: (names, text of the entry with its whitespace collapsed)."""
    found = []
    for chunk in re.split(r"\n(?=    \S)", "\n" + parameters_section(doc)):
        if not chunk.strip():
            continue
        head = chunk.strip().splitlines()[0]
        names = [n.strip() for n in head.split(" : ")[0].split(",")]
        found.append((names, " ".join(chunk.split())))
    return found


def keywords(f):
    return [p for p in inspect.signature(f).parameters.values() if p.kind not in (p.VAR_POSITIONAL, p.VAR_KEYWORD)]


@pytest.mark.parametrize("name", PUBLIC)
def test_every_keyword_of_every_public_function_is_documented(name):
    f = getattr(brisandel, name)
    documented = [n for names, _ in entries(f.__doc__) for n in names]
    for p in keywords(f):
        # transform(values, ...) documents its first argument by what it may be: values, a table, a grid.
        if p.name == "data" and name == "transform":
            continue
        assert p.name in documented, f"{name}: {p.name} undocumented"
    assert len(documented) == len(set(documented)), f"{name}: an entry twice in {documented}"
    assert "{settings" not in f.__doc__ and "default: " not in f.__doc__, name


@pytest.mark.parametrize("name", PUBLIC)
def test_the_settings_entries_are_the_tables_help_and_default(name):
    f = getattr(brisandel, name)
    from_table = getattr(f, "__brisandel_settings__", {})
    for p in keywords(f):
        if p.name in _settings.TABLE and p.name not in OWN_MEANING and (name, p.name) not in OWN_MEANING_IN:
            assert p.name in from_table, f"{name}: {p.name} is documented by hand, not from the table"
    by_name = {n: text for names, text in entries(f.__doc__) for n in names}
    for setting in from_table:
        row = _settings.TABLE[setting]
        text = by_name[setting]
        help_text = row["help"][:1].upper() + row["help"][1:]
        assert " ".join(help_text.split()).rstrip(".") in text, (name, setting)
        if row["default"]:
            assert f"[{row['default']}]" in text, (name, setting, text)


@pytest.mark.parametrize("name", PUBLIC)
def test_the_keywords_defaults_are_the_tables(name):
    f = getattr(brisandel, name)
    for p in keywords(f):
        if p.name not in _settings.TABLE or p.name in OWN_MEANING or p.default in (p.empty, None, False):
            continue
        table = _settings.default(p.name)
        if table is not None:
            assert p.default == table, f"{name}: {p.name}={p.default!r}, the table's default is {table!r}"
    assert brisandel.DEFAULT_MAX_GAP == int(_settings.TABLE["max_gap"]["default"])


def test_the_type_hints_are_the_tables():
    hints = typing.get_type_hints(brisandel.poisson)
    assert hints["min_correlation"] is float
    assert hints["mag_type"] == typing.Literal["induced", "arbitrary"]
    assert hints["trend"] is bool
    # A keyword that takes None keeps it: max_gap=None fills any gap.
    assert typing.get_type_hints(brisandel.filter)["max_gap"] == typing.Optional[int]
    assert typing.get_type_hints(brisandel.filter)["on_bad_line"] == typing.Literal["fail", "skip"]
    # A keyword taking more than the table's kind (one value per line) keeps the function's own hint.
    assert typing.get_type_hints(brisandel.pseudo_magnetic)["interval"] == typing.Union[float, typing.Sequence[float]]


def test_a_grids_own_meaning_comes_from_its_row():
    rows = {s["name"]: s for s in brisandel._brisandel.settings()}
    taper = rows["taper"]["grid"]
    assert taper["default"] == "0.4, and at least 64 cells" and "grid's size" in taper["range"]
    assert rows["height"]["grid"] is None
    for name in ("transform", "filter", "poisson"):
        assert f"[{taper['default']}]" in " ".join(getattr(brisandel, name).__doc__.split()), name


def make_stub():
    found = importlib.util.spec_from_file_location("make_stub", SOURCES / "make_stub.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.stub()


def test_the_type_stub_is_made_from_the_signatures_and_the_table():
    written = (SOURCES / "brisandel" / "__init__.pyi").read_text()
    assert make_stub() == written, "python/brisandel/__init__.pyi is stale: run python/make_stub.py"
    stub = {}
    exec(compile(written, "__init__.pyi", "exec"), stub)
    for name in PUBLIC:
        f, hinted = getattr(brisandel, name), stub[name]
        given = inspect.signature(f).parameters
        for p in inspect.signature(hinted).parameters.values():
            if p.kind is p.VAR_KEYWORD or p.kind is p.VAR_POSITIONAL:
                continue
            assert p.annotation is not p.empty, (name, p.name)
            # Keywords taken through **settings are the documented settings.
            assert p.name in given or p.name in f.__brisandel_settings__, (name, p.name)
        for p in keywords(f):
            assert p.name in inspect.signature(hinted).parameters, (name, p.name)


def test_the_stub_agrees_with_the_package_and_refuses_a_wrong_setting(tmp_path):
    pytest.importorskip("mypy")
    import os
    import subprocess
    import sys

    config = tmp_path / "mypy.ini"
    # pandas and the extension come without stubs.
    config.write_text(f"[mypy]\nignore_missing_imports = True\ncache_dir = {tmp_path / 'cache'}\n")
    package = pathlib.Path(brisandel.__file__).resolve().parents[1]
    env = dict(os.environ, PYTHONPATH=str(package), MYPYPATH=str(package))
    r = subprocess.run([sys.executable, "-m", "mypy.stubtest", "brisandel", "--ignore-missing-stub",
                        "--mypy-config-file", str(config)], cwd=tmp_path, capture_output=True, text=True, env=env)
    assert r.returncode == 0, r.stdout + r.stderr
    use = tmp_path / "use.py"
    use.write_text("import brisandel\n"
                   "v = [0.0] * 64\n"
                   "brisandel.transform(v, 10.0, 'continuation', height=100.0, pad='mirror', taper=0.2)\n"
                   "brisandel.transform(v, 10.0, 'continuation', pad='even')\n"
                   "brisandel.poisson(None, gravity='g', magnetic='m', window='100', field_declination=0.0,\n"
                   "                  field_inclination=60.0)\n")
    r = subprocess.run([sys.executable, "-m", "mypy", "--config-file", str(config), "--no-error-summary", str(use)],
                       cwd=tmp_path, capture_output=True, text=True, env=env)
    errors = [line for line in r.stdout.splitlines() if ": error:" in line]
    assert len(errors) == 2, r.stdout + r.stderr
    assert 'Argument "pad" to "transform"' in errors[0] and "use.py:4:" in errors[0], errors
    assert 'Argument "window" to "poisson"' in errors[1], errors
