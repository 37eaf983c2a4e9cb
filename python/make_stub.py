"""The type stub of the brisandel package (brisandel/__init__.pyi) from its public functions' signatures.

The signatures' hints for settings come from the host library's table of
settings (brisandel._settings); the settings a function takes through
``**settings`` and documents from the table are written out as keywords of
their own. With the built package on the path:

    python3 python/make_stub.py > python/brisandel/__init__.pyi

The tests make the stub again and compare it with the file.
"""

import inspect
import sys
import typing

HEADER = '''"""Type hints of the brisandel package, made from its signatures and the table of settings (python/make_stub.py)."""

import datetime
from typing import Any, Dict, List, Literal, Optional, Sequence, Tuple, Union

# The extension, typed as its Python callers use it.
_brisandel: Any

__version__: str
DEFAULT_MAX_GAP: int

class BrisandelWarning(UserWarning): ...
'''


def hint_text(hint) -> str:
    """A hint as a stub writes it: float, Optional[Literal['odd', 'mirror']], datetime.date."""
    if hint is inspect.Parameter.empty or hint is typing.Any:
        return "Any"
    if hint is type(None):
        return "None"
    if isinstance(hint, type):
        return hint.__qualname__ if hint.__module__ == "builtins" else f"{hint.__module__}.{hint.__qualname__}"
    return repr(hint).replace("typing.", "").replace("NoneType", "None")


def function_stub(name: str, f) -> str:
    from brisandel import _settings

    signature = inspect.signature(f)
    hints = typing.get_type_hints(f)
    parts = []
    keyword_only = False
    extra = [n for n in getattr(f, "__brisandel_settings__", {}) if n not in signature.parameters]
    for p in signature.parameters.values():
        hint = hint_text(hints.get(p.name, inspect.Parameter.empty))
        if p.kind is p.VAR_POSITIONAL:
            parts.append(f"*{p.name}: {hint}")
            keyword_only = True
            continue
        if p.kind is p.VAR_KEYWORD:
            if extra and not keyword_only:
                parts.append("*")
            # The settings taken through **kwargs that the docstring names.
            # One whose docstring gives its type in words keeps Any.
            documented = f.__brisandel_settings__
            for n in extra:
                hint = "Any" if documented[n] else hint_text(typing.Optional[_settings.python_type(n)])
                parts.append(f"{n}: {hint} = ...")
            parts.append(f"**{p.name}: Any")
            continue
        if p.kind is p.KEYWORD_ONLY and not keyword_only:
            parts.append("*")
            keyword_only = True
        parts.append(f"{p.name}: {hint}" + (" = ..." if p.default is not p.empty else ""))
    returns = hint_text(hints.get("return", inspect.Parameter.empty))
    line = f"def {name}({', '.join(parts)}) -> {returns}: ...\n"
    if len(line) <= 100:
        return line
    return f"def {name}(\n" + "".join(f"    {part},\n" for part in parts) + f") -> {returns}: ...\n"


def stub() -> str:
    import brisandel

    text = HEADER
    for name in brisandel.__all__:
        f = getattr(brisandel, name)
        if callable(f) and not isinstance(f, type):
            text += "\n" + function_stub(name, f)
    return text


if __name__ == "__main__":
    # This folder holds the package's sources, without its extension: the
    # built package comes from the path.
    del sys.path[0]
    sys.stdout.write(stub())
