"""Long reads on the recording double: Ctrl+C ends one, and other Python
threads run during one."""

from harness import interrupt, run

# The aim is about 0.1 s; the bound leaves room for a loaded machine while
# still failing a read that sees the signal only once it has finished.
INTERRUPT_BOUND = 1.0


def test_ctrl_c_ends_a_long_read(tmp_path):
    count = 10_000_000
    log = tmp_path / "calls"
    out, latency = interrupt(f"""
        with tarvikd.Device() as dev:
            dev.read({count})
        """, tmp_path, lambda: log.exists() and log.read_text().count("ReadData") >= 1000)
    assert out["interrupted"] is True
    assert latency < INTERRUPT_BOUND
    calls = log.read_text().splitlines()
    assert calls[0] == "StartDevice"
    assert calls[-1] == "StopDevice"
    assert set(calls[1:-1]) == {"ReadData"}
    assert len(calls) - 2 < count


def test_other_threads_run_during_a_read(tmp_path):
    child = run("""
        import threading, time
        ticks = []
        stop = threading.Event()
        def tick():
            while not stop.is_set():
                ticks.append(time.monotonic())
                time.sleep(0.002)
        with tarvikd.Device() as dev:
            # As many samples as take about half a second here.
            began = time.monotonic()
            dev.read(20_000)
            count = int(20_000 * 0.5 / (time.monotonic() - began))
            ticker = threading.Thread(target=tick)
            ticker.start()
            time.sleep(0.05)
            began = time.monotonic()
            rows = dev.read(count)
            ended = time.monotonic()
            stop.set()
            ticker.join()
        out["rows"] = [len(rows), count]
        out["seconds"] = ended - began
        out["ticks"] = sum(began < t < ended for t in ticks)
        """, tmp_path)
    assert child.status == 0, child.stderr
    rows, count = child.out["rows"]
    assert rows == count
    seconds, ticks = child.out["seconds"], child.out["ticks"]
    print(f"the other thread ticked {ticks} times in the read's {seconds:.2f} s")
    assert seconds >= 0.2, "the read was too short to judge"
    # A tick every 2 ms at most; a read holding the lock lets none through.
    assert ticks >= seconds / 0.002 * 0.2
