#!/usr/bin/env python3
"""Writes a large current-user hive in Wine's format (user.reg), as a machine
with many IDE versions has it: 10 versions under Software\\Embarcadero\\BDS,
each with five Library\\<platform> keys whose "Search Path", "Browsing Path" and
"Debug DCU Path" hold 5,000 paths each, plus TMS WEB Core's keys.
About 19 MB with the defaults. With --store-bytes, the lists of version 23.0
(the path store's) and TMS WEB Core's "LibraryPaths" take about that many
bytes each instead. With --filler-keys N, each version gets N more keys of
settings with a few small values each, as an IDE's settings make a real hive
mostly of many small keys (Wine's export takes its time per key).
Usage: make_hive.py OUT [--versions N] [--paths N] [--store-bytes N] [--filler-keys N]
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
    ap.add_argument("--store-bytes", type=int, default=0)
    ap.add_argument("--filler-keys", type=int, default=0)
    a = ap.parse_args()

    def store_list(kind, count):
        if not a.store_bytes:
            return paths(kind, count)
        n = 1
        while len(paths(kind, n)) < a.store_bytes:
            n += 1
        return paths(kind, n)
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
                value(out, name, store_list(kind, a.paths) if version == "23.0" else paths(kind, a.paths))
            out.append('"Package DPL Output"=str(2):"$(BDSCOMMONDIR)\\\\Bpl"\n')
        for i in range(a.filler_keys):
            key(out, "Software\\Embarcadero\\BDS\\%s\\Settings\\Group%03d\\Item%05d" % (version, i // 50, i))
            value(out, "Name", "Item %d of version %s" % (i, version))
            value(out, "Path", "C:\\Users\\Public\\Documents\\Embarcadero\\Studio\\%s\\Item%05d" % (version, i))
            value(out, "Caption", "A setting of the IDE, as many of them hold")
            out.append('"Flags"=dword:%08x\n"Data"=hex:%s\n' % (i, ",".join("%02x" % ((i + k) % 256) for k in range(24))))
    key(out, "Software\\tmssoftware\\TMS WEB Core")
    value(out, "LibraryPaths", store_list("Core", 200))
    for product in ["TMS FNC Core", "TMS FNC UI Pack"]:
        key(out, "Software\\tmssoftware\\" + product)
        value(out, "WebLibPath", "C:\\TMS\\%s\\Web" % product)
    with open(a.out, "w", newline="\n", encoding="utf-8") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main()
