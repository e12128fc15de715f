#!/usr/bin/env python3
"""Reads a ZIP archive with python's zipfile and prints what the tests check, as one JSON object.

  zip_report.py ARCHIVE
"""
import json
import sys
import zipfile

path = sys.argv[1]
raw = open(path, "rb").read()
with zipfile.ZipFile(path) as archive:
    bad = archive.testzip()
    entries = []
    for info in archive.infolist():
        entries.append({
            "name": info.filename,
            "system": info.create_system,
            "version": info.create_version,
            "extract": info.extract_version,
            "method": info.compress_type,
            "date": list(info.date_time),
            "mode": oct(info.external_attr >> 16),
            "flags": info.flag_bits,
            "extra": len(info.extra),
            "comment": len(info.comment),
            "offset": info.header_offset,
            "data": archive.read(info).hex(),
        })
    print(json.dumps({
        "bad": bad,
        "comment": len(archive.comment),
        "zip64": raw.find(b"PK\x06\x06") >= 0 and raw.find(b"PK\x06\x07") >= 0,
        "entries": entries,
    }))
