#!/usr/bin/env python3
"""Writes a large current-user hive in Wine's format (user.reg), as a machine
with many IDE versions has it: 10 versions under Software\\Embarcadero\\BDS,
each with five Library\\<platform> keys whose "Search Path", "Browsing Path" and
"Debug DCU Path" hold 5,000 paths each, plus TMS WEB Core's keys.
About 19 MB with the defaults. Usage: make_hive.py OUT [--versions N] [--paths N]
"""
import argparse


def esc(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def key(out, path):
    out.append("\n[%s] 1700000000\n#time=1da1b2c3d4e5f60\n" % esc(path))


def value(out, name, text):
    out.append('"%s"="%s"\n' % (esc(name), esc(text)))


def paths(kind, count):
    return ";".join("C:\\D\\V%03d\\P%04d\\%s" % (i % 37, i, kind) for i in range(count))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--versions", type=int, default=10)
    ap.add_argument("--paths", type=int, default=5000)
    a = ap.parse_args()
    out = ["WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n"]
    platforms = ["Win32", "Win64", "Linux64", "Android64", "OSX64"]
    lists = [("Search Path", "Lib"), ("Browsing Path", "Source"), ("Debug DCU Path", "Debug")]
    first = 24 - a.versions
    for n in range(first, first + a.versions):
        version = "%d.0" % n
        root = "C:\\Program Files (x86)\\Embarcadero\\Studio\\%s" % version
        key(out, "Software\\Embarcadero\\BDS\\" + version)
        value(out, "App", root + "\\bin\\bds.exe")
        value(out, "ProductVersion", str(n))
        value(out, "RootDir", root + "\\")
        key(out, "Software\\Embarcadero\\BDS\\%s\\Environment Variables" % version)
        value(out, "BDSLIB", root + "\\lib")
        key(out, "Software\\Embarcadero\\BDS\\%s\\Library" % version)
        for platform in platforms:
            key(out, "Software\\Embarcadero\\BDS\\%s\\Library\\%s" % (version, platform))
            for name, kind in lists:
                value(out, name, paths(kind, a.paths))
            out.append('"Package DPL Output"=str(2):"$(BDSCOMMONDIR)\\\\Bpl"\n')
    key(out, "Software\\tmssoftware\\TMS WEB Core")
    value(out, "LibraryPaths", paths("Core", 200))
    for product in ["TMS FNC Core", "TMS FNC UI Pack"]:
        key(out, "Software\\tmssoftware\\" + product)
        value(out, "WebLibPath", "C:\\TMS\\%s\\Web" % product)
    with open(a.out, "w", newline="\n", encoding="utf-8") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main()
