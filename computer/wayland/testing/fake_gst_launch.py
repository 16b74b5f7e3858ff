#!/usr/bin/python3
# A stand-in for gst-launch-1.0 in the screenshot tests. It writes its
# arguments and its open descriptors (what fd 3 is) to $FAKE_GST_DIR, then
# behaves as $FAKE_GST_DIR/mode says: png, fail, empty, hang or big.
import os
import stat
import sys
import time

folder = os.environ["FAKE_GST_DIR"]
with open(os.path.join(folder, "argv"), "w") as out:
    out.write(" ".join(sys.argv[1:]))
fds = []
for name in os.listdir("/proc/self/fd"):
    try:
        kind = "socket" if stat.S_ISSOCK(os.fstat(int(name)).st_mode) else "other"
    except OSError:
        continue  # the listing's own descriptor, closed by now
    fds.append(f"{name}:{kind}")
with open(os.path.join(folder, "fds"), "w") as out:
    out.write(" ".join(sorted(fds, key=lambda item: int(item.split(":")[0]))))
mode = open(os.path.join(folder, "mode")).read().strip()
if mode == "png":
    with open(os.path.join(folder, "picture.png"), "rb") as picture:
        sys.stdout.buffer.write(picture.read())
elif mode == "fail":
    sys.stderr.write("Setting pipeline to PAUSED ...\r\nERROR: from element pipewiresrc0: target not found\n")
    sys.exit(1)
elif mode == "empty":
    pass
elif mode == "hang":
    time.sleep(60)
elif mode == "big":
    chunk = b"\0" * 65536
    while True:
        sys.stdout.buffer.write(chunk)
