#!/bin/sh
# Runs a test program on a virtual X display of its own: xvfb-run -a picks a
# free display number, so tests may run in parallel.
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
