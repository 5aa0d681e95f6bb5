#!/usr/bin/env bash
# The PowerPC objects: cross build and emulated tests (scripts/ppc.sh).
exec bash "$(dirname "$0")/../ppc.sh"
