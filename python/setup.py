# SPDX-License-Identifier: MIT
"""Builds the extension module tevfx._tevfx with the project's CMake build
(pyproject.toml holds the rest of the package's description).

The version is the project's (project() in the top CMakeLists.txt). The
build tree is setuptools' temporary directory; CMAKE_BUILD_PARALLEL_LEVEL
and a compiler launcher in the environment are honoured as in any build.
"""

import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(tevfx VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run([
            "cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG",
            "-DTEV_BUILD_TESTS=OFF", "-DTEV_BUILD_BENCH=OFF", "-DTEV_BUILD_PYTHON=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "tevfx_python"], check=True)
        built = next((build / "python" / "tevfx").glob("_tevfx*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    ext_modules=[Extension("tevfx._tevfx", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
