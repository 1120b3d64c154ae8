#!/usr/bin/env python3
"""Writes seeds for expression_fuzz: the expression texts of the evaluator's own tests (the first
text of each table row in expr/*/tests), the texts of the gdb comparison table when it is given,
and the seeds of expression_parse_fuzz and rpn_evaluation_fuzz as they are. Texts go four to a
seed, separated by zero bytes (the fuzz program evaluates each part on its own); a seed of the
table's texts starts with option byte 1 (9, the little-endian program, every other seed), one of
the tests' texts with 7 every fourth seed.

Usage: expression_seeds.py <corpus folder> [<expression table>]

The table is testing/expr_fixtures/expression_table.txt: one row a line, tab-separated columns,
the row's kind first and its text second (lines starting with # are comments).
"""
import glob
import os
import re
import shutil
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROW_TEXT = re.compile(r'^\s*\{"((?:[^"\\]|\\.)*)"')
PER_SEED = 4


def unescape(text):
    return bytes(text, "utf-8").decode("unicode_escape").encode("latin-1")


def test_texts():
    texts = []
    for path in sorted(glob.glob(os.path.join(ROOT, "expr", "*", "tests", "*.cpp"))):
        with open(path, encoding="utf-8") as f:
            for line in f:
                match = ROW_TEXT.match(line)
                if match:
                    text = unescape(match.group(1))
                    if text and b"\0" not in text and text not in texts:
                        texts.append(text)
    return texts


def table_texts(path):
    """The TEXT column of the table's rows (its second), and expr_fixture.c:N for a line row,
    N the line of the fixture source (beside the table) that carries its marker."""
    with open(os.path.join(os.path.dirname(path), "expr_fixture.c"), encoding="utf-8") as f:
        source = f.read().splitlines()
    texts = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            columns = line.rstrip("\n").split("\t")
            if len(columns) < 2:
                continue
            if columns[0] == "line":
                marker = "line:" + columns[1]
                numbers = [i + 1 for i, text in enumerate(source) if marker in text]
                text = ("expr_fixture.c:%d" % numbers[0]).encode() if numbers else b""
            else:
                text = columns[1].encode("utf-8")
            if text and text not in texts:
                texts.append(text)
    return texts


def write_group(corpus, name, texts, option):
    for start in range(0, len(texts), PER_SEED):
        with open(os.path.join(corpus, "%s_%03d" % (name, start // PER_SEED)), "wb") as f:
            prefix = bytes([option(start // PER_SEED)]) if option(start // PER_SEED) else b""
            f.write(prefix + b"\0".join(texts[start:start + PER_SEED]))


def main():
    corpus = sys.argv[1]
    os.makedirs(corpus, exist_ok=True)
    write_group(corpus, "tests", test_texts(), lambda i: 7 if i % 4 == 3 else 0)
    if len(sys.argv) > 2:
        write_group(corpus, "table", table_texts(sys.argv[2]), lambda i: 9 if i % 2 else 1)
    for other in ("expression_parse", "rpn_evaluation"):
        for seed in sorted(glob.glob(os.path.join(ROOT, "fuzz", "corpus", other, "*"))):
            shutil.copyfile(seed, os.path.join(corpus, other + "_" + os.path.basename(seed)))


if __name__ == "__main__":
    main()
