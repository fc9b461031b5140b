#!/usr/bin/python3
"""Runs one whole-program test file as CTest does (see CMakeLists.txt):

    /usr/bin/python3 tests/e2e/run.py serving_test.py

Exit status 0 when every test passed, 1 when a test failed or none ran,
and SKIPPED when none failed but at least one was skipped: CTest reports
that status (SKIP_RETURN_CODE) as "Not Run" instead of "Passed", so a case
that did not run is seen. A file also runs on its own, `python3 FILE`
(unittest.main, where a skip passes).
"""
import importlib.util
import os
import sys
import unittest

SKIPPED = 77  # SKIP_RETURN_CODE in CMakeLists.txt


def run(path):
    name = os.path.splitext(os.path.basename(path))[0]
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    sys.modules[name] = module
    found.loader.exec_module(module)
    tests = unittest.defaultTestLoader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2).run(tests)
    if not result.wasSuccessful() or result.testsRun == 0:
        return 1
    if result.skipped:
        print("skipped:", file=sys.stderr)
        for test, reason in result.skipped:
            print(f"  {test.id()}: {reason}", file=sys.stderr)
        return SKIPPED
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: run.py TEST_FILE")
    sys.exit(run(os.path.abspath(sys.argv[1])))
