#!/usr/bin/env python3
"""Seed corpus of the bootloader dialogue fuzz target: the bootloader's
texts up to the Kermit upload, the receiver's ACKs for a small file and the
install verdict, in small and large arrivals."""
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
os.makedirs(os.path.join(os.path.dirname(out), "corpus"), exist_ok=True)

def packet(kind, seq, data=b""):
    body = bytes([len(data) + 3 + 32, seq + 32]) + kind + data
    s = sum(body)
    return b"\x01" + body + bytes([((s + ((s >> 6) & 3)) & 63) + 32]) + b"\r"

menu = (b"Enter 'U' to continue\r\n" b"B Load Wireless image\r\nb Change UART Baud Rate\r\n" b"5 115200\r\n"
        b"Baud Rate was updated successfully!\r\nEnter Next Command\r\n")
acks = packet(b"Y", 0, b"~* @-#N1 \" ~~") + b"".join(packet(b"Y", n) for n in range(1, 6))
m4 = menu + b"Enter M4 Image No(1-f)\r\nSend MCU firmware(*.rps)\r\n" + acks + b"\r\nUpgradation Successful\r\n"
nwp = menu + b"Enter Wireless Image No(0-f)\r\nSend NWP firmware(*.rps) \r\n" + acks + b"\r\nUpgradation Failed\r\n"
for name, flags, data in (("m4_small", 0x00, m4), ("m4_large", 0xF0, m4), ("nwp", 0x31, nwp)):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([flags]) + data)
