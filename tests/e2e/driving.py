"""What both end-to-end harnesses drive the programs with: checks that fail a scenario,
waiting for what a window does, and xdotool."""
import subprocess
import time

WAIT = 10.0  # seconds any one wait may take, unless a harness sets another


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def equal(actual, expected, what):
    check(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")


def wait_for(predicate, what, timeout=None):
    deadline = time.monotonic() + (WAIT if timeout is None else timeout)
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.05)


def xdotool(*args):
    result = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True,
                            timeout=30)
    return result.stdout.strip()
