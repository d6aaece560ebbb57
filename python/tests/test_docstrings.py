"""What the docstrings and the stubs quote (the extension names, the time
bound, the key-file limits, the defaults) is what the module does: each
number and name is read from the text and tried against the module."""

import ast
import pathlib
import re

import pytest

import tevfx

from conftest import DEMO_KEY

STUBS = pathlib.Path(tevfx.__file__).parent
CHEAP = {"iterations": 1, "memory_kib": 8}


def quoted_names(doc):
    return re.findall(r'"([a-z0-9]+)"', re.search(r'\(("[^)]*")\)', doc).group(1))


def test_the_extension_names_quoted_are_the_ones_taken():
    names = quoted_names(tevfx.Extension.__init__.__doc__)
    assert len(names) == 2
    for name in names:
        assert tevfx.Extension(name).fx == name
    with pytest.raises(ValueError) as refused:
        tevfx.Extension("".join(names))
    assert re.findall(r'"([a-z0-9]+)"', str(refused.value)) == names
    # Every other place that names them names the same.
    for doc in (tevfx.Extension.fx.__doc__, tevfx.Spend.fx.__doc__):
        assert re.findall(r'"([a-z0-9]+)"', doc) == names
    assert quoted_names(tevfx.Spend.create.__doc__) == names
    assert re.findall(r'"([a-z0-9]+)" \(', tevfx.Extension.__doc__) == names
    # Each record module names its extension.
    for module in (tevfx.secp256k1fx, tevfx.propertyfx):
        assert tevfx.Extension(module.FX).fx == module.FX
    assert {tevfx.secp256k1fx.FX, tevfx.propertyfx.FX} == set(names)


def test_the_time_bound_quoted_is_the_one_kept():
    docs = [tevfx.Extension.__doc__, tevfx.Extension.__init__.__doc__,
            tevfx.Extension.time.__doc__, tevfx.Spend.review.__doc__, tevfx.Spend.finalize.__doc__,
            tevfx.Keychain.match.__doc__, tevfx.Keychain.spend.__doc__]
    bounds = {int(m) for doc in docs for m in re.findall(r"Unix seconds, 0 to (\d+)", doc)}
    assert len(bounds) == 1, docs
    latest = bounds.pop()
    assert tevfx.Extension(time=latest).time == latest
    ext = tevfx.Extension()
    owners = tevfx.secp256k1fx.OutputOwners()
    assert tevfx.Keychain().match(owners, time=latest) == ([], [], True)
    for refused in (latest + 1, -1):
        with pytest.raises(ValueError):
            tevfx.Extension(time=refused)
        with pytest.raises(ValueError):
            ext.time = refused
        with pytest.raises(ValueError):
            tevfx.Keychain().match(owners, time=refused)


def test_the_key_file_limits_quoted_are_the_ones_kept(tmp_path):
    doc = tevfx.seal_key.__doc__
    low_i, high_i, low_m, high_m = map(int, re.search(
        r"\((\d+)\.\.(\d+), (\d+)\.\.(\d+); else KeyFileParamsOutOfBounds\)", doc).groups())
    key = tevfx.PrivateKey.from_bytes(b"\x01" * 32)
    parsed = tevfx.KeyFile.parse(tevfx.seal_key(key, b"pw", iterations=low_i, memory_kib=low_m))
    assert (parsed.iterations, parsed.memory_kib) == (low_i, low_m)
    assert tevfx.KeyFile.parse(tevfx.seal_key(key, b"pw", iterations=high_i,
                                              memory_kib=low_m)).iterations == high_i
    for params in ((low_i - 1, low_m), (high_i + 1, low_m), (low_i, low_m - 1),
                   (low_i, high_m + 1)):
        with pytest.raises(tevfx.KeyFileParamsOutOfBounds):
            tevfx.seal_key(key, b"pw", iterations=params[0], memory_kib=params[1])

    most = int(re.search(r"at most (\d+) bytes", tevfx.KeyFile.read.__doc__).group(1))
    plain = DEMO_KEY.read_text().strip()
    path = tmp_path / "padded.key"
    path.write_text(plain + "\n" * (most - len(plain)))
    assert tevfx.KeyFile.read(path).address == tevfx.KeyFile.parse(plain).address
    path.write_text(plain + "\n" * (most + 1 - len(plain)))
    with pytest.raises(tevfx.KeyFileTooLarge):
        tevfx.KeyFile.read(path)


def signature_defaults(doc):
    """{parameter: default} of the signature pybind11 writes first in a
    docstring (its defaults are repr() of the values the module holds)."""
    line = doc.strip().splitlines()[0]
    tree = ast.parse(f"def {line.split('(', 1)[0]}({line.split('(', 1)[1].rsplit(')', 1)[0]}): ...")
    args = tree.body[0].args
    positional = args.posonlyargs + args.args
    pairs = list(zip(positional[len(positional) - len(args.defaults):], args.defaults))
    pairs += [(a, d) for a, d in zip(args.kwonlyargs, args.kw_defaults) if d is not None]
    return {a.arg: d for a, d in pairs}


def stub_functions():
    """(qualified name, parameter, default) of every literal default in the stubs."""
    for stub, module in (("__init__.pyi", ""), ("secp256k1fx.pyi", "secp256k1fx."),
                         ("propertyfx.pyi", "propertyfx.")):
        tree = ast.parse((STUBS / stub).read_text())
        scopes = [("", tree.body)] + [(node.name + ".", node.body) for node in tree.body
                                      if isinstance(node, ast.ClassDef)]
        for prefix, body in scopes:
            for node in body:
                if not isinstance(node, ast.FunctionDef):
                    continue
                args = node.args
                positional = args.posonlyargs + args.args
                pairs = list(zip(positional[len(positional) - len(args.defaults):], args.defaults))
                pairs += [(a, d) for a, d in zip(args.kwonlyargs, args.kw_defaults) if d is not None]
                for arg, default in pairs:
                    if isinstance(default, ast.Constant) and default.value is not Ellipsis:
                        yield module + prefix + node.name, arg.arg, default.value


STUB_DEFAULTS = list(stub_functions())


def test_the_stubs_quote_literal_defaults():
    # The check below has something to check: the defaults of the key-file
    # parameters, the extension name and the agent's lifetime among them.
    names = {(f, a) for f, a, _ in STUB_DEFAULTS}
    assert {("seal_key", "iterations"), ("seal_key", "memory_kib"), ("Extension.__init__", "fx"),
            ("AgentClient.add_key", "lifetime")} <= names


@pytest.mark.parametrize("function,parameter,default", STUB_DEFAULTS,
                         ids=[f"{f}:{a}" for f, a, _ in STUB_DEFAULTS])
def test_stub_defaults_are_the_module_s(function, parameter, default):
    target = tevfx
    for part in function.split("."):
        target = getattr(target, part)
    held = signature_defaults(target.__doc__)
    assert parameter in held, target.__doc__
    assert ast.literal_eval(held[parameter]) == default


def test_the_type_ids_quoted_are_the_codec_s():
    for module in (tevfx.secp256k1fx, tevfx.propertyfx):
        ids = []
        listed = dict((name, int(n)) for name, n in
                      re.findall(r"(\w+) (\d+)", module.decode.__doc__.split("): ", 1)[1]))
        for name in dir(module):
            cls = getattr(module, name)
            if not isinstance(cls, type):
                continue
            quoted = re.search(r"type ID (\d+)", cls.__doc__)
            try:
                written = int.from_bytes(cls().to_bytes(type_id=True)[2:6], "big")
            except tevfx.Error:
                assert quoted is None and name not in listed, name
                continue
            assert int(quoted.group(1)) == written == listed.pop(name), name
            ids.append(written)
        assert listed == {}
        low, high = map(int, re.search(r"type IDs (\d+) to (\d+)", module.__doc__).groups())
        assert (low, high) == (min(ids), max(ids))


def test_the_cost_quoted_is_the_one_charged():
    per_index = int(re.search(r"(\d+) per index", tevfx.secp256k1fx.Input.cost.__doc__).group(1))
    assert tevfx.secp256k1fx.Input(signature_indices=[0, 1, 2]).cost() == 3 * per_index
