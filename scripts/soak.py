#!/usr/bin/env python3
"""Soak run of a whole plant network on this machine.

Starts a private mosquitto, the router, the production-server simulator and the terminal
(offscreen, with a short reconnect interval), then kills and restarts the broker BROKER_CYCLES
times and the router ROUTER_CYCLES times. After each restart it checks:
  - broker restart: the terminal made a new handshake (a new registration at the simulator);
  - exactly one route of the terminal in the router (panora-msg routes);
  - the terminal's store is intact (PRAGMA integrity_check) and keeps its ID_PANORA;
and prints the terminal's resident memory (and PSS) after each cycle. Exits non-zero when a check
fails or when the memory grew by 5 MB or more from the first to the last cycle.

    scripts/soak.py [--build build] [--broker-cycles 20] [--router-cycles 5]
"""
import argparse
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

DOMAIN = "000.000.000"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(what, predicate, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise RuntimeError("timed out after %d s waiting for %s" % (limit, what))


def memory_kb(pid):
    rss = pss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
    except OSError:
        pass
    return rss, pss


class Plant:
    def __init__(self, build, work, reconnect):
        self.build = build
        self.work = work
        self.port = free_port()
        self.reconnect = reconnect
        self.procs = {}
        self.logs = {}

    def exe(self, *parts):
        return os.path.join(self.build, *parts)

    def start(self, name, args, cwd=None, env=None):
        log = open(os.path.join(self.work, name + ".log"), "ab")
        self.logs[name] = log
        self.procs[name] = subprocess.Popen(args, cwd=cwd or self.work, stdout=log, stderr=subprocess.STDOUT,
                                            env=env)

    def log_text(self, name):
        with open(os.path.join(self.work, name + ".log"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def start_broker(self):
        conf = os.path.join(self.work, "mosquitto.conf")
        with open(conf, "w") as f:
            f.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n" % self.port)
            f.write("max_packet_size 6500000\n")
            if os.geteuid() == 0:
                f.write("user root\n")
        mosquitto = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
        self.start("mosquitto", [mosquitto, "-c", conf])
        wait_until("the broker", self.listening, 10)

    def listening(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                return True
        except OSError:
            return False

    def start_router(self):
        self.start("router", [self.exe("services", "router", "panora-router"), "--host", "127.0.0.1",
                              "--port", str(self.port), "--reconnect-delay", "500"])

    def start_all(self):
        self.start_broker()
        self.start_router()
        wait_until("the router", lambda: "listening" in self.log_text("router"), 15)
        self.start("plant-sim", [self.exe("services", "plant-sim", "panora-plant-sim"), "--host", "127.0.0.1",
                                 "--port", str(self.port), "--db", os.path.join(self.work, "plant-sim.sqlite"),
                                 "--reconnect-ms", "500"])
        wait_until("the simulator", lambda: "ready" in self.log_text("plant-sim"), 20)
        terminal_dir = os.path.join(self.work, "terminal")
        os.makedirs(terminal_dir, exist_ok=True)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        self.start("terminal", [self.exe("terminal", "panora"), "--broker-port", str(self.port),
                                "--reconnect-interval", str(self.reconnect)], cwd=terminal_dir, env=env)

    def kill(self, name):
        p = self.procs.pop(name)
        p.kill()
        p.wait()

    def stop_all(self):
        for name in ("terminal", "plant-sim", "router", "mosquitto"):
            p = self.procs.pop(name, None)
            if p:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(15)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    def registrations(self):
        return self.log_text("plant-sim").count("registrar de ZOQ_PANORA_")

    def terminal_routes(self):
        out = subprocess.run([self.exe("tools", "panora-msg", "panora-msg"), "routes", "--host", "127.0.0.1",
                              "--port", str(self.port), "--domain", DOMAIN, "--timeout", "2"],
                             capture_output=True, text=True, timeout=30)
        if out.returncode != 0:
            return None
        routes = [json.loads(line) for line in out.stdout.splitlines() if line.strip()]
        return [r for r in routes if r.get("Nome") == "ZOQ_PANORA"]

    def store(self):
        path = os.path.join(self.work, "terminal", "ZOQPanora.zoq")
        db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5)
        try:
            check = db.execute("PRAGMA integrity_check").fetchone()[0]
            row = db.execute("select VALOR from TINI where SESSAO = 'ZOQPANORA' and CHAVE = 'ID_PANORA'").fetchone()
            return check, row[0] if row else None
        finally:
            db.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--build", default=os.path.join(root, "build"))
    parser.add_argument("--broker-cycles", type=int, default=20)
    parser.add_argument("--router-cycles", type=int, default=5)
    parser.add_argument("--reconnect", type=int, default=2, help="terminal reconnect interval, seconds")
    parser.add_argument("--keep", action="store_true", help="keep the working folder")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="panora-soak-")
    plant = Plant(os.path.abspath(args.build), work, args.reconnect)
    failures = []
    memory = []
    try:
        plant.start_all()
        wait_until("the first registration", lambda: plant.registrations() >= 1, 30)
        wait_until("one route of the terminal", lambda: (plant.terminal_routes() or [None, None]).__len__() == 1, 30)
        check, first_id = plant.store()
        print("soak: started in %s; terminal ID %s, store %s" % (work, first_id, check), flush=True)

        cycles = ["broker"] * args.broker_cycles + ["router"] * args.router_cycles
        # Spread the router restarts among the broker restarts.
        if args.router_cycles:
            step = max(1, len(cycles) // args.router_cycles)
            cycles = ["broker"] * args.broker_cycles
            for i in range(args.router_cycles):
                cycles.insert(min(len(cycles), (i + 1) * step - 1), "router")
        for n, kind in enumerate(cycles, 1):
            before = plant.registrations()
            started = time.monotonic()
            if kind == "broker":
                plant.kill("mosquitto")
                plant.start_broker()
                wait_until("a new handshake", lambda: plant.registrations() > before, 60)
            else:
                listening = plant.log_text("router").count("listening")
                plant.kill("router")
                plant.start_router()
                wait_until("the router", lambda: plant.log_text("router").count("listening") > listening, 15)
            try:
                routes = wait_until("exactly one route of the terminal",
                                    lambda: (lambda r: r if r is not None and len(r) == 1 else None)(
                                        plant.terminal_routes()), 60)
            except RuntimeError as e:
                routes = plant.terminal_routes()
                failures.append("cycle %d (%s): %s; routes now: %s" % (n, kind, e, routes))
            check, ident = plant.store()
            if check != "ok" or ident != first_id:
                failures.append("cycle %d (%s): store %s, ID %s" % (n, kind, check, ident))
            rss, pss = memory_kb(plant.procs["terminal"].pid)
            memory.append(rss)
            print("soak: cycle %2d %-6s back in %5.1f s, routes 1, store %s, ID %s, terminal RSS %d kB, PSS %d kB"
                  % (n, kind, time.monotonic() - started, check, ident, rss, pss), flush=True)
            if plant.procs["terminal"].poll() is not None:
                failures.append("the terminal ended (exit %s)" % plant.procs["terminal"].returncode)
                break
    except Exception as e:  # noqa: BLE001 - reported as a failure of the run
        failures.append(str(e))
    finally:
        plant.stop_all()

    if len(memory) >= 2:
        growth = memory[-1] - memory[0]
        print("soak: terminal RSS first cycle %d kB, last %d kB, growth %+d kB" % (memory[0], memory[-1], growth))
        if growth >= 5 * 1024:
            failures.append("memory grew by %d kB" % growth)
    for f in failures:
        print("soak: FAILED: " + f, file=sys.stderr)
    if args.keep or failures:
        print("soak: logs in %s" % work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
