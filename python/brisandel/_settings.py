"""The host library's table of settings in Python's words: the keywords' docstring entries and type hints.

A docstring names the settings it documents on a line of their own,
``{settings: height, order, cutoff}``; :func:`documented` puts there each
setting's numpydoc entry from the table (type, help, default) and gives the
function's parameters of those names the table's type hints.
"""

import inspect as _inspect
import re as _re
import textwrap as _textwrap
from typing import Literal, Optional

from . import _brisandel

TABLE = {s["name"]: s for s in _brisandel.settings()}

_MARK = _re.compile(r"^(?P<indent>[ \t]*)\{settings: (?P<names>[a-z_, ]+)\}[ \t]*$", _re.M)


def python_type(name: str):
    """The type a setting's keyword takes: float, int, str, bool, or a Literal of a choice's words."""
    s = TABLE[name]
    kind = s["kind"]
    if kind == "choice":
        return Literal[tuple(s["choices"])]
    return {"number": float, "whole": int, "text": str, "flag": bool}[kind]


def _type_text(name: str) -> str:
    s = TABLE[name]
    if s["kind"] == "choice":
        return "{" + ", ".join(f'"{w}"' for w in s["choices"]) + "}"
    return {"number": "float", "whole": "int", "text": "str", "flag": "bool"}[s["kind"]]


def entry(name: str, optional: bool, indent: str = "    ") -> str:
    """The numpydoc entry of a setting: its name and type, then its help and default."""
    s = TABLE[name]
    help_text = s["help"][:1].upper() + s["help"][1:]
    if s["default"]:
        help_text += f" [{s['default']}]"
    head = f"{indent}{name} : {_type_text(name)}" + (", optional" if optional else "")
    body = _textwrap.fill(help_text.rstrip(".") + ".", width=79, initial_indent=indent + "    ",
                          subsequent_indent=indent + "    ", break_on_hyphens=False)
    return head + "\n" + body


def documented(f):
    """f with its docstring's ``{settings: ...}`` lines made from the table, and those parameters' type hints."""
    signature = _inspect.signature(f)
    names = []

    def entries(m):
        listed = [n.strip() for n in m.group("names").split(",") if n.strip()]
        for n in listed:
            if n not in TABLE:
                raise KeyError(f"{f.__name__}: no setting {n!r}")
            names.append(n)
        optional = lambda n: n not in signature.parameters or signature.parameters[n].default is not _inspect.Parameter.empty
        return "\n".join(entry(n, optional(n), m.group("indent")) for n in listed)

    if f.__doc__:
        f.__doc__ = _MARK.sub(entries, f.__doc__)
    for n in names:
        p = signature.parameters.get(n)
        if p is not None and p.kind is not p.VAR_KEYWORD:
            hint = python_type(n)
            f.__annotations__[n] = Optional[hint] if p.default is None else hint
    return f
