"""What the Python benchmarks that set a script's operations beside the protocol client's share:
the client's figures as its program prints them, and the rounds on one simulated board with the
ratios of the best times to the goal.

Import it after the module under test, as it brings in the Python tests' board fixture.
"""
import os
import subprocess

import xq_sim_fixture


def client_times(program_name, identifier, repetitions):
    """The best time of each operation through the protocol client, as its program prints."""
    program = os.path.join(xq_sim_fixture.build_directory(), "bench", program_name)
    output = subprocess.run([program, identifier, str(repetitions)], check=True,
                            stdout=subprocess.PIPE, text=True).stdout
    return {fields[0]: float(fields[1]) for fields in (line.split() for line in
                                                       output.splitlines()) if fields}


def compare(titles, script_name, script_times, client_times, rounds, goal, board_options=None):
    """Runs both sides in turns for the rounds on one board (made with the options given),
    prints each operation's best times and ratio, and answers the exit status: 0 when every ratio
    is within the goal."""
    best_script, best_client = {}, {}
    with xq_sim_fixture.SimulatedBoard(**(board_options or {})) as board:
        for _ in range(rounds):
            for best, times in ((best_script, script_times(board.identifier)),
                                (best_client, client_times(board.identifier))):
                for name, seconds in times.items():
                    best[name] = min(seconds, best.get(name, seconds))
    worst = 0.0
    for name, title in titles.items():
        ratio = best_script[name] / best_client[name]
        worst = max(worst, ratio)
        print("%-28s %s %8.3f ms  client %8.3f ms  ratio %5.2f  %s" % (
            title, script_name, best_script[name] * 1e3, best_client[name] * 1e3, ratio,
            "ok" if ratio <= goal else "above the goal of %.1fx" % goal))
    return 0 if worst <= goal else 1
