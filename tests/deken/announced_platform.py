#!/usr/bin/env python3
"""Prints the platform that a Pd names to deken at start-up, as its GUI
hears it: "OS MACHINE BITS FLOATSIZE" from the Pd's "::deken::set_platform"
command, or "none" when the Pd sends none (Pd names only a CPU it is sure of).

    announced_platform.py PD-COMMAND...

Stands in for the GUI: listens on a free local port, starts PD-COMMAND with
-guiport PORT (the Pd connects to a GUI that is already there), reads what
the Pd sends it up to the end of its start-up ("set pd_whichapi", sent right
after the deken line), then tells it "pd quit". Fails if the Pd does not
connect or quit within a minute.
"""
import re
import socket
import subprocess
import sys


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: announced_platform.py PD-COMMAND...")
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(60)
    port = server.getsockname()[1]
    pd = subprocess.Popen(sys.argv[1:] + ["-guiport", str(port)], stdout=subprocess.DEVNULL)
    try:
        gui, _ = server.accept()
        gui.settimeout(60)
        heard = b""
        while b"pd_whichapi" not in heard:
            chunk = gui.recv(65536)
            if not chunk:
                break
            heard += chunk
        gui.sendall(b"pd quit;\n")
        pd.wait(timeout=60)
    except (socket.timeout, subprocess.TimeoutExpired):
        pd.kill()
        sys.exit("announced_platform: the Pd did not talk to its GUI or did not quit")
    text = heard.decode("utf-8", "replace")
    if "pd_whichapi" not in text:
        sys.exit("announced_platform: the Pd closed its GUI socket before the end of its start-up")
    # Pd 0.53 sends "::deken::set_platform Linux armv6 32 32", Pd 0.55 on
    # "::deken::set_platform {Linux} {amd64} 64 32 ;".
    found = re.findall(r"^::deken::set_platform \{?([^\s{}]+)\}? \{?([^\s{}]+)\}? (\d+) (\d+)(?: ;)?$", text, re.M)
    print(" ".join(found[-1]) if found else "none")


main()
