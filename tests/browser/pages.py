"""pktreport's pages in headless Chromium: each must draw what its JSON holds.

Usage: pages.py BUILD_DIR OUT_DIR. Makes a table of packet files (the pattern, an acquisition with
frames and an image, time that steps back and jumps, an empty file, no time tag, a hostile name),
writes their pages with BUILD_DIR's pktreport, opens each and checks it. Screenshots go to OUT_DIR.
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

BUILD, OUT = sys.argv[1], sys.argv[2]
PKTGEN = os.path.join(BUILD, "pktgen", "pktgen")
PKTDUMP = os.path.join(BUILD, "pktdump", "pktdump")
PKTREPORT = os.path.join(BUILD, "pktreport", "pktreport")


def run(*args):
    return subprocess.run(args, check=True, capture_output=True).stdout.decode()


def words(*ws):
    return b"".join(struct.pack("<I", w) for w in ws)


def time_tag(ms):
    return 0x80000000 | ms


def event(prompt, ba):
    return prompt << 30 | ba


def files(folder):
    """(name, path, pktreport options) of each page to check."""
    pattern = os.path.join(folder, "pattern.pkt")
    run(PKTGEN, pattern)
    acquisition = os.path.join(folder, "acquisition.pkt")
    run(PKTGEN, "--acquisition=60", acquisition)
    # Time steps back from 50 to 20, then jumps from 30 to 5000 and from 5000 to 9000.
    steps = os.path.join(folder, "steps.pkt")
    ms = list(range(0, 51)) + list(range(20, 31)) + [5000, 5001, 9000]
    with open(steps, "wb") as f:
        f.write(words(*[w for m in ms for w in (time_tag(m), event(1, m), event(0, m + 1))]))
    empty = os.path.join(folder, "empty.pkt")
    open(empty, "wb").close()
    untimed = os.path.join(folder, "untimed.pkt")
    with open(untimed, "wb") as f:
        f.write(words(event(1, 3), event(0, 5), 0xC4000010, event(1, 3), 0xBC000002))
    # A name no file system takes whole: "</" needs a folder named "...<".
    os.mkdir(os.path.join(folder, "a<"))
    hostile = os.path.join(folder, "a</script><b>\"quoted\" & 'single'.pkt")
    shutil.copy(pattern, hostile)
    return [
        ("pattern", pattern, []),
        ("acquisition", acquisition, ["--frames=6x10s", "--width=64"]),
        ("steps", steps, ["--interval=100ms"]),
        ("empty", empty, []),
        ("untimed", untimed, ["--width=4"]),
        ("hostile", hostile, []),
    ]


def summary_numbers(path):
    """The numbers of pktdump --summary, its file line left out."""
    lines = run(PKTDUMP, "--summary", path).splitlines()[1:]
    return [int(n) for n in re.findall(r"-?\d+", "\n".join(lines).replace("TAG32_", "").replace("prompt 0", "")
                                        .replace("prompt 1", ""))]


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-default-apps", "--disable-extensions", "--no-first-run", "--no-default-browser-check",
                 "--metrics-recording-only", "--window-size=1280,2400"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def chart_points(driver, name):
    return driver.execute_script(
        "var g = window.pktCharts[arguments[0]], rows = [];"
        "for (var i = 0; i < g.numRows(); i++) {"
        "  var row = []; for (var c = 0; c < g.numColumns(); c++) row.push(g.getValue(i, c)); rows.push(row); }"
        "return rows;", name)


def expected_points(data):
    r = data["rates"]
    rows = sorted((r["start_ms"][i], i) for i in range(len(r["start_ms"])) if r["start_ms"][i] >= 0)
    rates, lost, position = [], [], []
    for start, i in rows:
        k = 1000 / (r["end_ms"][i] - start)
        rates.append([start / 1000, r["prompts"][i] * k, r["delayeds"][i] * k,
                      (r["prompts"][i] - r["delayeds"][i]) * k])
        lost.append([start / 1000, r["lost"][i]])
        position.append([start / 1000, r["position"][i]])
    h = data["histogram"]
    bins = [[j * h["group"], h["prompts"][j], h["delayeds"][j]] for j in range(len(h["prompts"]))]
    return {"rates": rates, "lost": lost, "position": position, "bins": bins}


def same(got, want):
    return len(got) == len(want) and all(
        len(a) == len(b) and all((x is None and y is None) or (x is not None and y is not None and abs(x - y) <= 1e-9 * max(1, abs(y)))
                                 for x, y in zip(a, b)) for a, b in zip(got, want))


def check(driver, name, path, options, page):
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)

    run(PKTREPORT, *options, path, page)
    with open(page, "rb") as f:
        html = f.read().decode()
    island = re.search(r'<script type="application/json" id="pkt-report">(.*?)</script>', html, re.S)
    data = json.loads(island.group(1))
    driver.get_log("browser")
    driver.get_log("performance")
    started = time.monotonic()
    driver.get("file://" + page)
    WebDriverWait(driver, 30).until(
        lambda d: d.execute_script("return document.documentElement.getAttribute('data-drawn')") == "1")
    drawn = time.monotonic() - started

    logs = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
    expect(not logs, "console: %s" % logs)
    requests = [json.loads(e["message"])["message"] for e in driver.get_log("performance")]
    urls = [m["params"]["request"]["url"] for m in requests if m["method"] == "Network.requestWillBeSent"]
    expect(all(u.startswith("file://") for u in urls) and len(urls) <= 1, "network: %s" % urls)

    want = expected_points(data)
    for chart in ("rates", "lost", "position", "bins"):
        expect(same(chart_points(driver, chart), want[chart]), "chart %s holds other points than the JSON" % chart)
    has_image = driver.execute_script("return window.pktCharts.image !== null")
    expect(has_image == (data["image"] is not None), "image: %s" % has_image)
    if has_image:
        size = driver.execute_script("var c = window.pktCharts.image; return [c.width, c.height];")
        expect(size == [max(data["image"]["width"], 1), max(data["image"]["rows"], 1)], "image size %s" % size)

    cells = driver.execute_script(
        "return Array.from(document.querySelectorAll('#summary tr')).slice(1)"
        ".map(function (tr) { return tr.querySelector('td').textContent; });")
    expect([int(c) for c in cells] == summary_numbers(path), "summary table %s" % cells)

    driver.save_screenshot(os.path.join(OUT, name + ".png"))
    if want["rates"]:
        low, high = want["rates"][0][0], want["rates"][-1][0]
        window = [low, low + (high - low) / 2 + 0.001]
        driver.execute_script("window.pktCharts.rates.updateOptions({dateWindow: arguments[0]});", window)
        ranges = driver.execute_script(
            "return ['lost', 'position'].map(function (c) { return window.pktCharts[c].xAxisRange(); });")
        expect(all(abs(a - b) < 1e-9 for r in ranges for a, b in zip(r, window)), "zoom %s, not %s" % (ranges, window))

    shown = driver.execute_script("return document.querySelector('h1 .name').textContent")
    expect(shown == path, "name shown as %r" % shown)
    markup = driver.execute_script("return [document.querySelectorAll('script').length,"
                                   " document.querySelector('h1 .name').children.length,"
                                   " document.querySelector('#summary .name').children.length]")
    expect(markup == [3, 0, 0], "the name's markup took effect: %s" % markup)
    expect(driver.execute_script("return document.title") == "pktreport: " + path, "title")

    print("%-12s %s: drawn %.0f ms after load began, %d bytes, %d rows of rates" %
          (name, "ok" if not failures else "FAILED", 1000 * drawn, len(html.encode()), len(want["rates"])))
    for f in failures:
        print("    " + f)
    return not failures


def main():
    os.makedirs(OUT, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="pktreport-")
    driver = browser()
    try:
        ok = True
        for name, path, options in files(folder):
            ok = check(driver, name, path, options, os.path.join(folder, name + ".html")) and ok
    finally:
        driver.quit()
        shutil.rmtree(folder)
    print("every page drew its numbers" if ok else "some pages failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
