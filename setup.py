"""Builds the Python module lmisolve with the project's CMake: the package
target alone (the compiled module, the kernels' deliverables for the
embedded host and the host library), configured without tests, Octave and
benchmarks, for the interpreter that runs this build. The pure Python
modules come from python/lmisolve as usual; the shared objects are copied
beside them from CMake's assembled package folder.

Setuptools' own build folders go to a temporary directory (or
LMISOLVE_BUILD_BASE), not to build/, which is the project's CMake build.
JOBS sets CMake's parallel compilations."""

import atexit
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
BUILD_BASE = os.environ.get("LMISOLVE_BUILD_BASE")
if not BUILD_BASE:
    # Each build runs in one process; what it leaves in its own temporary
    # directory goes when the process ends.
    BUILD_BASE = tempfile.mkdtemp(prefix="lmisolve-build-")
    atexit.register(shutil.rmtree, BUILD_BASE, ignore_errors=True)


class CMakePackage(Extension):
    def __init__(self):
        super().__init__("lmisolve._lmisolve", sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.join(os.path.abspath(self.build_temp), "cmake")
        jobs = os.environ.get("JOBS") or str(os.cpu_count() or 2)
        subprocess.check_call([
            "cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
            "-DBUILD_TESTING=OFF", "-DBARRIER_WITH_OCTAVE=OFF", "-DBARRIER_WITH_MATLAB=OFF",
            "-DBARRIER_WITH_BENCH=OFF", "-DBARRIER_FUZZ=OFF", "-DBARRIER_WITH_PYTHON=ON",
            f"-DPython_EXECUTABLE={sys.executable}"])
        subprocess.check_call(["cmake", "--build", build, "--target", "lmisolve_package", "-j", jobs])
        package = os.path.join(build, "python", "lmisolve")
        target = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        os.makedirs(target, exist_ok=True)
        shared = [f for f in glob.glob(os.path.join(package, "*")) if not f.endswith(".py")]
        if not any(os.path.basename(f).startswith("_lmisolve") for f in shared):
            raise RuntimeError(f"the CMake build made no compiled module in {package}")
        for f in shared:
            shutil.copy2(f, target)


setup(
    packages=["lmisolve"],
    package_dir={"lmisolve": "python/lmisolve"},
    ext_modules=[CMakePackage()],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
    zip_safe=False,
)
