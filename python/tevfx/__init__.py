# SPDX-License-Identifier: MIT
"""The tevfx library from Python.

Keys, addresses in every text form, the records of the secp256k1 extension
(tevfx.secp256k1fx) and of the property extension (tevfx.propertyfx) with
their binary and JSON forms, verification by an Extension bound to a host
whose clock you set, and spending with a Keychain. Every error the library
reports is raised as an exception of its own class, derived from
tevfx.Error; its text is the library's.
"""

from . import _tevfx
from ._tevfx import *  # noqa: F401,F403 (the module's names are the package's)
from ._tevfx import propertyfx, secp256k1fx  # noqa: F401 (also tevfx.secp256k1fx, ...)

__version__ = _tevfx.__version__
__all__ = sorted(_name for _name in vars(_tevfx) if not _name.startswith("_"))
