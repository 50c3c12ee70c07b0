"""Writes the dist-info folder of a Python package from its pyproject.toml
with setuptools, for cmake/PythonPackage.cmake.

    python3 python_metadata.py SOURCE_DIR OUTPUT_DIR LOG_FILE

setuptools works in SOURCE_DIR (it leaves an egg-info there) and its
messages go to LOG_FILE, shown only when it fails.
"""

import contextlib
import os
import sys


def main() -> int:
    source, output, log = sys.argv[1:4]
    os.makedirs(output, exist_ok=True)
    os.chdir(source)
    with open(log, "w", encoding="utf-8") as messages:
        try:
            with contextlib.redirect_stdout(messages), contextlib.redirect_stderr(messages):
                from setuptools import build_meta

                build_meta.prepare_metadata_for_build_wheel(output)
        except (Exception, SystemExit) as error:
            messages.flush()
            sys.stderr.write(open(log, encoding="utf-8").read())
            sys.stderr.write(f"python_metadata: setuptools failed: {error}\n")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
