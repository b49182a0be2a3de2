#!/usr/bin/env python3
"""Seed corpus of the session configuration fuzz target: the four keys as
the device writes them, a partial file, one with wrong types and one that
gives a key twice."""
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)

seeds = {
    "all": '{"do_update_u5_firmware": false, "do_update_917_firmware": true, '
           '"do_update_917_radio_stack": true, "do_update_resources": false}\n',
    "partial": '{"do_update_resources": false}',
    "types": '{"do_update_u5_firmware": 0, "do_update_917_firmware": "no", "x": [true]}',
    "twice": '{"do_update_917_firmware": "n", "do_update_917_firmware": false}',
}
for name, text in seeds.items():
    with open(os.path.join(out, name), "w") as f:
        f.write(text)
