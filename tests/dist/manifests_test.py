#!/usr/bin/env python3
"""The winget and Scoop manifests that `make dist` writes beside the downloads.

winget: the three files of the multi-file format (version, default locale, installer) under
winget's own file names, each valid against the rules of schema 1.12.0 (winget-1.12-rules.json),
agreeing with one another, and with the rules winget applies beyond the schema (an installer
type for every installer, the nested files of a zip). Scoop: valid JSON with the fields Scoop
needs and nothing that runs a script or writes outside Scoop's folders.
Both: every download named at the release address, with exactly the SHA-256 of the file built
beside the manifest (and in SHA256SUMS), and the version, texts and addresses the program has.

Usage: manifests_test.py <dist dir> <version> <winget id> <release address> <source dir>
"""
import hashlib
import json
import re
import sys
import zipfile
from pathlib import Path
from urllib.parse import urlparse

import jsonschema
import yaml

HERE = Path(__file__).resolve().parent
# The file each kind of winget installer downloads.
DOWNLOADS = {
    "nullsoft": "ZAF-Didud-{version}-x64-setup.exe",
    "zip": "ZAF-Didud-{version}-x64-portable.zip",
}

# Every field of a Scoop manifest; those that run PowerShell or change the user's
# environment (PATH, variables, modules) would act outside Scoop's folders.
SCOOP_FIELDS = {
    "version", "description", "homepage", "license", "url", "hash", "architecture", "bin",
    "shortcuts", "extract_dir", "extract_to", "notes", "depends", "suggest", "persist",
    "checkver", "autoupdate", "innosetup", "cookie", "##", "$schema",
}
SCOOP_OUTSIDE = {
    "installer", "uninstaller", "pre_install", "post_install", "pre_uninstall",
    "post_uninstall", "env_add_path", "env_set", "psmodule",
}


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, ok, what):
        if not ok:
            self.failures.append(what)
        return ok

    def equal(self, actual, expected, what):
        return self.expect(actual == expected, f"{what}: {actual!r}, expected {expected!r}")


def sha256_of(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def download_named(checks, url, dist, base):
    """The file a manifest's address names, beside the manifest, or None."""
    checks.expect(url.startswith(base + "/"), f"{url} is not at the release address {base}")
    path = dist / Path(urlparse(url).path).name
    return path if checks.expect(path.is_file(), f"{url}: no {path.name} in {dist}") else None


def sums_file(dist):
    sums = {}
    for line in (dist / "SHA256SUMS").read_text().splitlines():
        digest, name = line.split(maxsplit=1)
        sums[name.lstrip("*")] = digest
    return sums


def check_winget(checks, dist, version, winget_id, expected):
    folder = dist / "winget"
    rules = json.loads((HERE / "winget-1.12-rules.json").read_text())
    locale = "en-US"
    names = {
        "version": f"{winget_id}.yaml",
        "installer": f"{winget_id}.installer.yaml",
        "defaultLocale": f"{winget_id}.locale.{locale}.yaml",
    }
    checks.equal(sorted(p.name for p in folder.iterdir()), sorted(names.values()),
                 "files in winget/")
    manifests = {}
    for kind, name in names.items():
        text = (folder / name).read_text(encoding="utf-8")
        schema_address = f"https://aka.ms/winget-manifest.{kind}.1.12.0.schema.json"
        schema_line = f"# yaml-language-server: $schema={schema_address}"
        checks.expect(schema_line in text.splitlines(), f"{name}: no line {schema_line!r}")
        manifest = yaml.safe_load(text)
        manifests[kind] = manifest
        schema = {"definitions": rules["definitions"], "$ref": f"#/definitions/{kind}"}
        for error in jsonschema.Draft7Validator(schema).iter_errors(manifest):
            path = "/".join(str(p) for p in error.absolute_path)
            checks.expect(False, f"{name}: {path}: {error.message}")
        checks.equal(manifest.get("ManifestType"), kind, f"{name}: ManifestType")
        checks.equal(manifest.get("PackageIdentifier"), winget_id, f"{name}: PackageIdentifier")
        checks.equal(manifest.get("PackageVersion"), version, f"{name}: PackageVersion")
    checks.equal(manifests["version"].get("DefaultLocale"), locale, "DefaultLocale")
    checks.equal(manifests["defaultLocale"].get("PackageLocale"), locale, "PackageLocale")

    texts = manifests["defaultLocale"]
    for field in ("PackageName", "Publisher", "License", "ShortDescription", "PackageUrl"):
        checks.equal(texts.get(field), expected[field], f"locale: {field}")

    installer = manifests["installer"]
    # A field at the top holds for every installer that does not give its own.
    inherited = {k: v for k, v in installer.items() if k != "Installers"}
    installers = [{**inherited, **entry} for entry in installer.get("Installers", [])]
    by_type = {entry.get("InstallerType"): entry for entry in installers}
    checks.equal(sorted(t or "(none)" for t in by_type), ["nullsoft", "zip"], "installer types")
    keys = [(e.get("Architecture"), e.get("InstallerType"), e.get("Scope"),
             e.get("InstallerLocale")) for e in installers]
    checks.expect(len(set(keys)) == len(keys), f"two installers for the same case: {keys}")

    sums = sums_file(dist)
    for entry in installers:
        kind = entry.get("InstallerType")
        checks.equal(entry.get("Architecture"), "x64", f"{kind}: Architecture")
        checks.equal(entry.get("Scope"), "user", f"{kind}: Scope")
        checks.equal(entry.get("ElevationRequirement"), "elevationProhibited",
                     f"{kind}: ElevationRequirement")
        path = download_named(checks, entry.get("InstallerUrl", ""), dist, expected["base"])
        if path is None:
            continue
        checks.equal(path.name, DOWNLOADS.get(kind, "").format(version=version),
                     f"{kind}: the download")
        digest = entry.get("InstallerSha256", "")
        checks.expect(re.fullmatch("[0-9A-F]{64}", digest) is not None,
                      f"{kind}: InstallerSha256 {digest!r} is not 64 capital hex digits")
        checks.equal(digest.lower(), sha256_of(path), f"{kind}: InstallerSha256 of {path.name}")
        checks.equal(sums.get(path.name), digest.lower(), f"SHA256SUMS for {path.name}")
        if kind == "zip":
            check_nested_files(checks, entry, path)
    setup = by_type.get("nullsoft", {})
    checks.equal(setup.get("ProductCode"), expected["PackageName"], "nullsoft: ProductCode")
    checks.equal(setup.get("AppsAndFeaturesEntries"),
                 [{"DisplayName": expected["PackageName"], "Publisher": expected["Publisher"],
                   "DisplayVersion": version}], "nullsoft: AppsAndFeaturesEntries")


def check_nested_files(checks, entry, zip_path):
    """winget's rules for an archive: its nested type, and the one file of a portable in it."""
    nested = entry.get("NestedInstallerFiles") or []
    checks.equal(entry.get("NestedInstallerType"), "portable", "zip: NestedInstallerType")
    checks.equal([f.get("RelativeFilePath") for f in nested], ["didud.exe"],
                 "zip: NestedInstallerFiles")
    with zipfile.ZipFile(zip_path) as archive:
        names = set(archive.namelist())
    for item in nested:
        checks.expect(item.get("RelativeFilePath") in names,
                      f"zip: {item.get('RelativeFilePath')} is not in {zip_path.name}")


def check_scoop(checks, dist, version, expected):
    path = dist / "scoop" / "zaf-didud.json"
    try:
        manifest = json.loads(path.read_text(encoding="utf-8"))
    except ValueError as error:
        checks.expect(False, f"{path.name} is not JSON: {error}")
        return
    if not checks.expect(isinstance(manifest, dict), f"{path.name} is not a JSON object"):
        return
    checks.equal(manifest.get("version"), version, "scoop: version")
    checks.equal(manifest.get("description"), expected["ShortDescription"], "scoop: description")
    checks.equal(manifest.get("homepage"), expected["PackageUrl"], "scoop: homepage")
    checks.equal(manifest.get("license"), expected["License"], "scoop: license")

    places = [manifest] + list((manifest.get("architecture") or {}).values())
    checks.equal(sorted(manifest.get("architecture", {})), ["64bit"], "scoop: architectures")
    for place in places:
        unknown = set(place) - SCOOP_FIELDS
        checks.expect(not unknown, f"scoop: fields Scoop does not know: {sorted(unknown)}")
        outside = set(place) & SCOOP_OUTSIDE
        checks.expect(not outside,
                      f"scoop: fields acting outside Scoop's folders: {sorted(outside)}")
    downloads = [p for p in places if "url" in p]
    checks.equal(len(downloads), 1, "scoop: places naming a url")
    for place in downloads:
        zip_path = download_named(checks, place["url"], dist, expected["base"])
        if zip_path is None:
            continue
        checks.equal(zip_path.name, DOWNLOADS["zip"].format(version=version), "scoop: the download")
        checks.equal(place.get("hash"), sha256_of(zip_path), f"scoop: hash of {zip_path.name}")
        with zipfile.ZipFile(zip_path) as archive:
            names = set(archive.namelist())
        shortcuts = manifest.get("shortcuts", [])
        bins = manifest.get("bin", [])
        checks.expect(shortcuts or bins, "scoop: neither shortcuts nor bin")
        for shortcut in shortcuts:
            checks.expect(isinstance(shortcut, list) and len(shortcut) >= 2,
                          f"scoop: a shortcut is [program, name]: {shortcut!r}")
            checks.expect(shortcut[0] in names, f"scoop: shortcut to {shortcut[0]}, not in the zip")
            # The name is a file in Scoop's own Start-menu folder.
            checks.expect(re.fullmatch(r"[^\\/:*?\"<>|.][^\\/:*?\"<>|]*", shortcut[1]) is not None,
                          f"scoop: shortcut name {shortcut[1]!r} is not a plain name")
        for program in [bins] if isinstance(bins, str) else bins:
            checks.expect(program in names, f"scoop: bin {program}, not in the zip")


def main():
    dist, version, winget_id, release_url, source = sys.argv[1:6]
    dist, source = Path(dist), Path(source)
    # What the program and its README say, to be said alike by the manifests.
    readme = (source / "README.md").read_text(encoding="utf-8").split("\n\n")
    banner = re.search(r'BannerAddress = "([^"]+)"', (source / "app" / "main_form.h").read_text())
    licence = (source / "LICENSE").read_text().splitlines()[0]
    expected = {
        "PackageName": "ZAF Didud",
        "Publisher": "ZAF Didud developers",
        "License": "MIT" if licence == "MIT License" else licence,
        "ShortDescription": readme[1].strip(),
        "PackageUrl": banner.group(1) if banner else "(no banner address)",
        "base": release_url.replace("{version}", version).rstrip("/"),
    }
    checks = Checks()
    check_winget(checks, dist, version, winget_id, expected)
    check_scoop(checks, dist, version, expected)
    for failure in checks.failures:
        print("FAILED:", failure)
    if checks.failures:
        return 1
    print(f"winget and Scoop manifests of {version} agree with the downloads in {dist}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
