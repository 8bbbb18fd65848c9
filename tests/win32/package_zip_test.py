#!/usr/bin/env python3
"""The zip for Windows users: cpack makes zovur-VERSION-win64.zip, which
unpacks to one folder with both programs, the READMEs and the licence, and the unpacked
zovur.exe runs from there under wine with nothing installed beside it.
Usage: package_zip_test.py BUILD_DIR CPACK VERSION WINEPREFIX
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

BUILD, CPACK, VERSION, BASE_PREFIX = sys.argv[1:5]


def copy_if_there(source, target):
    try:
        shutil.copy2(source, target)
    except FileNotFoundError:
        pass


def main():
    work = tempfile.mkdtemp(prefix="zovur-zip-")
    prefix = os.path.join(work, "prefix")
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
    try:
        subprocess.run([CPACK, "-G", "ZIP", "-B", work], cwd=BUILD, check=True, capture_output=True)
        folder = "zovur-{}-win64".format(VERSION)
        with zipfile.ZipFile(os.path.join(work, folder + ".zip")) as package:
            names = sorted(package.namelist())
            package.extractall(work)
        wanted = sorted(folder + "/" + name for name in
                        ("zovur.exe", "zarn-sim.exe", "README.md", "README.zarn-sim.md", "LICENSE"))
        if names != wanted:
            raise SystemExit("FAILED: the zip holds {}, not {}".format(names, wanted))
        shutil.copytree(BASE_PREFIX, prefix, symlinks=True, copy_function=copy_if_there)
        done = subprocess.run(["wine", os.path.join(work, folder, "zovur.exe"), "--version"], env=env,
                              capture_output=True, text=True, timeout=60)
        if done.returncode != 0 or VERSION not in done.stdout:
            raise SystemExit("FAILED: the unpacked zovur.exe --version said: " + done.stdout + done.stderr)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
        subprocess.run(["wineserver", "-w"], env=env, capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
    print("the zip for Windows users: ok")


if __name__ == "__main__":
    main()
