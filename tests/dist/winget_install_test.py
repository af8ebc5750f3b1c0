#!/usr/bin/env python3
"""The setup program installs and uninstalls as the winget installer manifest says it does.

Run in a Wine prefix of its own (fresh-prefix.sh): the setup named by the manifest's nullsoft
installer runs with the switches winget would pass (winget's own for a nullsoft setup, "/S" and
"/D=<folder>", unless the manifest names others); the "Apps & features" entry it writes is the
one the manifest lists (its key is the ProductCode), in the folder asked for; the entry's quiet
uninstall command then removes the program and its entry.

Usage: winget_install_test.py <installer manifest> <dist dir> <wine-run.sh>
"""
import os
import re
import subprocess
import sys
import time
from pathlib import Path, PureWindowsPath
from urllib.parse import urlparse

import yaml

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
# What winget passes to a nullsoft setup when the manifest names no switches of its own.
NULLSOFT_SWITCHES = {"Silent": "/S", "InstallLocation": "/D=<INSTALLPATH>"}
# Wine quotes an argument holding a blank, and /D= must not be quoted: a folder without one.
INSTALL_FOLDER = r"C:\WingetCheck"
RUN_TIMEOUT_S = 120
GONE_TIMEOUT_S = 60


def run(wine_run, *args):
    return subprocess.run([wine_run, *args], capture_output=True, text=True,
                          timeout=RUN_TIMEOUT_S, check=False)


def registry_values(wine_run, key):
    """The string values of a registry key, or None when the key is not there."""
    result = run(wine_run, "reg", "query", key)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.splitlines():
        found = re.match(r"^\s+(\S.*?)\s{4}REG_\w+\s{4}(.*?)\s*$", line)
        if found:
            values[found.group(1)] = found.group(2)
    return values


def unix_path(windows_path):
    """Where a path on the prefix's drive C: is on this machine."""
    parts = PureWindowsPath(windows_path).parts
    assert parts[0].upper() == "C:\\", windows_path
    return Path(os.environ["WINEPREFIX"], "drive_c", *parts[1:])


def wait_until(condition, timeout_s):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.5)
    return condition()


def main():
    manifest_path, dist, wine_run = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
    manifest = yaml.safe_load(manifest_path.read_text(encoding="utf-8"))
    # A field at the top holds for every installer that does not give its own.
    inherited = {k: v for k, v in manifest.items() if k != "Installers"}
    installers = [{**inherited, **entry} for entry in manifest["Installers"]]
    setups = [entry for entry in installers if entry.get("InstallerType") == "nullsoft"]
    if len(setups) != 1:
        print(f"FAILED: {len(setups)} nullsoft installers in {manifest_path.name}")
        return 1
    setup = setups[0]
    program = dist / Path(urlparse(setup["InstallerUrl"]).path).name
    switches = {**NULLSOFT_SWITCHES, **setup.get("InstallerSwitches", {})}
    location = switches["InstallLocation"].replace("<INSTALLPATH>", INSTALL_FOLDER)
    args = [switches["Silent"], location]
    failures = []

    print(f"installing: {program.name} {' '.join(args)}")
    result = run(wine_run, str(program), *args)
    if result.returncode != 0:
        print(result.stdout, result.stderr)
        print(f"FAILED: the setup ended with {result.returncode}")
        return 1
    key = f"{UNINSTALL_KEY}\\{setup['ProductCode']}"
    values = registry_values(wine_run, key) or {}
    for entry in setup.get("AppsAndFeaturesEntries", []):
        for name, expected in entry.items():
            if values.get(name) != expected:
                failures.append(
                    f"{key} {name}: {values.get(name)!r}, the manifest says {expected!r}")
    if values.get("InstallLocation") != INSTALL_FOLDER:
        failures.append(f"installed into {values.get('InstallLocation')!r}, not {INSTALL_FOLDER}")
    if not unix_path(INSTALL_FOLDER + r"\didud.exe").is_file():
        failures.append(f"no didud.exe in {INSTALL_FOLDER}")

    # As winget uninstalls: the entry's quiet uninstall command.
    quiet = values.get("QuietUninstallString", "")
    found = re.fullmatch(r'"([^"]+)"\s*(.*)', quiet)
    if not found:
        failures.append(f"no quiet uninstall command in the entry: {quiet!r}")
    else:
        uninstaller, uninstall_args = found.group(1), found.group(2).split()
        print(f"uninstalling: {quiet}")
        run(wine_run, str(unix_path(uninstaller)), *uninstall_args)
        # The uninstaller copies itself away and returns at once: wait for what it does.
        gone = wait_until(lambda: not unix_path(INSTALL_FOLDER).exists()
                          and registry_values(wine_run, key) is None, GONE_TIMEOUT_S)
        if not gone:
            failures.append(f"{INSTALL_FOLDER} or {key} still there after the uninstall")

    for failure in failures:
        print("FAILED:", failure)
    if not failures:
        print("the setup installs and uninstalls as the winget manifest says")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
