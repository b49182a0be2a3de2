#!/usr/bin/env python3
"""Seed corpus of the update manifest fuzz target: a full manifest, a
minimal one and one with values of the wrong types."""
import json
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)

seeds = {
    "full": {"version": 1, "target": 21, "updater_stage": "stage.bin", "updater_stage_crc32": 305419896,
             "updater_dfu": "fw.dfu", "updater_sil_fw": "m4.rps", "updater_sil_radio_fw": "nwp.rps",
             "updater_resources": "res.tar", "update_name": "demo", "security_flags": 0},
    "minimal": {"version": 1, "target": 21},
    "wrong_types": {"version": "1", "target": [21], "updater_dfu": 5, "update_name": {"a": None}},
}
for name, value in seeds.items():
    with open(os.path.join(out, name), "w") as f:
        json.dump(value, f)
