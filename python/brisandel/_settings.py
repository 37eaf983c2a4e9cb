"""The host library's table of settings in Python's words: the keywords' defaults, docstring entries and type hints.

A docstring names the settings it documents on a line of their own,
``{settings: height, order, cutoff}``; :func:`documented` puts there each
setting's numpydoc entry from the table (type, help, default) and gives the
function's parameters of those names the table's type hints. A name may
carry its type in Python's words where a keyword takes more than the
table's kind (``interval (float or array_like)``, one per line); that
parameter keeps the function's own hint. Lines under the mark, indented
further, are added to the last entry: what the keyword means in this
function beyond the table's help. In running text, ``{default: taper}`` and
``{grid default: taper}`` are the table's default for lines and for grids,
in brackets.
"""

import inspect as _inspect
import re as _re
import textwrap as _textwrap
from typing import Literal, Optional, get_args

from . import _brisandel

TABLE = {s["name"]: s for s in _brisandel.settings()}

_MARK = _re.compile(
    r"^(?P<indent>[ \t]*)\{settings: (?P<names>(?:[^{}\n]|\{[^{}\n]*\})+)\}[ \t]*\n(?P<more>(?:(?P=indent)    [^\n]*\n)*)", _re.M)
_ITEM = _re.compile(r"\s*(?P<name>[a-z_]+)(?:\s*\((?P<type>[^()]*)\))?\s*(?:,|$)")
_DEFAULT = _re.compile(r"\{(?P<grid>grid )?default: (?P<name>[a-z_]+)\}")


def default(name: str):
    """A setting's default as Python takes it: a number or a word where the table's default is one, else None."""
    s = TABLE[name]
    text = s["default"]
    if s["kind"] == "whole" and text.isdigit():
        return int(text)
    if s["kind"] == "number":
        try:
            return float(text)
        except ValueError:
            return None
    if s["kind"] == "choice" and text in s["choices"]:
        return text
    return None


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


def _filled(text: str, indent: str) -> str:
    return _textwrap.fill(text, width=79, initial_indent=indent, subsequent_indent=indent, break_on_hyphens=False)


def entry(name: str, optional: bool, indent: str = "    ", type_text: Optional[str] = None) -> str:
    """The numpydoc entry of a setting: its name and type, then its help and default."""
    s = TABLE[name]
    help_text = s["help"][:1].upper() + s["help"][1:]
    help_text = help_text.rstrip(".") + "."
    if s["default"]:
        help_text = help_text[:-1] + f" [{s['default']}]."
    head = f"{indent}{name} : {type_text or _type_text(name)}" + (", optional" if optional else "")
    return head + "\n" + _filled(help_text, indent + "    ")


def _bracketed(m) -> str:
    s = TABLE[m.group("name")]
    grid = s.get("grid") if m.group("grid") else None
    return "[" + (grid or s)["default"] + "]"


def documented(f):
    """f with its docstring's ``{settings: ...}`` lines made from the table, and those parameters' type hints.

    The settings documented so are kept as ``f.__brisandel_settings__``: name -> the type text given in the
    docstring, or None for the table's.
    """
    signature = _inspect.signature(f)
    listed_all = {}

    def entries(m):
        listed = []
        for item in _ITEM.finditer(m.group("names")):
            name, type_text = item.group("name"), item.group("type")
            if name not in TABLE:
                raise KeyError(f"{f.__name__}: no setting {name!r}")
            if name in listed_all:
                raise KeyError(f"{f.__name__}: setting {name!r} documented twice")
            listed_all[name] = type_text
            listed.append((name, type_text))
        p = signature.parameters
        optional = lambda n: n not in p or p[n].default is not _inspect.Parameter.empty
        indent = m.group("indent")
        text = "\n".join(entry(n, optional(n), indent, t) for n, t in listed) + "\n"
        more = _textwrap.dedent(m.group("more"))
        if more.strip():
            text += _filled(" ".join(more.split()), indent + "    ") + "\n"
        return text

    if f.__doc__:
        doc = _MARK.sub(entries, f.__doc__)
        f.__doc__ = _DEFAULT.sub(_bracketed, doc)
    for n, type_text in listed_all.items():
        p = signature.parameters.get(n)
        if p is not None and p.kind is not p.VAR_KEYWORD and type_text is None:
            hint = python_type(n)
            # None where the function takes it (max_gap=None: any gap).
            takes_none = p.default is None or type(None) in get_args(f.__annotations__.get(n))
            f.__annotations__[n] = Optional[hint] if takes_none else hint
    f.__brisandel_settings__ = listed_all
    return f
