#!/usr/bin/env python3
"""Times the whole qln-render process against ffmpeg's dynaudnorm filter on the same 60 s stereo file.

The file is the demo vocal at 44.1 kHz, 24-bit FLAC, made stereo (the right channel at 0.8) and
repeated to 60 s with sox. Both programs decode the FLAC, level it and write a 24-bit WAV. The runs
alternate (qln-render, ffmpeg, qln-render, ...) so that both see the same drift of a shared machine; the
script prints each program's median wall time and the median of the per-pair ratios.

    python3 bench/render-vs-ffmpeg.py [--runs N] [--render build/bin/qln-render]
"""
import argparse
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--render", default=str(ROOT / "build" / "bin" / "qln-render"))
    args = parser.parse_args()

    for tool in ("ffmpeg", "sox"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: run scripts/install-deps.sh")
    if not pathlib.Path(args.render).is_file():
        sys.exit(f"no {args.render}: build it with scripts/build.sh qln-render")

    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        source = folder / "vocal60.flac"
        subprocess.run(["sox", str(ROOT / "assets" / "demo" / "demo-vocal.flac"), "-r", "44100", "-b", "24",
                        str(source), "remix", "1", "1v0.8", "repeat", "3", "trim", "0", "60"], check=True)

        render = [args.render, str(source), str(folder / "qln.wav")]
        ffmpeg = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", str(source), "-af", "dynaudnorm",
                  "-c:a", "pcm_s24le", str(folder / "ffmpeg.wav")]
        timed(render)  # warm the page cache and both programs' libraries
        timed(ffmpeg)

        ours, theirs, ratios = [], [], []
        for _ in range(args.runs):
            a = timed(render)
            b = timed(ffmpeg)
            ours.append(a)
            theirs.append(b)
            ratios.append(a / b)

    print(f"qln-render       median {statistics.median(ours) * 1000:7.1f} ms  ({args.runs} runs)")
    print(f"ffmpeg dynaudnorm median {statistics.median(theirs) * 1000:7.1f} ms")
    print(f"ratio qln-render / ffmpeg: median {statistics.median(ratios):.2f} "
          f"(min {min(ratios):.2f}, max {max(ratios):.2f})")


if __name__ == "__main__":
    main()
