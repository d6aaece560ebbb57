"""The tevfx library from Python.

Keys, addresses in every text form, the records of the secp256k1 extension
(tevfx.secp256k1fx) and of the property extension (tevfx.propertyfx) with
their binary and JSON forms, verification by an Extension bound to a host
whose clock you set, and spending with a Keychain. Every error the library
reports is raised as an exception of its own class, derived from
tevfx.Error; its text is the library's.
"""

import sys as _sys

from . import _tevfx
from ._tevfx import *  # noqa: F401,F403 (the module's names are the package's)

secp256k1fx = _tevfx.secp256k1fx
propertyfx = _tevfx.propertyfx

# The classes live in the extension module but belong to the package: name
# them so, and make the record modules importable as tevfx.secp256k1fx and
# tevfx.propertyfx.
for _name, _module in (("secp256k1fx", secp256k1fx), ("propertyfx", propertyfx)):
    _module.__name__ = __name__ + "." + _name
    _sys.modules[_module.__name__] = _module
    for _value in vars(_module).values():
        if isinstance(_value, type):
            _value.__module__ = _module.__name__
for _value in vars(_tevfx).values():
    if isinstance(_value, type) and _value.__module__ == _tevfx.__name__:
        _value.__module__ = __name__

__all__ = sorted(_name for _name in vars(_tevfx) if not _name.startswith("_"))

del _sys, _name, _module, _value
