#!/usr/bin/python3
"""Every SDPLIB problem through the command line, beside CSDP, SDPA and DSDP.

For each SDPA file of ../shared/sdplib (all of them; the four files of
tests/data/sdplib where that folder is absent) the four solvers run one after
another, one run each, as a user would run them on the file:

    ours  BUILD/bin/lmisolve FILE SOLUTION
    CSDP  csdp FILE SOLUTION
    SDPA  sdpa -ds FILE -o RESULT -numThreads N
    DSDP  dsdp5 FILE -print 1 -save SOLUTION

Each run is timed around its whole process (start, read the file, solve,
write the solution) and its peak resident memory is that process's own
(wait4). A run longer than BENCH_TIMEOUT seconds is killed with its process
group and recorded as a timeout. Each run becomes one JSON line in BENCH_OUT
as soon as it ends; the tables (Markdown) and the performance profile (SVG)
are made from those lines at the end. When the run covered the whole library
they are also written into README.md, between the sdplib markers (one
thread) or the sdplib-threads markers (all cores), and into
doc/sdplib-profile.svg or doc/sdplib-profile-threads.svg.

    /usr/bin/python3 tools/bench-sdplib.py [BUILD_DIR]        (default: build)

Environment:
    BENCH_PROBLEMS="truss1 mcp250-1"  these problems only (BENCH_OUT alone is written)
    BENCH_THREADS=all     all cores: no OPENBLAS_NUM_THREADS / OMP_NUM_THREADS
                          limit, sdpa -numThreads CORES (default: one thread)
    BENCH_TIMEOUT=S       seconds per run (default 600)
    BENCH_OUT=DIR         raw results (default BUILD_DIR/bench-results/sdplib)
    BENCH_RESUME=1        keep the runs already in BENCH_OUT, run the others

Statuses, from the side of SDPA's primal (minimise c'x subject to
sum x_i F_i - F_0 >= 0): solved, solved_inaccurate, infeasible (no x),
unbounded (c'x unbounded below), stalled, maxiter, timeout, failed. The
objective is that primal's, c'x, for every solver. A measurement, not a test:
nothing fails because of a figure."""

import datetime
import json
import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHARED_SDPLIB = os.path.normpath(os.path.join(ROOT, "..", "shared", "sdplib"))
LOCAL_SDPLIB = os.path.join(ROOT, "tests", "data", "sdplib")

# The library's table has three misprints; these are the optima every solver
# reaches (the table prints -1.093e+01 for qap10 and corrects it in a note,
# 1.181000e+03 for qpG51 and 4.003809e+03 for maxG51).
CORRECTED_OPTIMA = {"qap10": "-1.093e+03", "qpG51": "1.1818e+04", "maxG51": "4006.2555"}
# The published optima of the four problems tests/data/sdplib keeps, for a
# run without ../shared/sdplib (whose README.md holds the whole table, read
# over these).
LOCAL_OPTIMA = {"control1": ("control", "1.778463e+01"), "hinf1": ("hinf", "2.0326e+00"),
                "theta1": ("theta", "2.300000e+01"), "truss1": ("truss", "-8.999996e+00")}

SOLVERS = [("ours", "ours"), ("csdp", "CSDP"), ("sdpa", "SDPA"), ("dsdp", "DSDP")]
PEERS = SOLVERS[1:]
PACKAGES = {"csdp": "coinor-csdp", "sdpa": "sdpa", "dsdp": "dsdp"}
EXECUTABLES = {"csdp": "csdp", "sdpa": "sdpa", "dsdp": "dsdp5"}
ANSWERED = ("solved", "solved_inaccurate")
# A solved run within this relative error of the reference counts as solved
# in the performance profile.
PROFILE_TOL = 1e-6
TOL_TEXT = "1e-6"
# A published optimum with fewer significant digits than this cannot tell an
# error of 1e-6 from its own rounding; such a problem is also scored against
# the median of the values of the solvers that solved it (solved or
# solved_inaccurate).
FULL_DIGITS = 7
MEMORY_V = 1000
NUMBER = re.compile(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eEdD][-+]?\d+)?")


# ---------------------------------------------------------------- problems

def significant_digits(text):
    mantissa = re.split(r"[eE]", text.strip().lstrip("+-"))[0].replace(".", "")
    return len(mantissa.lstrip("0")) or 1


def published_optima(folder):
    """name -> (family, optimum text or None, expected status or None)."""
    table = {name: (family, value, None) for name, (family, value) in LOCAL_OPTIMA.items()}
    readme = os.path.join(folder, "README.md")
    if os.path.isfile(readme):
        for line in open(readme):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) < 5 or not line.lstrip().startswith("|"):
                continue
            name, family, value = cells[0], cells[1], cells[4]
            expected = None
            if "primal infeasible" in value:
                expected = "infeasible"
            elif "dual infeasible" in value:
                expected = "unbounded"
            found = NUMBER.search(value)
            if expected is None and (not found or not re.match(r"^[A-Za-z][\w-]*$", name)):
                continue
            table[name] = (family, None if expected else found.group(0), expected)
    for name, value in CORRECTED_OPTIMA.items():
        if name in table:
            table[name] = (table[name][0], value, None)
    return table


def read_header(path):
    """m and the cost vector c of an SDPA sparse file."""
    m = nblocks = None
    sizes, c = [], []
    with open(path) as f:
        for line in f:
            text = line.strip()
            if not text or text[0] in "\"*":
                continue
            numbers = NUMBER.findall(re.sub(r"[,{}()]", " ", text))
            if m is None:
                m = int(float(numbers[0]))
            elif nblocks is None:
                nblocks = int(float(numbers[0]))
            elif len(sizes) < nblocks:
                sizes += numbers[:nblocks - len(sizes)]
            else:
                c += [float(v.replace("D", "e").replace("d", "e")) for v in numbers[:m - len(c)]]
                if len(c) >= m:
                    break
    return m, c


def family_of(name):
    letters = re.match(r"[A-Za-z]+", name).group(0)
    return "inf" if letters in ("infp", "infd") else letters


def problems(folder, subset):
    table = published_optima(folder)
    files = sorted((f[:-6] for f in os.listdir(folder) if f.endswith(".dat-s")),
                   key=lambda n: [int(t) if t.isdigit() else t.lower() for t in re.split(r"(\d+)", n)])
    if subset:
        missing = [p for p in subset if p not in files]
        if missing:
            sys.exit("bench-sdplib: not in %s: %s" % (folder, " ".join(missing)))
        files = [p for p in files if p in subset]
    out = []
    for name in files:
        path = os.path.join(folder, name + ".dat-s")
        m, c = read_header(path)
        family, value, expected = table.get(name, (family_of(name), None, None))
        out.append({"name": name, "file": path, "family": family, "V": m, "c": c,
                    "published": float(value) if value else None,
                    "published_text": value,
                    "digits": significant_digits(value) if value else None,
                    "expected": expected})
    return out


# ---------------------------------------------------------------- running

def run_process(cmd, log, env, cwd, limit):
    """Runs cmd with its output in log; (exit code, wall seconds, peak KiB, timed out)."""
    with open(log, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                env=env, cwd=cwd, start_new_session=True)
        lock = threading.Lock()
        state = {"exited": False, "killed": False}

        def kill():
            with lock:
                if not state["exited"]:
                    state["killed"] = True
                    try:
                        os.killpg(proc.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass

        timer = threading.Timer(limit, kill)
        timer.start()
        try:
            # Wait for the exit without reaping, so that the process group
            # still exists while the timer may kill it; then reap it with
            # its resource usage.
            os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
            wall = time.perf_counter() - start
            with lock:
                state["exited"] = True
            _, status, usage = os.wait4(proc.pid, 0)
        finally:
            timer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, wall, usage.ru_maxrss, state["killed"]


def first_line_dot(path, c):
    """c'x with x the first line of a solution file (CSDP's format), or None."""
    try:
        with open(path) as f:
            x = [float(v) for v in f.readline().split()]
    except (OSError, ValueError):
        return None
    if len(x) != len(c):
        return None
    return math.fsum(a * b for a, b in zip(c, x))


def last_float(pattern, text):
    found = re.findall(pattern, text, re.M)
    return float(found[-1]) if found else None


def parse_ours(text, code, sol, prob):
    codes = {0: "solved", 1: "unbounded", 2: "infeasible", 3: "solved_inaccurate", 4: "maxiter", 7: "stalled"}
    raw = re.search(r"^status: (\S+)", text, re.M)
    steps = re.search(r"^iterations: (\d+)", text, re.M)
    objective = None
    if codes.get(code) in ANSWERED:
        objective = first_line_dot(sol, prob["c"])
        if objective is None:
            objective = last_float(r"^primal objective \(c'x\): (\S+)", text)
    return {"status": codes.get(code, "failed"), "raw": raw.group(1) if raw else "exit %d" % code,
            "steps": int(steps.group(1)) if steps else None, "objective": objective}


def parse_csdp(text, code, sol, prob):
    # CSDP's primal is max tr(F_0 X) subject to tr(F_i X) = c_i: SDPA's dual.
    # Its "primal infeasible" (1) is therefore our unbounded, its "dual
    # infeasible" (2) our infeasible, and c'x is its dual objective a'y, which
    # the solution file's first line (y = x) gives to more digits than the
    # printed value.
    codes = {0: "solved", 1: "unbounded", 2: "infeasible", 3: "solved_inaccurate", 4: "maxiter",
             5: "stalled", 6: "stalled", 7: "stalled", 8: "failed", 9: "failed"}
    raw = re.findall(r"^((?:Success|Partial success|Stuck|Lack|Maximum|Detected|Declaring)[^\n]*)", text, re.M | re.I)
    steps = re.findall(r"^Iter:\s*(\d+)", text, re.M)
    objective = None
    if codes.get(code) in ANSWERED:
        objective = first_line_dot(sol, prob["c"])
        if objective is None:
            objective = last_float(r"^Dual objective value:\s*(\S+)", text)
    return {"status": codes.get(code, "failed"), "raw": raw[-1].strip() if raw else "exit %d" % code,
            "steps": int(steps[-1]) if steps else None, "objective": objective}


def parse_sdpa(text, code, sol, prob):
    # SDPA's primal is ours: objValPrimal is c'x. pUNBD and pFEAS_dINF mean an
    # unbounded c'x; dUNBD, pINF_dFEAS and pdINF a primal with no point.
    phase = re.search(r"^phase\.value\s*=\s*(\S+)", text, re.M)
    steps = re.search(r"^\s*Iteration\s*=\s*(\d+)", text, re.M)
    gap = last_float(r"^relative gap\s*=\s*(\S+)", text)
    limit = last_float(r"^maxIteration\s*=\s*(\S+)", text) or 100
    nsteps = int(steps.group(1)) if steps else None
    name = phase.group(1) if phase else None
    if code != 0 or name is None:
        status = "failed"
    elif name == "pdOPT":
        status = "solved"
    elif name in ("pUNBD", "pFEAS_dINF"):
        status = "unbounded"
    elif name in ("dUNBD", "pINF_dFEAS", "pdINF"):
        status = "infeasible"
    elif nsteps is not None and nsteps >= limit:
        status = "maxiter"
    elif name == "pdFEAS" and gap is not None and abs(gap) <= 1e-6:
        status = "solved_inaccurate"
    else:
        status = "stalled"
    objective = last_float(r"^objValPrimal\s*=\s*(\S+)", text) if status in ANSWERED else None
    return {"status": status, "raw": name or "exit %d" % code, "steps": nsteps, "objective": objective}


def parse_dsdp(text, code, sol, prob):
    # DSDP's dual is SDPA's primal with b = -c and y = x: "DSDP Solution" is
    # -c'x; "Dual Infeasible" is no x, "Dual Unbounded" an unbounded c'x.
    # "DSDP Finished" without "DSDP Converged." is a stop at which DSDP does
    # not vouch for the point; it counts as solved_inaccurate where the
    # figures DSDP prints for it (relative P - D objectives, P and D
    # infeasibility) are all within 1e-6, else as stalled.
    lines = [l.strip() for l in re.findall(r"^DSDP [^\n]*", text, re.M)
             if not re.match(r"DSDP (Solution|Solve Time|Preparation|Set Data|Process Data|Usage)", l)]
    raw = "; ".join(lines) if lines else "exit %d" % code
    steps = re.findall(r"^(\d+)\s+[-+]?\d\.\d+e[-+]\d+\s+[-+]?\d\.\d+e[-+]\d+", text, re.M)
    figures = [last_float(pattern, text) for pattern in
               (r"^Relative P - D Objective values:\s*(\S+)", r"^P Infeasible:\s*(\S+)", r"^D Infeasible:\s*(\S+)")]
    if "Dual Infeasible" in raw or "Dual Unbounded" in raw:
        status = "infeasible" if "Dual Infeasible" in raw else "unbounded"
    elif "Converged" in raw:
        status = "solved"
    elif re.search(r"Maximum Number of Iterations|Max.*Iter", raw, re.I):
        status = "maxiter"
    elif "Finished" in raw and all(v is not None and abs(v) <= 1e-6 for v in figures):
        status = "solved_inaccurate"
    elif lines:
        status = "stalled"
    else:
        status = "failed"
    if code != 0 and status == "solved":
        status = "failed"
    value = last_float(r"^DSDP Solution:\s*(\S+)", text)
    objective = -value if value is not None and status in ANSWERED else None
    return {"status": status, "raw": raw, "steps": int(steps[-1]) if steps else None, "objective": objective}


PARSERS = {"ours": parse_ours, "csdp": parse_csdp, "sdpa": parse_sdpa, "dsdp": parse_dsdp}


def command(solver, prob, lmisolve, sol, threads):
    if solver == "ours":
        return [lmisolve, prob["file"], sol]
    if solver == "csdp":
        return ["csdp", prob["file"], sol]
    if solver == "sdpa":
        return ["sdpa", "-ds", prob["file"], "-o", sol, "-numThreads", str(threads)]
    return ["dsdp5", prob["file"], "-print", "1", "-save", sol]


def solver_env(all_cores):
    env = dict(os.environ)
    for name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "OMP_THREAD_LIMIT"):
        env.pop(name, None)
    if not all_cores:
        env["OPENBLAS_NUM_THREADS"] = "1"
        env["OMP_NUM_THREADS"] = "1"
    return env


def run_one(solver, prob, cfg):
    work = cfg["work"]
    sol = os.path.join(work, "%s.%s.sol" % (prob["name"], solver))
    log = os.path.join(cfg["logs"], "%s.%s.out" % (prob["name"], solver))
    record = {"problem": prob["name"], "family": prob["family"], "V": prob["V"], "solver": solver,
              "threads": cfg["threads_label"], "limit_s": cfg["timeout"],
              "date": datetime.datetime.now().isoformat(timespec="seconds")}
    exe = cfg["lmisolve"] if solver == "ours" else EXECUTABLES[solver]
    if shutil.which(exe) is None:
        record.update(status="failed", raw="not installed", steps=None, objective=None, time_s=None,
                      maxrss_kib=None, exit=None, cmd=exe)
        return record
    cmd = command(solver, prob, cfg["lmisolve"], sol, cfg["sdpa_threads"])
    code, wall, rss, killed = run_process(cmd, log, cfg["env"], work, cfg["timeout"])
    with open(log, errors="replace") as f:
        text = f.read()
    parsed = PARSERS[solver](text, code, sol, prob)
    if killed:
        parsed.update(status="timeout", objective=None)
    # Solution files of the large problems are large and only c'x was
    # needed; DSDP also leaves a copy of its solution and a summary file in
    # its working folder. The folder is emptied after each run.
    for entry in os.listdir(work):
        path = os.path.join(work, entry)
        if os.path.isfile(path) or os.path.islink(path):
            os.remove(path)
    record.update(parsed, time_s=wall, maxrss_kib=rss, exit=code, cmd=" ".join(cmd))
    return record


def idle_process_time(env, work):
    """The time a process doing nothing takes, measured as the solvers' runs are."""
    times = [run_process(["/bin/true"], os.devnull, env, work, 60)[1] for _ in range(7)]
    return statistics.median(times)


def package_version(package):
    try:
        return subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], capture_output=True,
                              text=True, check=True).stdout.strip() or "?"
    except (OSError, subprocess.CalledProcessError):
        return "?"


def machine():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def git_commit():
    try:
        return subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "?"


# ---------------------------------------------------------------- scoring

def rel(a, b):
    return abs(a - b) / abs(b) if b else abs(a - b)


def score(prob, runs):
    """The reference values of a problem and, per solver, its errors and whether
    it counts as solved in the profile (ok) and as answered in the ratios."""
    values = [r["objective"] for r in runs.values() if r["status"] in ANSWERED and r["objective"] is not None]
    median = statistics.median(values) if values else None
    short = prob["digits"] is not None and prob["digits"] < FULL_DIGITS
    out = {"median": median, "short": short, "solvers": {}}
    for solver, r in runs.items():
        e = {"err_pub": None, "err_median": None}
        if r["objective"] is not None and prob["published"] is not None:
            e["err_pub"] = rel(r["objective"], prob["published"])
        if r["objective"] is not None and short and median is not None:
            e["err_median"] = rel(r["objective"], median)
        if prob["expected"]:
            e["ok"] = e["answered"] = r["status"] == prob["expected"]
        else:
            err = e["err_median"] if short and median is not None else e["err_pub"]
            e["ok"] = r["status"] == "solved" and err is not None and err <= PROFILE_TOL
            e["answered"] = r["status"] in ANSWERED
        out["solvers"][solver] = e
    return out


def time_ratio(prob_runs, scores, peer, limit):
    """ours / peer time and a flag: '' measured, '>=' ours hit the limit, '<=' the peer did."""
    a, b = prob_runs.get("ours"), prob_runs.get(peer)
    if a is None or b is None:
        return None, ""
    sa, sb = scores["solvers"]["ours"], scores["solvers"][peer]
    if sa["answered"] and sb["answered"]:
        return a["time_s"] / b["time_s"], ""
    if a["status"] == "timeout" and sb["answered"]:
        return limit / b["time_s"], ">="
    if b["status"] == "timeout" and sa["answered"]:
        return a["time_s"] / limit, "<="
    return None, ""


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else None


# ---------------------------------------------------------------- tables

def fmt_time(t):
    if t is None:
        return "-"
    return "%.0f" % t if t >= 1000 else "%.3g" % t


def fmt_ratio(r, flag=""):
    if r is None:
        return "-"
    text = "%.2f" % r if r < 10 else ("%.1f" % r if r < 100 else "%.0f" % r)
    return {"": "", ">=": "≥ ", "<=": "≤ "}[flag] + text


def fmt_err(e):
    return "-" if e is None else "%.1e" % e


def fmt_value(v):
    return "%.10g" % v


def result_cell(r, e, short):
    if r is None:
        return "-"
    if r["status"] in ("timeout", "failed") and r["steps"] is None:
        return r["status"]
    parts = []
    if r["status"] != "solved":
        parts.append(r["status"].replace("solved_inaccurate", "inaccurate"))
    if r["steps"] is not None:
        parts.append(str(r["steps"]))
    if r["objective"] is not None:
        err = fmt_err(e["err_pub"])
        if short and e["err_median"] is not None:
            err += " (%s)" % fmt_err(e["err_median"])
        parts.append(err)
    return ", ".join(parts)


def tables(probs, records, meta, image):
    """The Markdown of one pass: caption, per-problem tables, families, summary, profile."""
    by_problem = {}
    for r in records:
        by_problem.setdefault(r["problem"], {})[r["solver"]] = r
    probs = [p for p in probs if p["name"] in by_problem]
    scores = {p["name"]: score(p, by_problem[p["name"]]) for p in probs}
    limit = meta["timeout"]
    L = []
    versions = ", ".join("%s %s" % (label, meta["versions"].get(s, "?")) for s, label in PEERS)
    if meta["all_cores"]:
        threads = ("all cores (%d, the CPUs the process may use): no OPENBLAS_NUM_THREADS or OMP_NUM_THREADS "
                   "limit, lmisolve's default threads, `sdpa -numThreads %d`" % (meta["cores"], meta["cores"]))
    else:
        threads = "one thread (OPENBLAS_NUM_THREADS=1, OMP_NUM_THREADS=1, `sdpa -numThreads 1`)"
    L.append("Measured %s on %s, %s; lmisolve at commit %s, %s. Reproduce with `make bench-solvers` "
             "(or `%s/usr/bin/python3 tools/bench-sdplib.py`); raw runs, one JSON line each, in `%s`."
             % (meta["date"], meta["machine"], threads, meta["commit"], versions,
                "BENCH_THREADS=all " if meta["all_cores"] else "", meta["out_shown"]))
    L.append("")
    L.append("Each problem: ours (`lmisolve FILE SOLUTION`), CSDP (`csdp FILE SOLUTION`), SDPA "
             "(`sdpa -ds FILE -o RESULT`), DSDP (`dsdp5 FILE -print 1 -save SOLUTION`) one after another, "
             "one run each, at their default settings. *Time*: the wall time of the whole process (start, "
             "read the file, solve, write the solution); a process doing nothing takes %.1f ms that way. "
             "A run is killed at %g s (*timeout*). *Steps*: the iterations each reports. *Error*: "
             "|c'x - optimum| / |optimum|, c'x the value of SDPA's primal (minimise c'x) each reports, "
             "against the published optimum (qap10, qpG51 and maxG51 with the corrections of the library's "
             "notes); where that optimum has fewer than %d significant digits, the error against the median "
             "of the values of the solvers that solved the problem (solved or solved_inaccurate) follows in "
             "brackets, and the profile below scores against that median. A cell gives the "
             "status when it is not *solved* (*inaccurate*: solved_inaccurate), then the steps and the error."
             % (1000 * meta["idle_s"], limit, FULL_DIGITS))
    L.append("")
    L.append("| problem | V | optimum | ours | CSDP | SDPA | DSDP |")
    L.append("|---|---|---|---|---|---|---|")
    for p in probs:
        runs, s = by_problem[p["name"]], scores[p["name"]]
        if p["expected"]:
            ref = p["expected"]
        elif p["published"] is None:
            ref = "-"
        else:
            ref = p["published_text"]
            if s["short"] and s["median"] is not None:
                ref += " (median %s)" % fmt_value(s["median"])
        cells = [result_cell(runs.get(k), s["solvers"].get(k), s["short"]) for k, _ in SOLVERS]
        L.append("| %s | %d | %s | %s |" % (p["name"], p["V"], ref, " | ".join(cells)))
    L.append("")
    L.append("Times in seconds; a ratio is ours / the peer's time, where both solved the problem (solved or "
             "solved_inaccurate; for infp1 and infd1, both reported the infeasibility), or where one of them "
             "timed out and the other solved it: the time limit then stands for the time, which makes the "
             "ratio a bound (≥ where ours timed out, ≤ where the peer did).")
    L.append("")
    L.append("| problem | V | ours (s) | CSDP (s) | SDPA (s) | DSDP (s) | ours / CSDP | ours / SDPA | ours / DSDP |")
    L.append("|---|---|---|---|---|---|---|---|---|")
    ratios = {k: {} for k, _ in PEERS}
    for p in probs:
        runs = by_problem[p["name"]]
        times = []
        for k, _ in SOLVERS:
            r = runs.get(k)
            times.append("-" if r is None else ("timeout" if r["status"] == "timeout" else fmt_time(r["time_s"])))
        cells = []
        for k, _ in PEERS:
            value, flag = time_ratio(runs, scores[p["name"]], k, limit)
            if value is not None:
                ratios[k][p["name"]] = (value, flag)
            cells.append(fmt_ratio(value, flag))
        L.append("| %s | %d | %s | %s |" % (p["name"], p["V"], " | ".join(times), " | ".join(cells)))
    big = [p for p in probs if p["V"] >= MEMORY_V]
    if big:
        L.append("")
        L.append("Peak resident memory (MiB, the process's own maximum resident set), on the problems with "
                 "V >= %d:" % MEMORY_V)
        L.append("")
        L.append("| problem | V | ours | CSDP | SDPA | DSDP | ours / CSDP |")
        L.append("|---|---|---|---|---|---|---|")
        for p in big:
            runs = by_problem[p["name"]]
            mib = {}
            for k, _ in SOLVERS:
                r = runs.get(k)
                mib[k] = r["maxrss_kib"] / 1024 if r and r.get("maxrss_kib") else None
            cells = ["-" if mib[k] is None else "%.0f" % mib[k] if mib[k] >= 10 else "%.1f" % mib[k]
                     for k, _ in SOLVERS]
            mem = fmt_ratio(mib["ours"] / mib["csdp"]) if mib["ours"] and mib["csdp"] else "-"
            L.append("| %s | %d | %s | %s |" % (p["name"], p["V"], " | ".join(cells), mem))
    # Families.
    L.append("")
    L.append("Per family: the geometric mean of the ratios above over its problems that have one; median "
             "steps of ours and CSDP over the problems both solved; the largest ours / CSDP.")
    L.append("")
    L.append("| family | problems | ours / CSDP | ours / SDPA | ours / DSDP | median steps ours : CSDP | worst ours / CSDP |")
    L.append("|---|---|---|---|---|---|---|")
    families = []
    for p in probs:
        if p["family"] not in families:
            families.append(p["family"])
    above = []
    for fam in families:
        names = [p["name"] for p in probs if p["family"] == fam]
        cells = []
        for k, _ in PEERS:
            values = [ratios[k][n][0] for n in names if n in ratios[k]]
            g = geomean(values)
            cells.append(fmt_ratio(g))
            if k == "csdp" and g is not None and g > 1:
                above.append("%s (%s)" % (fam, fmt_ratio(g)))
        both = [n for n in names if scores[n]["solvers"]["ours"]["answered"]
                and scores[n]["solvers"]["csdp"]["answered"]
                and by_problem[n]["ours"]["steps"] is not None and by_problem[n]["csdp"]["steps"] is not None]
        steps = ("%g : %g" % (statistics.median(by_problem[n]["ours"]["steps"] for n in both),
                              statistics.median(by_problem[n]["csdp"]["steps"] for n in both))) if both else "-"
        worst = max(((ratios["csdp"][n], n) for n in names if n in ratios["csdp"]), default=None,
                    key=lambda t: t[0][0])
        worst_text = "%s (%s)" % (fmt_ratio(*worst[0]), worst[1]) if worst else "-"
        L.append("| %s | %d | %s | %s | %s |" % (fam, len(names), " | ".join(cells), steps, worst_text))
    # Summary.
    all_csdp = ratios["csdp"]
    g = geomean([v for v, _ in all_csdp.values()])
    bounds = sum(1 for _, f in all_csdp.values() if f)
    over = sorted((n for n, (v, _) in all_csdp.items() if v > 2), key=lambda n: -all_csdp[n][0])
    others = "; ".join("ours / %s %s" % (label, fmt_ratio(geomean([v for v, _ in ratios[k].values()])))
                       for k, label in PEERS[1:])
    solved = ", ".join("%s %d" % (label, sum(1 for p in probs if scores[p["name"]]["solvers"].get(k, {}).get("ok")))
                       for k, label in SOLVERS)
    L.append("")
    L.append("**Summary**: ours / CSDP, geometric mean over the %d problems with a ratio%s: **%s** (%s); "
             "above 2: %d%s; families whose ours / CSDP is above 1.0: %s. Solved, within %s of the optimum, of %d problems: %s."
             % (len(all_csdp), " (%d of them bounds at the time limit)" % bounds if bounds else "",
                fmt_ratio(g), others, len(over), " (%s)" % ", ".join(over) if over else "",
                ", ".join(above) if above else "none", TOL_TEXT, len(probs), solved))
    L.append("")
    L.append("The performance profile (Dolan and Moré): for each solver, the fraction of the %d problems it "
             "solved (status solved and error within %s of the optimum as scored above; for infp1 and infd1, "
             "the infeasibility reported) in at most tau times the time of the fastest solver that did; a "
             "timeout or another status counts as not solved." % (len(probs), TOL_TEXT))
    L.append("")
    L.append("![performance profile of ours, CSDP, SDPA and DSDP on SDPLIB](%s)" % image)
    return "\n".join(L) + "\n", profile_data(probs, by_problem, scores)


# ---------------------------------------------------------------- profile

def profile_data(probs, by_problem, scores):
    """Per solver, the sorted ratios to the fastest of the problems it solved; the problem count."""
    ratios = {k: [] for k, _ in SOLVERS}
    for p in probs:
        ok = {k: by_problem[p["name"]][k]["time_s"] for k, _ in SOLVERS
              if k in by_problem[p["name"]] and scores[p["name"]]["solvers"][k]["ok"]}
        if not ok:
            continue
        best = min(ok.values())
        for k, t in ok.items():
            ratios[k].append(t / best)
    return {"ratios": {k: sorted(v) for k, v in ratios.items()}, "n": len(probs)}


def svg_profile(data, title):
    n = data["n"]
    largest = max((r for v in data["ratios"].values() for r in v), default=1.0)
    top = max(6, math.ceil(math.log2(largest) + 1e-12))  # at least tau = 64
    W, H = 760, 460
    left, right, upper, lower = 70, 30, 50, 70
    pw, ph = W - left - right, H - upper - lower

    def X(tau):
        return left + pw * math.log2(tau) / top

    def Y(frac):
        return upper + ph * (1 - frac)

    style = {"ours": ("#d62728", "", 3.0), "csdp": ("#1f77b4", "8 4", 2.2),
             "sdpa": ("#2ca02c", "2 3", 2.2), "dsdp": ("#9467bd", "10 3 2 3", 2.2)}
    labels = dict(SOLVERS)
    S = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
         'font-family="DejaVu Sans, Arial, sans-serif" font-size="13">' % (W, H, W, H),
         '<rect width="100%" height="100%" fill="white"/>',
         '<text x="%d" y="28" text-anchor="middle" font-size="15" font-weight="bold">%s</text>'
         % (W // 2, escape(title))]
    for k in range(top + 1):
        x = X(2 ** k)
        S.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#dddddd"/>' % (x, upper, x, upper + ph))
        S.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="black"/>' % (x, upper + ph, x, upper + ph + 5))
        S.append('<text x="%.1f" y="%d" text-anchor="middle">%d</text>' % (x, upper + ph + 20, 2 ** k))
    for k in range(6):
        y = Y(k / 5)
        S.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#dddddd"/>' % (left, y, left + pw, y))
        S.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="black"/>' % (left - 5, y, left, y))
        S.append('<text x="%d" y="%.1f" text-anchor="end">%.1f</text>' % (left - 9, y + 4, k / 5))
    S.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="black"/>' % (left, upper, pw, ph))
    S.append('<text x="%.1f" y="%d" text-anchor="middle">tau: within a factor tau of the fastest '
             '(log2 scale)</text>' % (left + pw / 2, H - 22))
    S.append('<text transform="translate(20 %.1f) rotate(-90)" text-anchor="middle">fraction of the %d '
             'problems solved</text>' % (upper + ph / 2, n))
    for k, _ in SOLVERS:
        colour, dash, width = style[k]
        values = data["ratios"][k]
        if not values or not n:
            continue
        count = sum(1 for r in values if r <= 1.0)
        points = [(X(1), Y(count / n))]
        for r in values:
            if r <= 1.0:
                continue
            count += 1
            x = X(min(r, 2 ** top))
            points += [(x, points[-1][1]), (x, Y(count / n))]
        points.append((X(2 ** top), points[-1][1]))
        S.append('<polyline fill="none" stroke="%s" stroke-width="%.1f"%s points="%s"/>'
                 % (colour, width, ' stroke-dasharray="%s"' % dash if dash else "",
                    " ".join("%.1f,%.1f" % p for p in points)))
    bx, by = left + pw - 230, upper + ph - 20 - 22 * len(SOLVERS)
    S.append('<rect x="%d" y="%d" width="215" height="%d" fill="white" stroke="#999999"/>'
             % (bx, by, 22 * len(SOLVERS) + 10))
    for i, (k, _) in enumerate(SOLVERS):
        colour, dash, width = style[k]
        y = by + 18 + 22 * i
        S.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="%.1f"%s/>'
                 % (bx + 10, y - 4, bx + 50, y - 4, colour, width,
                    ' stroke-dasharray="%s"' % dash if dash else ""))
        S.append('<text x="%d" y="%d">%s: %d of %d solved</text>'
                 % (bx + 58, y, labels[k], len(data["ratios"][k]), n))
    S.append("</svg>")
    return "\n".join(S) + "\n"


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


# ---------------------------------------------------------------- output

def replace_between_markers(path, name, body, scratch):
    """The text between README.md's markers NAME becomes body (tools/replace-block.sh)."""
    with open(scratch, "w") as f:
        f.write(body)
    done = subprocess.run(["sh", os.path.join(ROOT, "tools", "replace-block.sh"), path, name, scratch])
    if done.returncode != 0:
        sys.exit("bench-sdplib: %s left as it was" % path)
    print("bench-sdplib: %s: %s tables written" % (path, name))


def load(path):
    records = {}
    if os.path.exists(path):
        for line in open(path):
            if line.strip():
                r = json.loads(line)
                records[(r["problem"], r["solver"])] = r
    return records


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    if not os.path.isabs(build):
        build = os.path.join(ROOT, build)
    lmisolve = os.path.join(build, "bin", "lmisolve")
    if not os.access(lmisolve, os.X_OK):
        sys.exit("bench-sdplib: %s not found; build first (make build)" % lmisolve)
    all_cores = os.environ.get("BENCH_THREADS", "1") == "all"
    subset = os.environ.get("BENCH_PROBLEMS", "").split()
    timeout = float(os.environ.get("BENCH_TIMEOUT", "600"))
    out = os.path.abspath(os.environ.get("BENCH_OUT") or os.path.join(build, "bench-results", "sdplib"))
    folder = SHARED_SDPLIB if os.path.isdir(SHARED_SDPLIB) else LOCAL_SDPLIB
    if folder == LOCAL_SDPLIB:
        print("bench-sdplib: %s not found; running the problems of %s" % (SHARED_SDPLIB, LOCAL_SDPLIB),
              file=sys.stderr)
    probs = problems(folder, subset)
    whole = folder == SHARED_SDPLIB and not subset

    tag = "threads" if all_cores else "1thread"
    cores = len(os.sched_getaffinity(0))
    cfg = {"lmisolve": lmisolve, "timeout": timeout, "env": solver_env(all_cores),
           "sdpa_threads": cores if all_cores else 1, "threads_label": "all" if all_cores else "1",
           "work": os.path.join(out, "work-" + tag), "logs": os.path.join(out, "logs-" + tag)}
    for d in (out, cfg["work"], cfg["logs"]):
        os.makedirs(d, exist_ok=True)
    runs_path = os.path.join(out, "runs-%s.jsonl" % tag)
    done = load(runs_path) if os.environ.get("BENCH_RESUME") == "1" else {}
    with open(runs_path, "w") as f:
        for r in done.values():
            f.write(json.dumps(r) + "\n")

    meta = {"date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), "machine": machine(),
            "all_cores": all_cores, "cores": cores, "commit": git_commit(), "timeout": timeout,
            "versions": {k: package_version(PACKAGES[k]) for k, _ in PEERS},
            "idle_s": idle_process_time(cfg["env"], cfg["work"]),
            "out_shown": os.path.relpath(runs_path, ROOT) if runs_path.startswith(ROOT + os.sep) else runs_path}
    print("bench-sdplib: %d problems from %s, %s, limit %g s; runs in %s"
          % (len(probs), folder, "all %d cores" % cores if all_cores else "one thread", timeout, runs_path))
    for prob in probs:
        # The file is read once beforehand, so that no solver pays for the disk.
        with open(prob["file"], "rb") as f:
            while f.read(1 << 22):
                pass
        for solver, label in SOLVERS:
            if (prob["name"], solver) in done:
                continue
            r = run_one(solver, prob, cfg)
            done[(prob["name"], solver)] = r
            with open(runs_path, "a") as f:
                f.write(json.dumps(r) + "\n")
            print("%-10s V %-5d %-5s %-17s steps %-4s time %-8s c'x %s" % (
                prob["name"], prob["V"], label, r["status"], r["steps"] if r["steps"] is not None else "-",
                fmt_time(r["time_s"]), "-" if r["objective"] is None else fmt_value(r["objective"])), flush=True)

    records = [done[k] for k in sorted(done, key=lambda k: k[0])
               if k[0] in {p["name"] for p in probs}]
    svg_name = "sdplib-profile%s.svg" % ("-threads" if all_cores else "")
    title = "SDPLIB (%d problems), %s: performance profile" % (
        len(probs), "all %d cores" % cores if all_cores else "one thread")
    body, data = tables(probs, records, meta, svg_name)
    svg = svg_profile(data, title)
    with open(os.path.join(out, "sdplib-%s.md" % tag), "w") as f:
        f.write(body)
    with open(os.path.join(out, svg_name), "w") as f:
        f.write(svg)
    print("bench-sdplib: wrote %s and %s" % (os.path.join(out, "sdplib-%s.md" % tag), os.path.join(out, svg_name)))
    complete = all((p["name"], k) in done for p in probs for k, _ in SOLVERS)
    if whole and complete:
        body, _ = tables(probs, records, meta, "doc/" + svg_name)
        with open(os.path.join(ROOT, "doc", svg_name), "w") as f:
            f.write(svg)
        replace_between_markers(os.path.join(ROOT, "README.md"), "sdplib-threads" if all_cores else "sdplib",
                                body, os.path.join(out, "sdplib-%s.readme.md" % tag))
    else:
        print("bench-sdplib: not the whole library; README.md and doc/ left alone")


if __name__ == "__main__":
    main()
