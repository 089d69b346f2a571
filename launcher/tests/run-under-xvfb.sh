#!/bin/sh
# Runs a test program on a virtual X display of its own: xvfb-run -a picks a
# free display number, so tests may run in parallel. -noreset keeps the server
# from resetting whenever its last client leaves, which would refuse the next
# test's connection for a moment.
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
