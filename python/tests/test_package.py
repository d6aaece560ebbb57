"""The package as users meet it: every name the type stubs list exists, every
public name is in the stubs, and every class, function and method has a
docstring beyond its signature."""

import ast
import importlib
import inspect
import pathlib

import pytest

import tevfx

STUBS = {
    "tevfx": "__init__.pyi",
    "tevfx.secp256k1fx": "secp256k1fx.pyi",
    "tevfx.propertyfx": "propertyfx.pyi",
}
PACKAGE_DIR = pathlib.Path(tevfx.__file__).parent


def stub_names(path):
    """{top-level name: {member names}} of a stub file; private names left out."""
    names = {}
    for node in ast.parse(path.read_text()).body:
        if isinstance(node, ast.ClassDef):
            names[node.name] = {
                item.name for item in node.body
                if isinstance(item, ast.FunctionDef) and not item.name.startswith("_")
            }
        elif isinstance(node, ast.FunctionDef):
            names[node.name] = set()
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names[node.target.id] = set()
    return {n: m for n, m in names.items() if not n.startswith("_")}


@pytest.mark.parametrize("module_name,stub", STUBS.items())
def test_every_name_in_the_stubs_exists(module_name, stub):
    module = importlib.import_module(module_name)
    listed = stub_names(PACKAGE_DIR / stub)
    assert listed
    for name, members in listed.items():
        value = getattr(module, name)  # also: from module import name
        exec(f"from {module_name} import {name}", {})
        for member in members:
            assert hasattr(value, member), f"{module_name}.{name}.{member}"


@pytest.mark.parametrize("module_name,stub", STUBS.items())
def test_every_public_name_is_in_the_stubs(module_name, stub):
    module = importlib.import_module(module_name)
    listed = stub_names(PACKAGE_DIR / stub)
    public = {
        n for n, v in vars(module).items()
        if not n.startswith("_") and not inspect.ismodule(v)
    }
    assert public == set(listed)
    # A class's own members are in its stub or in the stub of a base class.
    stubbed = {(m, n): members for m, f in STUBS.items()
               for n, members in stub_names(PACKAGE_DIR / f).items()}
    for name in listed:
        value = getattr(module, name)
        if isinstance(value, type) and not issubclass(value, BaseException):
            own = {m for m in vars(value) if not m.startswith("_")}
            members = set().union(*(stubbed.get((c.__module__, c.__name__), set())
                                    for c in value.__mro__))
            assert own <= members, f"{module_name}.{name} lacks stubs for {own - members}"


def documented(obj):
    """Whether obj's docstring says more than pybind11's signature line."""
    doc = inspect.getdoc(obj) or ""
    lines = [line for line in doc.splitlines() if line.strip()]
    return any("(" not in line or not line.split("(")[0].isidentifier() for line in lines)


def public_objects():
    for module in (tevfx, tevfx.secp256k1fx, tevfx.propertyfx):
        for name, value in vars(module).items():
            if name.startswith("_") or inspect.ismodule(value):
                continue
            yield f"{module.__name__}.{name}", value
            if isinstance(value, type) and not issubclass(value, BaseException):
                for member in vars(value):
                    if not member.startswith("_"):
                        # Through the class, so a static method is its function.
                        attr = inspect.getattr_static(value, member)
                        if isinstance(attr, property):
                            yield f"{module.__name__}.{name}.{member}", attr
                        else:
                            yield f"{module.__name__}.{name}.{member}", getattr(value, member)


def test_everything_has_a_docstring():
    missing = [name for name, value in public_objects() if not documented(value)]
    assert missing == []


def test_help_shows_the_documentation(capsys):
    help(tevfx.Extension.verify_transfer)
    out = capsys.readouterr().out
    assert "verify_transfer(self: tevfx.Extension" in out
    assert "Releases the GIL" in out
